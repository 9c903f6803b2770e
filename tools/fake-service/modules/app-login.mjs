// Sign-in by code ("/_proxy/app-login/"): "start" hands out a one-time
// request (id, six-digit code, secret, lifetime, and the website origin whose
// authorisation page approves it); "poll" tells its state. A test approves or
// declines a request through the control API, as a signed-in user of the
// website would. Unsigned JSON in and out, like the real service.
import { randomBytes, randomUUID } from "node:crypto";
import { ControlError } from "../lib/service.mjs";

const PREFIX = "/_proxy/app-login/";

// The shell opens only https authorisation pages; this origin is never fetched.
const startSettings = () => ({ origin: "https://127.0.0.1:8443", expiresIn: 300 });

export function appLogin(service) {
  let tickets, settings;
  const reset = () => {
    tickets = [];
    settings = startSettings();
  };
  reset();

  const find = (id) => {
    const ticket = id === undefined ? tickets.at(-1) : tickets.find((t) => t.id === id);
    if (!ticket) throw new ControlError("no such sign-in request");
    return ticket;
  };
  const expired = (t) => Date.now() >= t.expiresAt;

  function parse(ctx) {
    try {
      const v = JSON.parse(ctx.body.toString("utf8") || "{}");
      return v && typeof v === "object" ? v : null;
    } catch {
      return null;
    }
  }

  return {
    name: "app-login",
    reset,
    async handle(ctx) {
      if (!ctx.path.startsWith(PREFIX)) return false;
      const action = ctx.path.slice(PREFIX.length);
      if (ctx.method !== "POST") return ctx.json(405, { error: "POST only" }), true;
      const body = parse(ctx);
      if (!body) return ctx.json(400, { error: "JSON body expected" }), true;
      if (action === "start") {
        if (settings.startStatus) return ctx.json(settings.startStatus, settings.startBody ?? {}), true;
        const ticket = {
          id: randomUUID(),
          code: String(Math.floor(Math.random() * 1e6)).padStart(6, "0"),
          secret: randomBytes(32).toString("hex"),
          expiresAt: Date.now() + settings.expiresIn * 1000,
          state: "pending",
          polls: 0,
          cancels: 0,
        };
        tickets.push(ticket);
        ctx.note({ appLogin: { action, id: ticket.id } });
        const answer = { origin: settings.origin, id: ticket.id, code: ticket.code, secret: ticket.secret, expires_in: settings.expiresIn, ...(settings.startOverride ?? {}) };
        return ctx.json(200, answer), true;
      }
      if (action === "poll") {
        const ticket = tickets.find((t) => t.id === body.id && t.secret === body.secret);
        ctx.note({ appLogin: { action, id: body.id ?? null, cancel: body.cancel === true } });
        if (!ticket) return ctx.json(404, { error: "unknown request" }), true;
        if (body.cancel === true) {
          ticket.cancels++;
          if (ticket.state === "pending") ticket.state = "cancelled";
          return ctx.json(200, { status: "cancelled" }), true;
        }
        ticket.polls++;
        if (ticket.state === "pending" && expired(ticket)) return ctx.json(410, { status: "expired" }), true;
        if (ticket.state === "approved") {
          const { auth_data, email } = ticket.approval;
          ticket.state = "used";
          return ctx.json(200, { status: "approved", auth_data, ...(email ? { email } : {}) }), true;
        }
        return ctx.json(200, { status: ticket.state === "used" ? "expired" : ticket.state }), true;
      }
      return ctx.json(404, { error: "unknown action" }), true;
    },
    control: {
      // {origin?, expiresIn?, startOverride? (fields replacing those of the next start answers), startStatus?, startBody?}
      "POST settings": (_ctx, body) => {
        settings = { ...settings, ...(body ?? {}) };
        return settings;
      },
      // {id?, email?}: the latest request (or the given one) approved with a new panel session of that account.
      "POST approve": (_ctx, body) => {
        const ticket = find(body?.id);
        const session = service.module("panel").control["POST session"](null, { email: body?.email });
        const email = body?.email ?? "demo@quorvel.test";
        ticket.approval = { auth_data: session.auth_data ?? session.token, email };
        ticket.state = "approved";
        return { id: ticket.id, auth_data: ticket.approval.auth_data };
      },
      "POST deny": (_ctx, body) => {
        find(body?.id).state = "denied";
        return null;
      },
      // Every request so far: id, code, state, how many polls and cancel polls it got.
      "GET tickets": () => tickets.map(({ id, code, state, polls, cancels }) => ({ id, code, state, polls, cancels })),
    },
  };
}
