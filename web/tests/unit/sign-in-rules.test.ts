import { describe, expect, it } from "vitest";
import { splitAddress } from "@/components/auth/auth-fields";
import { greetingKey } from "@/components/auth/auth-visual";
import { offeredCountries, telephoneDigits } from "@/components/auth/countries";
import { captchaEndpoint, verifyReturnTarget } from "@/components/auth/verify-view";
import { checkSignInAddress, checkTicket } from "@/lib/app-login";
import { commerceLoginPath, commerceOrderFromUrl, commerceReturnTarget, guestPlanTarget, returnTarget } from "@/lib/panel/deep-links";

const uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

describe("deep links of sign-in", () => {
  it.each([
    ["?commerce_order=" + uuid.toUpperCase(), "/dashboard/order/?source=commerce&id=" + uuid],
    ["?commerce_order=" + uuid + "&commerce_order=" + uuid, null],
    ["?commerce_order=0f8fad5b-d9cb-469f-a165-70867728950", null],
    ["?commerce_order=0f8fad5bd-9cb-469f-a165-70867728950e", null],
    ["?commerce_order=0f8fad5b-d9cb-469f-a165-70867728950g", null],
    ["", null],
  ])("commerce order %j gives %j", (query, target) => {
    expect(commerceReturnTarget(query)).toBe(target);
  });

  it.each([
    ["?guest_plan=7", "/dashboard/plan/?id=7&cycle=month_price"],
    ["?guest_plan=7&guest_cycle=three_year_price", "/dashboard/plan/?id=7&cycle=three_year_price"],
    ["?guest_plan=012", null],
    ["?guest_plan=0", null],
    ["?guest_plan=7&guest_cycle=year_price&guest_cycle=year_price", null],
    ["?guest_plan=7&guest_cycle=onetime_price", null],
    ["?guest_plan=7&guest_plan=8", null],
    ["?guest_plan=9007199254740993", null],
    ["?guest_plan=7.0", null],
  ])("guest plan %j gives %j", (query, target) => {
    expect(guestPlanTarget(query)).toBe(target);
  });

  it("prefers the commerce order over the guest plan", () => {
    expect(returnTarget(`?guest_plan=7&commerce_order=${uuid}`)).toBe("/dashboard/order/?source=commerce&id=" + uuid);
    expect(returnTarget("?guest_plan=7")).toBe("/dashboard/plan/?id=7&cycle=month_price");
    expect(returnTarget("?code=1")).toBe(null);
  });

  it("builds and reads the order page's address", () => {
    expect(commerceLoginPath(uuid)).toBe("/login/?commerce_order=" + uuid);
    expect(commerceOrderFromUrl(`https://x.test/dashboard/order/?source=commerce&id=${uuid.toUpperCase()}`)).toBe(uuid);
    expect(commerceOrderFromUrl(`https://x.test/dashboard/order?source=commerce&id=${uuid}`)).toBe(uuid);
    expect(commerceOrderFromUrl(`https://x.test/dashboard/order/?source=panel&id=${uuid}`)).toBe(null);
    expect(commerceOrderFromUrl(`https://x.test/dashboard/order/?source=commerce&source=commerce&id=${uuid}`)).toBe(null);
    expect(commerceOrderFromUrl(`https://x.test/dashboard/orders/?source=commerce&id=${uuid}`)).toBe(null);
  });
});

