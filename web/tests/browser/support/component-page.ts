import { createServer, type Server } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { build } from "vite";
import { testBuildBase } from "./bundle";

const types: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

export interface ComponentPage {
  origin: string;
  close(): Promise<void>;
}

/**
 * Bundles a test page (a folder with index.html and its script) with the web
 * UI's own sources and serves it on loopback. Nothing of it reaches the export.
 * `statics`, when given, is a folder whose files are served where the bundle
 * has none (the web UI's public folder, for flags and maps).
 */
export async function serveComponentPage(folder: string, options: { statics?: string } = {}): Promise<ComponentPage> {
  const outDir = mkdtempSync(join(tmpdir(), "quorvel-kit-"));
  const base = testBuildBase();
  await build({
    ...base,
    root: folder,
    base: "/",
    mode: "production",
    logLevel: "error",
    resolve: {
      alias: [
        { find: /^next\/link$/, replacement: join(folder, "next-link-stub.tsx") },
        ...Object.entries(base.resolve.alias).map(([find, replacement]) => ({ find, replacement })),
      ],
    },
    oxc: { jsx: { runtime: "automatic", development: false } },
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      reportCompressedSize: false,
      rollupOptions: {
        onwarn(warning, warn) {
          if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
          warn(warning);
        },
      },
    },
  });
  const server: Server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    let file = join(outDir, path === "/" ? "index.html" : path);
    if (options.statics && file.startsWith(outDir) && !existsSync(file)) file = join(options.statics, path);
    const inside = file.startsWith(outDir) || (options.statics !== undefined && file.startsWith(options.statics));
    if (!inside || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) =>
        server.close(() => {
          rmSync(outDir, { recursive: true, force: true });
          resolve();
        }),
      ),
  };
}
