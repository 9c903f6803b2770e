import { spawn, type ChildProcess } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// Starts the loopback fake service (tools/fake-service) on a free port.

// Resolved as a path, not a URL: under jsdom the global URL is not Node's.
const server = resolve(dirname(fileURLToPath(import.meta.url)), "../../../tools/fake-service/server.mjs");

export interface FakeService {
  origin: string;
  mapToken: string;
  crypto: { seed: number; rounds: number; blockSize: number };
  control(method: string, path: string, body?: unknown): Promise<any>;
  journal(): Promise<any[]>;
  stop(): Promise<void>;
}

export async function startFakeService(
  mapToken = "fedcba9876543210fedcba9876543210fedcba9876543210",
  crypto = { seed: 424242, rounds: 8, blockSize: 256 },
): Promise<FakeService> {
  const args = [server, "--map-token", mapToken, "--seed", String(crypto.seed), "--rounds", String(crypto.rounds), "--block-size", String(crypto.blockSize)];
  const child: ChildProcess = spawn(process.execPath, args, { stdio: ["ignore", "pipe", "inherit"] });
  const origin = await new Promise<string>((resolve, reject) => {
    let text = "";
    child.stdout!.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(JSON.parse(text.split("\n")[0]).origin);
    });
    child.once("exit", (code) => reject(new Error(`fake service ended with ${code}`)));
  });
  const control = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(`${origin}/__fake/${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
    const value = await res.json();
    if (!res.ok) throw new Error(`control ${method} ${path}: ${JSON.stringify(value)}`);
    return value;
  };
  return {
    origin,
    mapToken,
    crypto,
    control,
    journal: () => control("GET", "journal"),
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}