describe("sign-in by code: addresses and tickets", () => {
  it.each([
    ["https://example.com", true],
    ["https://example.com/path", true],
    ["http://localhost:8080", true],
    ["http://127.0.0.1", true],
    ["http://[::1]:9000", true],
    ["http://example.com", false],
    ["http://127.0.0.2", false],
    ["https://user:pw@example.com", false],
    ["https://example.com/?", false],
    ["https://example.com/#", false],
    ["ftp://example.com", false],
    ["not a url", false],
  ])("%j is accepted: %s", (text, ok) => {
    if (ok) expect(checkSignInAddress(text)).toBeInstanceOf(URL);
    else expect(() => checkSignInAddress(text)).toThrow("Invalid sign-in address");
  });

  const good = { origin: "https://auth.example.com", id: uuid, code: "123456", secret: "ab".repeat(32), expires_in: 300 };

  it("accepts a well-formed ticket", () => {
    expect(checkTicket(good)).toEqual(good);
    expect(checkTicket({ ...good, expires_in: 1 }).expires_in).toBe(1);
  });

  it.each([
    ["expires_in 0", { expires_in: 0 }],
    ["expires_in 301", { expires_in: 301 }],
    ["expires_in 2.5", { expires_in: 2.5 }],
    ["expires_in as text", { expires_in: "300" }],
    ["upper-case id", { id: uuid.toUpperCase() }],
    ["short id", { id: uuid.slice(1) }],
    ["upper-case secret", { secret: "AB".repeat(32) }],
    ["short secret", { secret: "ab".repeat(31) }],
    ["five-digit code", { code: "12345" }],
    ["code with a letter", { code: "12345a" }],
    ["origin with a trailing slash", { origin: "https://auth.example.com/" }],
    ["origin with a path", { origin: "https://auth.example.com/a" }],
    ["missing origin", { origin: undefined }],
  ])("refuses a ticket with %s", (_name, change) => {
    expect(() => checkTicket({ ...good, ...change })).toThrow("Invalid sign-in response");
  });

  it("refuses an http origin off loopback on the address's own terms", () => {
    expect(() => checkTicket({ ...good, origin: "http://auth.example.com" })).toThrow("Invalid sign-in address");
  });
});

describe("captcha return", () => {
  const here = "http://127.0.0.1:4000/verify/?redirect=x";
  it.each([
    [null, "http://127.0.0.1:4000/"],
    ["/dashboard/plan/?id=3", "http://127.0.0.1:4000/dashboard/plan/?id=3"],
    ["https://elsewhere.test/dashboard/", "http://127.0.0.1:4000/"],
    ["//elsewhere.test/x", "http://127.0.0.1:4000/"],
    ["/verify", "http://127.0.0.1:4000/"],
    ["/verify/", "http://127.0.0.1:4000/"],
    ["/verify/deeper?x=1", "http://127.0.0.1:4000/"],
    ["/verifyx", "http://127.0.0.1:4000/verifyx"],
    ["http://[bad", "http://127.0.0.1:4000/"],
  ])("redirect %j returns to %s", (redirect, target) => {
    expect(verifyReturnTarget(redirect, here)).toBe(target);
  });

  it("keeps the service's base under the middleware origin", () => {
    expect(captchaEndpoint("http://127.0.0.1:9/")).toBe("http://127.0.0.1:9/_cap/");
    expect(captchaEndpoint("https://m.example")).toBe("https://m.example/_cap/");
  });
});

describe("form helpers", () => {
  it.each([
    [4, "night"],
    [5, "morning"],
    [11, "morning"],
    [12, "afternoon"],
    [17, "afternoon"],
    [18, "evening"],
    [21, "evening"],
    [22, "night"],
  ])("hour %i greets %s", (hour, key) => {
    expect(greetingKey(hour)).toBe(key);
  });

  it("offers the whitelisted countries by dial code (with or without +) or country code", () => {
    expect(offeredCountries(["852", "jp"]).map((c) => c.code)).toEqual(["hk", "jp"]);
    expect(offeredCountries(["+1"]).map((c) => c.code)).toEqual(["us", "ca"]);
    expect(offeredCountries([])).toHaveLength(26);
    expect(offeredCountries(undefined)[0]).toEqual({ code: "cn", name: "中国", dial: "+86" });
  });

  it("sends the telephone number without blanks and dashes", () => {
    expect(telephoneDigits(" 138-0013 8000 ")).toBe("13800138000");
  });

  it.each([
    ["alice@example.com", { local: "alice", suffix: "@example.com" }],
    ["alice@other.com", { local: "alice", suffix: null }],
    ["alice", { local: "alice", suffix: null }],
  ])("splits %j against the allowed suffixes", (value, parts) => {
    expect(splitAddress(value, ["example.com", "@mail.test"])).toEqual(parts);
  });
});
