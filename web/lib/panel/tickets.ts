// The ticket list in one shape for both families; PPanel tickets are mapped
// into the Xboard family's record.

import { byFamily, getTicket, ppanelData, requestForm, requestGet, requestJson, toUnixSeconds } from "./client";
import type { GetOptions } from "./types";

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

export interface TicketMessage {
  id: number | string;
  ticket_id: number | string;
  user_id: number;
  is_me: boolean;
  message: string;
  created_at: number;
  updated_at: number;
}

export interface Ticket {
  id: number;
  subject: string;
  /** Xboard family: 0 open, 1 closed; PPanel's own values are kept as the panel gives them. */
  status: number;
  reply_status?: number;
  /** 0 normal, 1 important, 2 urgent. */
  level?: number;
  created_at: number;
  updated_at?: number;
  message?: TicketMessage[];
  [extra: string]: unknown;
}

/** One PPanel ticket of the list in the shared shape. */
export function mapPPanelTicket(raw: unknown): Ticket {
  const t = isObj(raw) ? raw : {};
  const ticket: Ticket = { ...t, id: t.id as number, subject: String(t.title ?? ""), status: t.status as number, created_at: toUnixSeconds(t.created_at) ?? 0, level: 0 };
  if (t.updated_at !== undefined && t.updated_at !== null) ticket.updated_at = toUnixSeconds(t.updated_at) ?? 0;
  return ticket;
}

/** The user's tickets of the current family: {data: tickets}. */
export function listTickets(options: GetOptions = {}): Promise<{ data: Ticket[] }> {
  return byFamily(
    async () => {
      const data = await ppanelData<{ list?: unknown[] } | null>("/v1/public/ticket/list?page=1&size=100", options);
      return { data: (Array.isArray(data?.list) ? data.list : []).map(mapPPanelTicket) };
    },
    async () => {
      const answer = await requestGet<{ data?: unknown }>("/user/ticket/fetch", options);
      const data = answer?.data;
      const list = Array.isArray(data) ? data : isObj(data) && Array.isArray(data.data) ? data.data : [];
      return { data: list as Ticket[] };
    },
  );
}

/** A PPanel ticket with its `follow` list, in the shared shape. */
export function mapPPanelTicketDetail(raw: unknown): Ticket {
  const t = isObj(raw) ? raw : {};
  const follow = Array.isArray(t.follow) ? t.follow : [];
  return {
    id: t.id as number,
    subject: String(t.title ?? ""),
    status: t.status as number,
    created_at: toUnixSeconds(t.created_at) ?? 0,
    message: follow.map((raw) => {
      const f = isObj(raw) ? raw : {};
      const at = toUnixSeconds(f.created_at) ?? 0;
      return { id: f.id as number, ticket_id: t.id as number, user_id: 0, is_me: f.from === "user", message: String(f.content ?? ""), created_at: at, updated_at: at };
    }),
  };
}

/** One ticket with its messages: {data: ticket}, or {data: null} when the panel gave none. */
export async function getTicketDetail(id: number, options: GetOptions = {}): Promise<{ data: Ticket | null }> {
  return byFamily(
    async () => {
      const data = await getTicket(id, options);
      return { data: isObj(data) ? mapPPanelTicketDetail(data) : null };
    },
    async () => {
      const answer = await getTicket(id, options);
      const data = isObj(answer) ? answer.data : null;
      return { data: isObj(data) ? (data as Ticket) : null };
    },
  );
}

export interface PanelChange {
  data: unknown;
  message?: string;
}

export function createTicket(input: { subject: string; message: string; level: number }): Promise<PanelChange> {
  return byFamily(
    async (): Promise<PanelChange> => {
      await requestJson("/v1/public/ticket/", "POST", { title: input.subject, description: input.message });
      return { data: true };
    },
    () => requestForm<PanelChange>("/user/ticket/save", { subject: input.subject, level: String(input.level), message: input.message }),
  );
}

export function replyTicket(input: { id: number; message: string }): Promise<PanelChange> {
  return byFamily(
    async (): Promise<PanelChange> => {
      await requestJson("/v1/public/ticket/follow", "POST", { ticket_id: input.id, content: input.message, from: "user" });
      return { data: true, message: "" };
    },
    () => requestForm<PanelChange>("/user/ticket/reply", { id: input.id, message: input.message }),
  );
}

export function closeTicket(input: { id: number }): Promise<PanelChange> {
  return byFamily(
    async (): Promise<PanelChange> => {
      await requestJson("/v1/public/ticket/", "PUT", { id: input.id, status: 2 });
      return { data: true, message: "" };
    },
    () => requestForm<PanelChange>("/user/ticket/close", { id: input.id }),
  );
}
