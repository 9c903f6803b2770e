// End-to-end check of the desktop shell: starts the built executable through
// WebKitWebDriver on a private Xvfb display with a private home, and drives
// the embedded page through the bridge. The build puts the stand-in core where
// the executable looks for its core. Usage: node tests/e2e/shell.mjs <build>
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readdirSync, readFileSync, readlinkSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { MapState, X11 } from "./x11.mjs";

const build = resolve(process.argv[2] ?? "build");
const root = resolve(new URL("../..", import.meta.url).pathname);
const app = join(build, "src", "quorvel-apps");
const artifacts = join(root, "artifacts", "e2e");
mkdirSync(artifacts, { recursive: true });

const home = mkdtempSync(join(tmpdir(), "quorvel-e2e-"));
const env = {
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

const children = [];
let failures = 0;
function check(name, ok, detail) {
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${ok ? "" : `: ${JSON.stringify(detail)}`}`);
  if (!ok) failures++;
}

function freePort() {
  return new Promise((done, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function startXvfb() {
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

async function waitFor(what, probe, tries = 100) {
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
function appPids() {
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

// A second copy started beside the first: its exit code and standard error.
function startSecondCopy() {
  return new Promise((done) => {
    const second = spawn(app, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    children.push(second);
    let stderr = "";
    second.stderr.on("data", (chunk) => { stderr += chunk; });
    const guard = setTimeout(() => second.kill("SIGKILL"), 30000);
    second.once("exit", (code, signal) => {
      clearTimeout(guard);
      done({ code, signal, stderr });
    });
  });
}

async function main() {
  env.DISPLAY = await startXvfb();
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: "ignore" });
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

  const session = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } } },
  });
  const sid = session.sessionId;
  const s = (path) => `/session/${sid}${path}`;
  const run = (script, args = []) => wd("POST", s("/execute/sync"), { script, args });
  const runAsync = (script, args = []) => wd("POST", s("/execute/async"), { script, args });

  try {
    await wd("POST", s("/url"), { url: "app://localhost/index.html" });
    const url = await wd("GET", s("/url"));
    check("the main window shows the embedded page", url === "app://localhost/index.html", url);
    const title = await wd("GET", s("/title"));
    check("the page has a title", typeof title === "string" && title.length > 0, title);
    const marked = await run("return window.__QUORVEL_DESKTOP__ === true && typeof window.__QUORVEL_BRIDGE__.invoke === 'function';");
    check("the bridge is injected into the page", marked === true, marked);

    // Calls through the bridge: the resolved value or the rejection text.
    const call = (name, args) => runAsync(
      "const done = arguments[arguments.length - 1];" +
      "window.__QUORVEL_BRIDGE__.invoke(arguments[0], arguments[1])" +
      ".then((value) => done({ value }), (error) => done({ error: String(error && error.message !== undefined ? error.message : error) }));",
      [name, args]);
    const cases = [
      ["an unknown command", "no_such_command", {}, { error: "Command no_such_command not found" }],
      ["a name differing only in case", "Core_action", { op: "status" }, { error: "Command Core_action not found" }],
      ["a built-in outside the grants", "plugin:window|start_dragging", {}, { error: "Command plugin:window|start_dragging not allowed by ACL" }],
      ["the opener is granted and checks its argument", "plugin:opener|open_url", {}, { error: "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing required key url" }],
      ["the application's version", "plugin:app|version", {}, { value: "2.1.2" }],
      ["core_action without op", "core_action", {}, { error: "invalid args `op` for command `core_action`: command core_action missing required key op" }],
      ["fit_speed_island from the main window", "fit_speed_island", { width: 120 }, { error: "Invalid speed island window size" }],
      ["fit_speed_island with a fraction", "fit_speed_island", { width: 120.5 }, { error: "invalid args `width` for command `fit_speed_island`: invalid type: floating point `120.5`, expected u32" }],
      ["speed_island_enabled without an island", "speed_island_enabled", {}, { error: "Speed island unavailable" }],
      ["set_tray_locale outside the six", "set_tray_locale", { locale: "en-us" }, { error: "Unsupported locale" }],
      ["open_app_login with a bad origin", "open_app_login", { origin: "example.com", id: "x" }, { error: "Invalid login origin" }],
    ];
    for (const [name, command, args, expected] of cases) {
      const got = await call(command, args);
      check(name, JSON.stringify(got) === JSON.stringify(expected), got);
    }
    const core = join(build, "src", "windows-core", "mihomo.exe");
    check("a core is where the executable looks for it", existsSync(core), core);
    const status = await call("core_action", { op: "status" });
    check("core_action status answers a snapshot", status.value?.phase === "disconnected" &&
      status.value?.mode === "rule" && status.value?.profile === null && typeof status.value?.stats === "object", status);

    // The status thread reports every third second while nothing is connected;
    // the bound only keeps a broken thread from hanging the test.
    const state = await runAsync(
      "const done = arguments[arguments.length - 1]; const b = window.__QUORVEL_BRIDGE__;" +
      "const guard = setTimeout(() => done({ error: 'no core-state event' }), 10000);" +
      "const cb = b.registerCallback((e) => { clearTimeout(guard); done({ event: e.event, payload: e.payload }); });" +
      "b.listen('core-state', null, cb).catch((error) => done({ error: String(error) }));");
    check("a core-state event arrives from the status thread", state.event === "core-state" &&
      state.payload?.phase === "disconnected" && Number.isInteger(state.payload?.updated_at), state);

    const first = appPids();
    const second = await startSecondCopy();
    check("a second copy is refused with exit code 101", second.code === 101 &&
      second.stderr.includes("Another Quorvel App instance is using the Windows core"), second);
    const after = await call("core_action", { op: "status" });
    check("the first copy goes on", first.length === 1 && appPids().join() === first.join() &&
      after.value?.phase === "disconnected", { first, now: appPids(), after });

    const locale = await call("set_tray_locale", { locale: "ja" });
    const prefs = join(env.XDG_DATA_HOME, "com.quorvel.apps", "windows-desktop.json");
    check("set_tray_locale saves the preferences",
      locale.value === null && existsSync(prefs) && readFileSync(prefs, "utf8") === '{"locale":"ja","island":false,"position":null}',
      [locale, existsSync(prefs) && readFileSync(prefs, "utf8")]);

    // An event round trip: a listener registered through the bridge gets what
    // is emitted to the main window, with its payload.
    const event = await runAsync(
      "const done = arguments[arguments.length - 1]; const b = window.__QUORVEL_BRIDGE__;" +
      "const cb = b.registerCallback((e) => done({ event: e.event, payload: e.payload, id: e.id, listener }));" +
      "let listener; b.listen('e2e-ping', null, cb).then((id) => { listener = id;" +
      "  return b.invoke('plugin:event|emit_to', { target: 'main', event: 'e2e-ping', payload: { n: 1, text: '速度' } }); })" +
      ".catch((error) => done({ error: String(error) }));");
    check("an event reaches the page's listener", event.event === "e2e-ping" && event.payload?.n === 1 &&
      event.payload?.text === "速度" && event.id === event.listener, event);

    // The page's entrance animations have ended (endless ones, such as a
    // spinner, do not count) and the result has been painted.
    const settled = await runAsync(
      "const done = arguments[arguments.length - 1];" +
      "const busy = () => document.getAnimations().filter((a) => a.playState !== 'finished' && a.playState !== 'idle' &&" +
      "  a.effect?.getComputedTiming().endTime !== Infinity);" +
      "(async () => { for (let i = 0; i < 50 && busy().length; i++) await Promise.allSettled(busy().map((a) => a.finished));" +
      "  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); done(busy().length); })();");
    check("the entrance animations settle", settled === 0, settled);
    const png = await wd("GET", s("/screenshot"));
    writeFileSync(join(artifacts, "main.png"), Buffer.from(png, "base64"));
    check("a screenshot was taken", png.length > 1000, png.length);

    // Closing the main window the way a window manager's close button does
    // hides it; the program goes on.
    const x = await X11.connect(env.DISPLAY);
    try {
      const [pid] = appPids();
      const windows = await x.windowsOf(pid);
      check("the main window is on the display", windows.length === 1, windows);
      if (windows.length === 1) {
        await x.askToClose(windows[0]);
        const hidden = await waitFor("the window to be hidden",
          async () => (await x.mapState(windows[0])) === MapState.unmapped).catch(() => false);
        const visible = await call("plugin:window|is_visible", {});
        const alive = await call("core_action", { op: "status" });
        check("closing the main window hides it", hidden === true && visible.value === false, { hidden, visible });
        check("the program goes on with its window hidden", appPids().join() === String(pid) &&
          alive.value?.phase === "disconnected", { pids: appPids(), alive });
      }
    } finally {
      x.close();
    }
  } finally {
    await wd("DELETE", `/session/${sid}`).catch(() => undefined);
  }
}

function leftovers() {
  const found = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) found.push(pid);
    } catch (_) { /* gone or not ours */ }
  }
  return found;
}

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
