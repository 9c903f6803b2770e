// The list rules of the tickets page, apart from the page so they can be checked alone.
import type { Ticket } from "@/lib/panel/tickets";

const REM = 16;

/** 10 a page while the window shows two columns of cards (48 rem up to below 80 rem), otherwise 9. */
export function ticketPageSize(widthPx: number): number {
  return widthPx >= 48 * REM && widthPx < 80 * REM ? 10 : 9;
}

export function filterTickets(tickets: readonly Ticket[], search: string, level: number | null): Ticket[] {
  const needle = search.trim().toLowerCase();
  return tickets.filter((t) => (level === null || (t.level ?? 0) === level) && String(t.subject ?? "").toLowerCase().includes(needle));
}

export function pendingTickets(tickets: readonly Ticket[]): number {
  return tickets.filter((t) => t.status === 0 && t.reply_status === 1).length;
}

export interface TicketPage {
  page: number;
  last: number;
  start: number;
  end: number;
  items: Ticket[];
}

export function ticketPage(tickets: readonly Ticket[], chosen: number, size: number): TicketPage {
  const last = Math.max(1, Math.ceil(tickets.length / size));
  const page = Math.min(Math.max(1, chosen), last);
  const from = (page - 1) * size;
  const items = tickets.slice(from, from + size);
  return { page, last, start: items.length ? from + 1 : 0, end: from + items.length, items };
}

/**
 * Closed: the Xboard family writes 1; PPanel's close request writes 2, and its
 * 0 and 1 stay open (as the dashboard's reminders count them).
 */
export function isTicketClosed(ticket: Pick<Ticket, "status">, ppanel: boolean): boolean {
  return ppanel ? ticket.status === 2 : ticket.status === 1;
}

export type TicketPill = "closed" | "awaiting" | "open";

export function ticketListStatus(ticket: Ticket, ppanel: boolean): TicketPill {
  if (isTicketClosed(ticket, ppanel)) return "closed";
  return ticket.reply_status === 1 ? "awaiting" : "open";
}

/** The query's id as a ticket id, or null for anything that is not a number or is 0. */
export function ticketIdFromQuery(value: string | null): number | null {
  if (value === null || value.trim() === "") return null;
  const n = Number(value);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

export const levelTone = (level: unknown): "neutral" | "warning" | "danger" => (level === 1 ? "warning" : level === 2 ? "danger" : "neutral");
