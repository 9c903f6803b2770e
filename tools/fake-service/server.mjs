#!/usr/bin/env node
// The loopback fake service. Usage:
//   node tools/fake-service/server.mjs [--demo] [--port N] [--map-token T] [--seed S] [--rounds R] [--block-size B]
//     [--tls-cert PEM --tls-key PEM] [--family xboard|ppanel]
// --demo takes port, token and seed from the web UI's demo deployment
// (web/demo-deployment.json; QUORVEL_DEMO_PORT overrides the port); given
// options win over it. Port 0 (the default without --demo) picks a free one.
// --tls-cert and --tls-key add a TLS listener on a free port, which alone then
// serves the subscriptions (the demo's is signed by the demo build's authority).
// --family starts the panel as that family (the control API can switch it).
// Prints one JSON line {"origin": ..., "secureOrigin"?: ...} once it listens on
// 127.0.0.1, and ends when its parent process does.
import { readFileSync } from "node:fs";
import { createService, listen, listenSecure } from "./lib/service.mjs";
import { middleware } from "./modules/middleware.mjs";
import { appLogin } from "./modules/app-login.mjs";
import { captcha } from "./modules/captcha.mjs";
import { panel } from "./modules/panel.mjs";
import { commerce } from "./modules/commerce.mjs";
import { commerceImages } from "./modules/commerce-images.mjs";
import { commerceOrders } from "./modules/commerce-orders.mjs";
import { commerceCheckins } from "./modules/commerce-checkins.mjs";
import { guestCheckout } from "./modules/guest-checkout.mjs";
import { commerceHistory } from "./modules/commerce-history.mjs";
import { subscription } from "./modules/subscription.mjs";

function parse(argv) {
  const options = { port: 0, mapToken: "", seed: 1, rounds: 8, blockSize: 256 };
  const names = { "--port": "port", "--map-token": "mapToken", "--seed": "seed", "--rounds": "rounds", "--block-size": "blockSize",
    "--tls-cert": "tlsCert", "--tls-key": "tlsKey", "--family": "family" };
  const given = {};
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--demo") {
      const demo = JSON.parse(readFileSync(new URL("../../web/demo-deployment.json", import.meta.url), "utf8"));
      Object.assign(options, { port: Number(process.env.QUORVEL_DEMO_PORT || demo.port), mapToken: demo.mapToken, seed: demo.seed });
    } else if (names[argv[i]] && i + 1 < argv.length) {
      given[names[argv[i]]] = argv[++i];
    } else {
      throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  for (const [k, v] of Object.entries(given)) options[k] = ["mapToken", "tlsCert", "tlsKey", "family"].includes(k) ? v : Number(v);
  if (Boolean(options.tlsCert) !== Boolean(options.tlsKey)) throw new Error("--tls-cert and --tls-key go together");
  for (const k of ["port", "rounds", "blockSize"]) if (!Number.isInteger(options[k])) throw new Error(`${k} must be a whole number`);
  if (!Number.isFinite(options.seed)) throw new Error("seed must be a number");
  return options;
}

let options;
try {
  options = parse(process.argv.slice(2));
} catch (error) {
  console.error(`fake-service: ${error.message}`);
  process.exit(2);
}

// The subscriptions come first: the middleware's gateway takes every other path.
const service = createService(options).use(subscription).use(middleware).use(panel).use(appLogin).use(captcha).use(commerceImages).use(commerce)
  .use(commerceOrders).use(commerceCheckins).use(commerceHistory).use(guestCheckout);
try {
  if (options.family !== undefined) service.module("panel").control["POST family"](null, { family: options.family });
} catch (error) {
  console.error(`fake-service: ${error.message}`);
  process.exit(2);
}
try {
  const origin = await listen(service, options.port);
  const secureOrigin = options.tlsCert
    ? await listenSecure(service, { cert: readFileSync(options.tlsCert), key: readFileSync(options.tlsKey) })
    : undefined;
  process.stdout.write(JSON.stringify({ origin, secureOrigin }) + "\n");
} catch (error) {
  console.error(`fake-service: ${error.message}`);
  process.exit(1);
}

// Reparenting means the parent is gone.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) process.exit(0);
}, 500);
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => process.exit(0));
