// The accounts' subscriptions: the document a connection downloads from the
// panel's subscription path with the account's token. Its nodes are loopback
// entries that the stand-in core runs; the token is checked, never logged.
// When the service has a TLS listener (server.mjs --tls-cert/--tls-key), the
// panel hands out that listener's origin, and only it serves the document:
// the client downloads subscriptions over HTTPS alone.

const nodes = [
  { name: "Loopback Tokyo", delay: 40 },
  { name: "Loopback Frankfurt", delay: 120 },
  { name: "Loopback Virginia", delay: 180 },
];

export function subscriptionDocument() {
  const quoted = nodes.map((n) => JSON.stringify(n.name)).join(", ");
  return [
    "proxies:",
    ...nodes.map((n, i) =>
      `  - {name: ${JSON.stringify(n.name)}, type: ss, server: 127.0.0.1, port: ${8388 + i}, cipher: aes-128-gcm, password: demo, udp: true, x-stand-in-delay: ${n.delay}}`),
    "proxy-groups:",
    `  - {name: Proxy, type: select, proxies: [${quoted}]}`,
    `  - {name: Auto, type: url-test, proxies: [${quoted}], url: "https://www.gstatic.com/generate_204", interval: 300}`,
    "rules:",
    "  - MATCH,Proxy",
    "",
  ].join("\n");
}

export function subscription(service) {
  return {
    name: "subscription",
    handle(ctx) {
      const panel = service.module("panel");
      if (ctx.method !== "GET" || !panel || ctx.path !== panel.subscribePath()) return false;
      // The query holds the account's token: the journal keeps the path only.
      ctx.note({ target: ctx.path, subscription: true });
      if (service.secureOrigin() && !ctx.secure) {
        ctx.json(404, { error: "not found" });
        return true;
      }
      const token = ctx.searchParams.get("token") ?? "";
      const account = panel.accountBySubscriptionToken(token);
      if (!account) {
        ctx.send(403, { "content-type": "text/plain; charset=utf-8" }, "invalid token");
        return true;
      }
      ctx.send(200, {
        "content-type": "text/yaml; charset=utf-8",
        "subscription-userinfo": "upload=1024; download=4096; total=107374182400",
      }, subscriptionDocument());
      return true;
    },
  };
}
