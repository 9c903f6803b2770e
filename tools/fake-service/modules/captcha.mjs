// The captcha service under "/_cap/": its settings for the page, and real
// proof-of-work challenges and redeems by @cap.js/server. A redeemed token is
// what the gateway accepts in "X-Cap-Token" while it demands a captcha.
import Cap from "@cap.js/server";

const PREFIX = "/_cap/";

// Small challenges: a browser test solves them in well under a second.
const challengeOptions = { challengeCount: 8, challengeSize: 32, challengeDifficulty: 3 };

export function captcha() {
  const cap = new Cap({ noFSState: true, disableAutoCleanup: true });
  let settings;
  const reset = () => {
    settings = { enabled: true, expireHours: 24 };
    cap.config.state = { challengesList: {}, tokensList: {} };
  };
  reset();

  const readJson = (ctx) => {
    try {
      return JSON.parse(ctx.body.toString("utf8") || "{}");
    } catch {
      return null;
    }
  };

  return {
    name: "captcha",
    reset,
    /** Whether a token was handed out by a redeem and has not expired (it stays usable). */
    async accepts(token) {
      if (!token) return false;
      return (await cap.validateToken(String(token), { keepToken: true })).success === true;
    },
    async handle(ctx) {
      if (!ctx.path.startsWith(PREFIX)) return false;
      const action = ctx.path.slice(PREFIX.length);
      if (action === "settings" && ctx.method === "GET") return ctx.json(200, settings), true;
      if (action === "challenge" && ctx.method === "POST") return ctx.json(200, await cap.createChallenge(challengeOptions)), true;
      if (action === "redeem" && ctx.method === "POST") {
        const body = readJson(ctx);
        if (!body) return ctx.json(400, { success: false, message: "JSON body expected" }), true;
        const answer = await cap.redeemChallenge(body);
        ctx.note({ redeemed: answer.success === true });
        return ctx.json(answer.success ? 200 : 400, answer), true;
      }
      return ctx.json(404, { error: "not found" }), true;
    },
    control: {
      // The settings document as given (any JSON value, so that a test can send a malformed one).
      "POST settings": (_ctx, body) => {
        settings = body;
        return settings;
      },
    },
  };
}
