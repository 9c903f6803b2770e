import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { DemoAccountHint } from "@/components/auth/demo-account-hint";
import { demoAccount } from "@/lib/demo-account";
import { LocaleProvider } from "@/lib/i18n/locale-provider";
import { LocalKeys } from "@/lib/stored-keys";

// The build carries the demo account as one setting (next.config.ts); a build
// for a real deployment leaves it empty.
const setting = (value: string | undefined) => {
  if (value === undefined) delete process.env.QUORVEL_DEMO_ACCOUNT;
  else process.env.QUORVEL_DEMO_ACCOUNT = value;
};
afterEach(() => {
  setting(undefined);
  localStorage.clear();
});

describe("the demo account hint", () => {
  it.each([
    ["unset", undefined],
    ["empty (a real deployment)", ""],
    ["not JSON", "demo@quorvel.test"],
    ["without an e-mail", '{"email":"","password":"x"}'],
    ["a password that is not text", '{"email":"a@b.test","password":1}'],
  ])("shows nothing when the setting is %s", (_name, value) => {
    setting(value);
    expect(demoAccount()).toBeNull();
    const { container } = render(
      <LocaleProvider>
        <DemoAccountHint />
      </LocaleProvider>,
    );
    expect(container.innerHTML).toBe("");
  });

  it("shows the account of a demo build as text, in the chosen locale", async () => {
    setting(JSON.stringify({ email: "demo@quorvel.test", password: "<b>quorvel-demo</b>" }));
    localStorage.setItem(LocalKeys.locale, "ja");
    render(
      <LocaleProvider>
        <DemoAccountHint />
      </LocaleProvider>,
    );
    const hint = await screen.findByTestId("demo-account-hint");
    await waitFor(() => expect(hint.getAttribute("aria-label")).toBe("デモアカウント"));
    expect([...hint.querySelectorAll("dd")].map((d) => d.textContent)).toEqual(["demo@quorvel.test", "<b>quorvel-demo</b>"]);
    expect(hint.querySelector("b")).toBeNull();
  });
});
