// What every end-to-end test of the desktop shell shares: a private home with
// its own settings keyfile, a private Xvfb display, session bus and tray host,
// the fake service on the demo deployment's port, WebKitWebDriver driving the
// built executable, and the clean-up that leaves no process behind. Each test
// file is its own Node process, so the state here is that test's.
// Usage of a test: node tests/e2e/<test>.mjs <build>
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { DEMO_ACCOUNT } from "../../tools/fake-service/modules/panel.mjs";
import { MapState, X11 } from "./x11.mjs";

export const build = resolve(process.argv[2] ?? "build");
export const root = resolve(new URL("../..", import.meta.url).pathname);
export const app = join(build, "src", "quorvel-apps");
export const artifacts = join(root, "artifacts", "e2e");
mkdirSync(artifacts, { recursive: true });

export const home = mkdtempSync(join(tmpdir(), "quorvel-e2e-"));
export const env = {
  PATH: process.env.PATH,
  HOME: home,
  XDG_DATA_HOME: join(home, "data"),
  XDG_CONFIG_HOME: join(home, "config"),
  XDG_CACHE_HOME: join(home, "cache"),
  XDG_RUNTIME_DIR: join(home, "run"),
  // The system proxy settings live in a keyfile of the private home, never in
  // the user's own settings.
  GSETTINGS_BACKEND: "keyfile",
  NO_AT_BRIDGE: "1",
};
mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });

export const children = [];
let failures = 0;
export function check(name, ok, detail) {
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${ok ? "" : `: ${JSON.stringify(detail)}`}`);
  if (!ok) failures++;
}

export function freePort() {
  return new Promise((done, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

export function startXvfb() {
  return new Promise((done, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"], {
      env, stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    children.push(xvfb);
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(`:${text.trim()}`);
    });
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

// A session bus of the test's own, so that the client's tray item meets the
// test's tray host and nothing of the machine's.
export function startBus() {
  return new Promise((done, reject) => {
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { env, stdio: ["ignore", "pipe", "ignore"] });
    children.push(bus);
    let text = "";
    bus.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(text.trim());
    });
    bus.once("exit", (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
}

// The desktop's tray host (tests/e2e/tray_host.py): `ask` sends one command
// and gives the first answer line that starts with `answer`.
export function startTrayHost() {
  const host = spawn("/usr/bin/python3", [join(root, "tests", "e2e", "tray_host.py")], { env, stdio: ["pipe", "pipe", "inherit"] });
  children.push(host);
  const lines = [];
  const waiting = [];
  let text = "";
  host.stdout.on("data", (chunk) => {
    text += chunk;
    for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n")) {
      lines.push(text.slice(0, at));
      text = text.slice(at + 1);
    }
    for (const w of [...waiting]) w();
  });
  const next = (answer) => new Promise((done, reject) => {
    const guard = setTimeout(() => reject(new Error(`the tray host did not answer ${answer}`)), 15000);
    const look = () => {
      const at = lines.findIndex((line) => line.startsWith(answer) || line.startsWith("error"));
      if (at < 0) return;
      clearTimeout(guard);
      waiting.splice(waiting.indexOf(look), 1);
      done(lines.splice(at, 1)[0]);
    };
    waiting.push(look);
    look();
  });
  return {
    ready: () => next("ready"),
    registered: () => next("registered"),
    ask: (command, answer) => { host.stdin.write(command + "\n"); return next(answer); },
    stop: () => new Promise((done) => { host.once("exit", done); host.kill("SIGTERM"); }),
  };
}

export async function waitFor(what, probe, tries = 100) {
  for (let i = 0; i < tries; i++) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (_) { /* not yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`gave up waiting for ${what}`);
}

// The running copies of the client started for this test.
export function appPids() {
  const found = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== app) continue;
      if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) found.push(Number(pid));
    } catch (_) { /* gone or not ours */ }
  }
  return found;
}

// The fake service on the demo deployment's port, which the default build's
// page talks to. Another run may hold the port for a while (on a machine
// shared by several checkouts, for minutes); after waiting that out the test
// fails saying so.
export const demo = { ...JSON.parse(readFileSync(join(root, "web", "demo-deployment.json"), "utf8")), ...DEMO_ACCOUNT };
// With `subscriptions` it serves them from a TLS listener, with the
// certificate that the demo build's authority signed, so the client can
// connect.
const demoAuthority = join(build, "deployment", "demo-authority");
export async function startFakeService({ subscriptions = false } = {}) {
  const tls = subscriptions ? ["--tls-cert", join(demoAuthority, "server.pem"), "--tls-key", join(demoAuthority, "server.key")] : [];
  for (let attempt = 1; ; attempt++) {
    const child = spawn(process.execPath, [join(root, "tools", "fake-service", "server.mjs"), "--demo", ...tls], {
      env: { ...env, QUORVEL_DEMO_PORT: process.env.QUORVEL_DEMO_PORT ?? "" }, stdio: ["ignore", "pipe", "pipe"],
    });
    const outcome = await new Promise((done) => {
      let out = "";
      let err = "";
      child.stdout.on("data", (chunk) => {
        out += chunk;
        if (out.includes("\n")) done({ origin: JSON.parse(out.split("\n")[0]).origin });
      });
      child.stderr.on("data", (chunk) => { err += chunk; });
      child.once("exit", (code) => done({ error: err.trim() || `ended with ${code}` }));
    });
    if (outcome.origin) {
      children.push(child);
      return outcome.origin;
    }
    if (!outcome.error.includes("is taken") || attempt >= 120) throw new Error(`the fake service did not start: ${outcome.error}`);
    await new Promise((r) => setTimeout(r, 1000));
  }
}

// The fake service's control API at `origin`: control(method, path, body)
// gives the answer's JSON.
export const fakeControl = (origin) => (method, path, body) =>
  fetch(`${origin}/__fake/${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) }).then((r) => r.json());

