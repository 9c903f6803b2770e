import { describe, expect, it } from "vitest";
import { meterTone } from "@/components/connection";
import { moreShortcuts } from "@/components/more/more-page";
import { AppTexts } from "@/lib/i18n/app-texts";
import { filterTickets, pendingTickets, ticketIdFromQuery, ticketListStatus, ticketPage, ticketPageSize } from "@/components/tickets/ticket-rules";
import { mapPPanelTicket, mapPPanelTicketDetail, type Ticket } from "@/lib/panel/tickets";
import { avatarLetter, maskEmail, maskUuid, passwordProblem, planTimeLeft } from "@/components/profile/profile-rules";
import { formatUsageSize, onlineDevices, serverRate, trafficRows, usageSums } from "@/components/usage/usage-rules";

describe("usage sizes in steps of 1024 with two decimals", () => {
  it.each([
    [0, "0 B"],
    [null, "0 B"],
    [undefined, "0 B"],
    [0.5, "0.50 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [1023, "1023.00 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [1024 ** 3 * 2.5, "2.50 GB"],
    [1024 ** 4 * 2, "2.00 TB"],
    [1024 ** 5 * 3, "3072.00 TB"],
  ])("%s bytes read %s", (value, text) => {
    expect(formatUsageSize(value as number)).toBe(text);
  });
});

describe("usage sums", () => {
  it.each([
    ["nothing allowed", { u: 10, d: 20, transfer_enable: 0 }, { used: 30, total: 0, remaining: 0, percent: 0 }],
    ["over the allowance", { u: 80, d: 40, transfer_enable: 100 }, { used: 120, total: 100, remaining: 0, percent: 100 }],
    ["a part used", { u: 30, d: 10, transfer_enable: 200 }, { used: 40, total: 200, remaining: 160, percent: 20 }],
    ["absent figures", {}, { used: 0, total: 0, remaining: 0, percent: 0 }],
  ])("%s", (_name, record, sums) => {
    expect(usageSums(record)).toEqual(sums);
  });

  it.each([
    [0, 90, "normal"],
    [79.9, 80, "normal"],
    [80, 80, "warning"],
    [99.9, 90, "warning"],
    [100, 90, "full"],
    [0.5, 0, "normal"],
    [1, 0, "warning"],
  ])("%s %% used with the threshold %s is %s", (percent, threshold, tone) => {
    expect(meterTone(percent, threshold)).toBe(tone);
  });
});

describe("traffic log rows", () => {
  it.each([
    ["", 1],
    ["  ", 1],
    [null, 1],
    ["1.5", 1.5],
    [" 2 ", 2],
    [0.8, 0.8],
    ["-1", 1],
    ["abc", 1],
    ["Infinity", 1],
    [0, 0],
  ])("server rate %j counts as %s", (value, rate) => {
    expect(serverRate(value)).toBe(rate);
  });

  const log = [
    { record_at: 100, u: 100, d: 101, server_rate: "1.5" },
    { record_at: 300, u: "2048", d: "bad", server_rate: "" },
    { record_at: 200, u: -5, d: 10, server_rate: 2 },
    null,
  ];

  it("shows the real figures newest first with the server-rate column", () => {
    expect(trafficRows(log, true)).toEqual([
      { recordAt: 300, upload: 2048, download: 0, rate: 1, deducted: 2048 },
      { recordAt: 200, upload: 0, download: 10, rate: 2, deducted: 20 },
      { recordAt: 100, upload: 100, download: 101, rate: 1.5, deducted: 302 },
    ]);
  });

  it("scales upload and download to add up to the deducted total without it", () => {
    const rows = trafficRows(log, false);
    expect(rows.map((r) => [r.upload, r.download, r.deducted])).toEqual([
      [2048, 0, 2048],
      [0, 20, 20],
      [150, 152, 302],
    ]);
  });
});

describe("online devices", () => {
  it.each([
    [2, 5, "2 / 5"],
    [2, null, "2"],
    [undefined, 3, "0 / 3"],
    [undefined, undefined, "0"],
  ])("%s online of %s", (alive, limit, text) => {
    expect(onlineDevices(alive, limit)).toBe(text);
  });
});

describe("more page shortcuts", () => {
  it.each([
    [true, ["/dashboard/connections/", "/dashboard/usage/", "/dashboard/tickets/", "/dashboard/settings/"]],
    [false, ["/dashboard/connections/", "/dashboard/tickets/", "/dashboard/settings/"]],
  ])("with usage details %s", (showUsage, targets) => {
    const cards = moreShortcuts(AppTexts["en-US"], "en-US", showUsage);
    expect(cards.map((c) => c.href)).toEqual(targets);
    expect(cards[0].label).toBe("Live connections");
  });
});

describe("ticket list rules", () => {
  const many: Ticket[] = Array.from({ length: 19 }, (_, i) => ({ id: i + 1, subject: i === 4 ? "vpn drops at night" : "Ticket " + (i + 1), status: 0, created_at: 0, level: i % 3 }));

  it.each([
    [767, 9],
    [768, 10],
    [1279, 10],
    [1280, 9],
    [375, 9],
  ])("at %i px a page holds %i", (width, size) => {
    expect(ticketPageSize(width)).toBe(size);
  });

  it.each([
    [10, [10, 9]],
    [9, [9, 9, 1]],
  ])("19 tickets at %i a page", (size, pages) => {
    const last = ticketPage(many, 1, size).last;
    expect(Array.from({ length: last }, (_, i) => ticketPage(many, i + 1, size).items.length)).toEqual(pages);
    // A page past the end shows the last one.
    expect(ticketPage(many, 99, size).page).toBe(last);
    expect(ticketPage(many, 2, size)).toMatchObject({ start: size + 1, end: Math.min(19, 2 * size) });
  });

  it("an empty list is one page", () => {
    expect(ticketPage([], 3, 9)).toMatchObject({ page: 1, last: 1, start: 0, end: 0, items: [] });
  });

  it.each([
    ["VPN", null, [5]],
    ["   ", null, many.map((t) => t.id)],
    ["ticket 1", 1, [11, 14, 17]],
    ["", 2, many.filter((t) => t.level === 2).map((t) => t.id)],
  ])("search %j at level %s", (search, level, ids) => {
    expect(filterTickets(many, search, level).map((t) => t.id)).toEqual(ids);
  });

  it("the pill and the pending count; PPanel is closed at 2, the Xboard family at 1", () => {
    const t = (status: number, reply_status?: number): Ticket => ({ id: 1, subject: "", status, reply_status, created_at: 0 });
    expect([t(0, 1), t(0, 0), t(1, 1), t(2)].map((x) => ticketListStatus(x, false))).toEqual(["awaiting", "open", "closed", "open"]);
    expect([t(0), t(1), t(2)].map((x) => ticketListStatus(x, true))).toEqual(["open", "open", "closed"]);
    expect(pendingTickets([t(0, 1), t(0, 1), t(1, 1), t(0, 0)])).toBe(2);
  });

  it.each([
    ["12", 12],
    ["abc", null],
    ["0", null],
    ["", null],
    [null, null],
  ])("the query id %j", (value, id) => {
    expect(ticketIdFromQuery(value)).toBe(id);
  });
});

describe("ticket conversions", () => {
  it("a PPanel list entry and detail in the shared shape", () => {
    expect(mapPPanelTicket({ id: 3, title: "Slow", status: 2, created_at: 1_700_000_000_000, updated_at: 1_700_000_060_000 })).toMatchObject({ id: 3, subject: "Slow", status: 2, level: 0, created_at: 1_700_000_000, updated_at: 1_700_000_060 });
    const detail = mapPPanelTicketDetail({
      id: 3,
      title: "Slow",
      status: 1,
      created_at: 1_700_000_000,
      follow: [
        { id: 7, from: "user", content: "help", created_at: 1_700_000_100_000 },
        { id: 8, from: "admin", content: "<b>done</b>", created_at: null },
      ],
    });
    expect(detail).toEqual({
      id: 3,
      subject: "Slow",
      status: 1,
      created_at: 1_700_000_000,
      message: [
        { id: 7, ticket_id: 3, user_id: 0, is_me: true, message: "help", created_at: 1_700_000_100, updated_at: 1_700_000_100 },
        { id: 8, ticket_id: 3, user_id: 0, is_me: false, message: "<b>done</b>", created_at: 0, updated_at: 0 },
      ],
    });
    expect(mapPPanelTicketDetail({ id: 4, title: "x" }).message).toEqual([]);
  });
});

describe("profile masks and rules", () => {
  it.each([
    ["a@example.com", "···@example.com"],
    ["john.doe@example.com", "j···@example.com"],
    ["@example.com", "···"],
    ["john@", "···"],
    ["a@b@example.com", "a···@example.com"],
    ["😀x@mail.test", "😀···@mail.test"],
    ["", "···"],
    [null, "···"],
  ])("e-mail %j shows %j", (email, shown) => {
    expect(maskEmail(email)).toBe(shown);
  });

  it.each([
    ["0123456789abcdef", "0123••••cdef"],
    ["00000000-0000-4000-8000-000000000001", "0000••••0001"],
    ["", "-"],
    [undefined, "-"],
  ])("UUID %j shows %j", (uuid, shown) => {
    expect(maskUuid(uuid)).toBe(shown);
  });

  it.each([
    ["j···@example.com", "J"],
    ["···@example.com", null],
    ["ärger@x.de", "Ä"],
  ])("avatar of %j", (shown, letter) => {
    expect(avatarLetter(shown)).toBe(letter);
  });

  const now = 1_700_000_000_000;
  it.each([
    [null, { status: "permanent" }],
    [now / 1000 + 90, { status: "active", days: 0, hours: 0, minutes: 2 }],
    [now / 1000 - 1, { status: "expired" }],
    [now / 1000 + 1500 * 60, { status: "active", days: 1, hours: 1, minutes: 0 }],
  ])("expiry %s", (expires, left) => {
    expect(planTimeLeft(expires, now)).toEqual(left);
  });

  it.each([
    ["old", { current: "", next: "secret1", confirm: "secret1", code: "" }, "pleaseCompleteForm"],
    ["email", { current: "x", next: "secret1", confirm: "secret1", code: "" }, "pleaseCompleteForm"],
    ["old", { current: "x", next: "12345", confirm: "", code: "" }, "pleaseCompleteForm"],
    ["old", { current: "x", next: "12345", confirm: "54321", code: "" }, "passwordTooShort"],
    ["old", { current: "x", next: "123456", confirm: "123457", code: "" }, "passwordMismatch"],
    ["email", { current: "", next: "123456", confirm: "123456", code: "999" }, null],
  ] as const)("mode %s %j", (mode, fields, problem) => {
    expect(passwordProblem(mode, fields)).toBe(problem);
  });
});
