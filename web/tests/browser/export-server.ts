import { readdirSync, readFileSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join, relative, sep } from "node:path";

// Serves the static export the way the desktop shell's embedded protocol does:
// an exact-match table of files, the same fallbacks and the same content types.

const extensionTypes: Record<string, string> = {
  css: "text/css",
  less: "text/css",
  sass: "text/css",
  styl: "text/css",
  csv: "text/csv",
  html: "text/html",
  ico: "image/vnd.microsoft.icon",
  js: "text/javascript",
  mjs: "text/javascript",
  json: "application/json",
  jsonld: "application/ld+json",
  mp4: "video/mp4",
  bin: "application/octet-stream",
  rtf: "application/rtf",
  svg: "image/svg+xml",
  txt: "text/plain",
};

function listFiles(root: string): Map<string, string> {
  const table = new Map<string, string>();
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else table.set("/" + relative(root, full).split(sep).join("/"), full);
    }
  };
  walk(root);
  return table;
}

/** Percent-decodes a path; bytes that are not valid UTF-8 become U+FFFD. */
function percentDecode(path: string): string {
  const bytes: number[] = [];
  for (let i = 0; i < path.length; i++) {
    const hex = path.slice(i + 1, i + 3);
    if (path[i] === "%" && /^[0-9a-fA-F]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      bytes.push(...Buffer.from(path[i], "utf8"));
    }
  }
  return Buffer.from(bytes).toString("utf8");
}

/** The table key a request path resolves to. */
export function resolveAsset(table: ReadonlySet<string> | ReadonlyMap<string, unknown>, urlPath: string): string {
  let path = urlPath.endsWith("/") ? urlPath.slice(0, -1) : urlPath;
  path = percentDecode(path);
  path = path === "" ? "index.html" : path.slice(1);
  for (const key of ["/" + path, "/" + path + ".html", "/" + path + "/index.html"]) {
    if (table.has(key)) return key;
  }
  return "/index.html";
}

function sniff(body: Buffer): string | null {
  const head = body.subarray(0, 512).toString("latin1").trimStart().toLowerCase();
  if (head.startsWith("<!doctype html") || head.startsWith("<html")) return "text/html";
  if (body.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return "image/png";
  if (body[0] === 0xff && body[1] === 0xd8 && body[2] === 0xff) return "image/jpeg";
  if (body.subarray(0, 4).toString("latin1") === "RIFF" && body.subarray(8, 12).toString("latin1") === "WEBP") return "image/webp";
  if (body.subarray(0, 4).equals(Buffer.from([0x00, 0x61, 0x73, 0x6d]))) return "application/wasm";
  return null;
}

export function contentType(urlPath: string, body: Buffer): string {
  if (!urlPath.endsWith(".svg")) {
    const sniffed = sniff(body);
    if (sniffed && sniffed !== "text/plain") return sniffed;
  }
  const last = urlPath.split("/").pop() ?? "";
  const ext = last.includes(".") ? last.split(".").pop()!.toLowerCase() : "";
  return extensionTypes[ext] ?? "text/html";
}

export interface ExportServer {
  origin: string;
  close(): Promise<void>;
}

export async function startExportServer(root: string): Promise<ExportServer> {
  const table = listFiles(root);
  const server: Server = createServer((req, res) => {
    const urlPath = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    const key = resolveAsset(table, urlPath);
    const body = readFileSync(table.get(key)!);
    res.writeHead(200, { "content-type": contentType(urlPath, body) });
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