// A copy of the client started by the driver (through `binary`, which hands
// its arguments on to the client, when given), its main window on the
// embedded page, and the ways the test talks to it.
export async function openSession(wd, binary = app) {
  const session = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
  });
  const sid = session.sessionId;
  const s = (path) => `/session/${sid}${path}`;
  const run = (script, args = []) => wd("POST", s("/execute/sync"), { script, args });
  const runAsync = (script, args = []) => wd("POST", s("/execute/async"), { script, args });
  // Calls through the bridge: the resolved value or the rejection text.
  const call = (name, args) => runAsync(
    "const done = arguments[arguments.length - 1];" +
    "window.__QUORVEL_BRIDGE__.invoke(arguments[0], arguments[1])" +
    ".then((value) => done({ value }), (error) => done({ error: String(error && error.message !== undefined ? error.message : error) }));",
    [name, args]);
  // Elements found by CSS (waited for), clicked and typed into as a user does.
  const element = async (css) => Object.values(await waitFor(css, () => wd("POST", s("/element"), { using: "css selector", value: css }).catch(() => null)))[0];
  const click = async (css) => wd("POST", s(`/element/${await element(css)}/click`), {});
  const type = async (css, text) => wd("POST", s(`/element/${await element(css)}/value`), { text });
  await wd("POST", s("/url"), { url: "app://localhost/index.html" });
  return { sid, s, run, runAsync, call, element, click, type };
}

// The client's one mapped top-level window on display connection `x`, once
// it is there; an empty list when it does not come.
export function mainWindow(x, tries = 100) {
  return waitFor("the main window", async () => {
    const [pid] = appPids();
    const found = pid ? await x.windowsOf(pid) : [];
    return found.length === 1 && found;
  }, tries).catch(() => []);
}

