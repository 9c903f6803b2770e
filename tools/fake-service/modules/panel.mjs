// The panel behind the gateway, in its smallest form: replies seeded per
// method and panel path, some of them only for a live session. The panel
// families add their own paths and records here.
import { ControlError } from "../lib/service.mjs";

const families = new Set(["", "xboard", "ppanel"]);

export function panel() {
  let replies, sessions, family;
  const reset = () => {
    replies = new Map();
    sessions = new Set();
    family = "";
  };
  reset();
  return {
    name: "panel",
    reset,
    family: () => family,
    handle: () => false,
    /** The panel's reply {status, body} to a verified request. */
    async answer({ method, path, headers }) {
      const seeded = replies.get(`${method} ${path}`);
      if (!seeded) return { status: 404, body: { message: "Not found" } };
      if (seeded.session && !sessions.has(headers.authorization ?? "")) return { status: 401, body: { message: "Unauthenticated" } };
      return { status: seeded.status ?? 200, body: seeded.body ?? null };
    },
    control: {
      // {replies: {"GET /api/v1/user/info": {status?, body, session?}}, sessions: [authorization values]}
      "POST seed": (_ctx, body) => {
        for (const [key, reply] of Object.entries(body?.replies ?? {})) {
          if (!/^[A-Z]+ \//.test(key)) throw new ControlError(`reply key "${key}" is not "METHOD /path"`);
          replies.set(key, reply);
        }
        for (const s of body?.sessions ?? []) sessions.add(String(s));
        return null;
      },
      "POST revoke": (_ctx, body) => {
        sessions.delete(String(body?.session ?? ""));
        return null;
      },
      "POST family": (_ctx, body) => {
        if (!families.has(body?.family)) throw new ControlError(`unknown panel family ${JSON.stringify(body?.family)}`);
        family = body.family;
        return { family };
      },
    },
  };
}
