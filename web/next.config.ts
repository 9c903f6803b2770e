import type { NextConfig } from "next";
import demo from "./demo-deployment.json" with { type: "json" };

// Deployment settings, read when the export is built. Unset ones give the demo
// deployment: the loopback fake service on QUORVEL_DEMO_PORT (default in
// demo-deployment.json). Empty rounds, block size or seed take the client's
// own fallbacks.
function setting(name: string): string {
  return (process.env[name] ?? "").trim();
}
const demoPort = setting("QUORVEL_DEMO_PORT") || String(demo.port);
// The same rule as cmake/deployment.cmake, which decides the build's trust.
const isDemo = setting("QUORVEL_MIDDLEWARE_URL") === "";
const deployment = {
  QUORVEL_MIDDLEWARE_URL: setting("QUORVEL_MIDDLEWARE_URL") || `http://127.0.0.1:${demoPort}`,
  QUORVEL_MAP_TOKEN: setting("QUORVEL_MAP_TOKEN") || demo.mapToken,
  QUORVEL_SEED: process.env.QUORVEL_SEED === undefined ? String(demo.seed) : setting("QUORVEL_SEED"),
  QUORVEL_ROUNDS: setting("QUORVEL_ROUNDS"),
  QUORVEL_BLOCK_SIZE: setting("QUORVEL_BLOCK_SIZE"),
  // Only a demo build carries the demo account, for the sign-in pages' hint.
  QUORVEL_DEMO_ACCOUNT: isDemo ? JSON.stringify(demo.account) : "",
};

// The window loads the UI from a table of files built into the executable, so
// the build must be a plain static export: one folder per route holding its
// index.html, and nothing that needs a server at run time.
const nextConfig: NextConfig = {
  output: "export",
  trailingSlash: true,
  images: { unoptimized: true },
  reactStrictMode: true,
  poweredByHeader: false,
  env: deployment,
};

export default nextConfig;
