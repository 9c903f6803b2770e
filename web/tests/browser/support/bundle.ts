import { fileURLToPath } from "node:url";
import { build, type Rolldown } from "vite";

const webRoot = fileURLToPath(new URL("../../..", import.meta.url));

/** What every test bundle of the web UI's sources is built with: the "@" path and empty deployment settings. */
export function testBuildBase() {
  const settings = ["QUORVEL_MIDDLEWARE_URL", "QUORVEL_MAP_TOKEN", "QUORVEL_SEED", "QUORVEL_ROUNDS", "QUORVEL_BLOCK_SIZE", "QUORVEL_DEMO_ACCOUNT"];
  return {
    configFile: false as const,
    resolve: { alias: { "@": webRoot } },
    define: Object.fromEntries([["process.env.NODE_ENV", '"production"'], ...settings.map((s) => [`process.env.${s}`, '""'])]),
  };
}

/** Bundles one entry of the web UI's sources into a script for a page (the deployment settings left empty). */
export async function bundleForPage(entry: string): Promise<string> {
  const result = await build({
    ...testBuildBase(),
    logLevel: "silent",
    root: webRoot,
    build: { write: false, minify: false, lib: { entry: fileURLToPath(new URL(entry, import.meta.url)), formats: ["iife"], name: "middlewareTest" } },
  });
  const output = (Array.isArray(result) ? result[0] : result) as Rolldown.RolldownOutput;
  return output.output[0].code;
}
