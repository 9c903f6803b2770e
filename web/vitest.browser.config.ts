import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Drives Debian's chromium against the built export; run after `next build`.
export default defineConfig({
  resolve: { alias: { "@": fileURLToPath(new URL(".", import.meta.url)) } },
  test: {
    environment: "node",
    include: ["tests/browser/**/*.test.ts"],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    fileParallelism: false,
    // A shared machine under load may take a few seconds to draw what a poll waits for.
    expect: { poll: { timeout: 5000 } },
  },
});