// Ends the copy as the system does at log-out (a quit with the core stopped)
// and waits until it is gone, then ends the session.
export async function closeSession(wd, session) {
  for (const pid of appPids()) process.kill(pid, "SIGTERM");
  await waitFor("the client to end", () => appPids().length === 0);
  await wd("DELETE", `/session/${session.sid}`).catch(() => undefined);
}

export const prefsFile = join(env.XDG_DATA_HOME, "com.quorvel.apps", "windows-desktop.json");
export const prefs = () => existsSync(prefsFile) ? JSON.parse(readFileSync(prefsFile, "utf8")) : null;
export const xdotool = (...args) => spawnSync("xdotool", args.map(String), { env, timeout: 5000 });

// openbox with its own configuration: undecorated windows keep no border, so
// a window's frame and its client stand at the same place.
export async function startOpenbox() {
  const rc = join(home, "openbox-rc.xml");
  writeFileSync(rc, "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">" +
    "<theme><keepBorder>no</keepBorder></theme></openbox_config>\n");
  const wm = spawn("openbox", ["--config-file", rc], { env, stdio: "ignore" });
  children.push(wm);
  const x = await X11.connect(env.DISPLAY);
  try {
    await waitFor("the window manager", async () => (await x.cardinals(x.root, await x.atom("_NET_SUPPORTING_WM_CHECK"))).length > 0);
  } finally {
    x.close();
  }
}

// The screen, or a part of it, kept as an artifact.
export async function screenshot(name, area) {
  const rect = area ? [area.x, area.y, area.width, area.height].map((v) => Math.max(0, Math.round(v))) : [];
  spawnSync("/usr/bin/python3", [join(root, "tests", "e2e", "screenshot.py"), join(artifacts, name), ...rect], { env });
}

// The island's client window once it is mapped.
export async function findIsland(x) {
  return waitFor("the island window", async () => {
    for (const { window, title } of await x.clients()) {
      if (title === "Quorvel Apps Speed" && (await x.mapState(window)) === MapState.viewable) return window;
    }
    return null;
  }).catch(() => null);
}

// WebKitWebDriver on a free loopback port: `wd(method, path, body)` gives the
// answer's value or throws with the driver's error. `output`, when given,
// gets what the driver and the programs it starts write to their standard
// output and error.
export async function startDriver(output) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: output ? ["ignore", "pipe", "pipe"] : "ignore" });
  if (output) {
    driver.stdout.on("data", output);
    driver.stderr.on("data", output);
  }
  children.push(driver);
  const base = `http://127.0.0.1:${port}`;
  const wd = async (method, path, body) => {
    const response = await fetch(base + path, {
      method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  await waitFor("the driver", () => wd("GET", "/status").then((v) => v.ready !== false));
  return wd;
}

export function leftovers() {
  const found = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      // A process that has ended and waits for its parent to collect it
      // (the client's web processes after the X server went away, now
      // children of a container's first process that collects nobody) holds
      // nothing.
      const ended = readFileSync(`/proc/${pid}/stat`, "latin1").replace(/^.*\) /s, "").startsWith("Z");
      if (!ended && readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) found.push(pid);
    } catch (_) { /* gone or not ours */ }
  }
  return found;
}

// Runs a test's main and cleans up after it: every process it started ends,
// none of the private home's is left, the home is removed; the exit code
// says whether anything failed.
export async function finish(main) {
  let error;
  try {
    await main();
  } catch (e) {
    error = e;
  }
  for (const child of children.reverse()) {
    if (child.exitCode === null) child.kill("SIGTERM");
  }
  await new Promise((r) => setTimeout(r, 500));
  const left = await waitFor("the processes to end", () => leftovers().length === 0 ? [] : null, 50).catch(() => leftovers());
  check("no process is left behind", left.length === 0, left);
  spawnSync("rm", ["-rf", home]);
  if (error) {
    console.error(`FAIL ${error.message}`);
    process.exit(1);
  }
  process.exit(failures ? 1 : 0);
}
