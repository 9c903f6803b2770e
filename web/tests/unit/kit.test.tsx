import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { pageItems, pageSpan, PageSwitcher } from "@/components/kit/page-switcher";
import { LocaleProvider } from "@/lib/i18n/locale-provider";

describe("page switcher", () => {
  it.each([
    [1, 1, "1"],
    [1, 7, "1 2 3 4 5 6 7"],
    [7, 7, "1 2 3 4 5 6 7"],
    [1, 8, "1 2 … 8"],
    [3, 8, "1 2 3 4 … 8"],
    [4, 8, "1 … 3 4 5 … 8"],
    [5, 9, "1 … 4 5 6 … 9"],
    [6, 8, "1 … 5 6 7 8"],
    [7, 9, "1 … 6 7 8 9"],
    [8, 9, "1 … 7 8 9"],
    [9, 9, "1 … 8 9"],
    [50, 100, "1 … 49 50 51 … 100"],
  ])("page %i of %i shows %s", (page, last, shown) => {
    expect(pageItems(page, last).map((p) => (p === "ellipsis" ? "…" : p)).join(" ")).toBe(shown);
  });

  it.each([
    [1, 40, 0, 0, 0],
    [1, 40, 81, 1, 40],
    [3, 40, 81, 81, 81],
    [2, 40, 80, 41, 80],
  ])("page %i of size %i with %i items spans %i to %i", (page, size, total, start, end) => {
    expect(pageSpan(page, size, total)).toEqual({ start, end });
  });

  it("shows nothing when there is only one page", () => {
    const { container } = render(
      <LocaleProvider>
        <PageSwitcher page={1} lastPage={1} total={12} pageSize={40} onPageChange={() => undefined} />
      </LocaleProvider>,
    );
    expect(container.innerHTML).toBe("");
  });
});
