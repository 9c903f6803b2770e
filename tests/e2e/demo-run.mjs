// Smoke test of the run command: `bash scripts/run` on a private Xvfb display
// with a private home, as a newcomer runs it. The demo service answers on the
// demo origin (and its subscriptions over HTTPS with the demo authority's
// certificate), the terminal names the demo account, the window maps on the
// sign-in page with the demo account's hint, and closing the window ends the
// client, the service and every core. WebKitWebDriver starts the command and
// reads the page (the command hands --automation on to the client).
// Usage: node tests/e2e/demo-run.mjs <build>
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:https";
import { join } from "node:path";
import {
  appPids, artifacts, build, check, demo, env, finish, home, mainWindow, openSession, root, startBus, startDriver, startXvfb, waitFor,
} from "./harness.mjs";
import { X11 } from "./x11.mjs";

const demoFolder = join(build, "demo-session");
const authority = join(build, "deployment", "demo-authority");
const demoOrigin = `http://127.0.0.1:${process.env.QUORVEL_DEMO_PORT || demo.port}`;
// The proxy settings keyfiles: the demo's own, and the one of the home the
// command runs in (which stands for the user's).
const demoProxy = join(demoFolder, "config", "glib-2.0", "settings", "keyfile");
const homeProxy = join(env.XDG_CONFIG_HOME, "glib-2.0", "settings", "keyfile");
const readText = (path) => existsSync(path) ? readFileSync(path, "utf8") : null;
let homeBefore;

// Processes of this test's home by what they run: the client, the demo
// service, a core (the stand-in in the client's resource folder).
function running() {
  const found = { client: appPids(), service: [], core: [] };
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) continue;
      if (readFileSync(`/proc/${pid}/stat`, "latin1").replace(/^.*\) /s, "").startsWith("Z")) continue;
      const args = readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0");
      if (args.some((a) => a.endsWith("tools/fake-service/server.mjs"))) found.service.push(Number(pid));
      if (args.includes("-d") && args.includes("-f")) found.core.push(Number(pid));
    } catch (_) { /* gone or not ours */ }
  }
  return found;
}

// A GET over TLS that trusts only the demo authority.
function secureGet(url) {
  return new Promise((done) => {
    request(url, { ca: readFileSync(join(authority, "ca.pem")) }, (res) => {
      let body = "";
      res.on("data", (chunk) => { body += chunk; });
      res.on("end", () => done({ status: res.statusCode, body }));
    }).on("error", (error) => done({ error: error.message })).end();
  });
}

async function main() {
  const stamp = readFileSync(join(build, "deployment", "deployment.stamp"), "utf8");
  if (!stamp.split("\n").includes("demo=TRUE")) {
    console.log("demo-run: skipped, this build is for a real deployment");
    return;
  }
  env.DISPLAY = await startXvfb();
  // A bus with no tray host on it: closing the window then quits.
  env.DBUS_SESSION_BUS_ADDRESS = await startBus();
  // The run command builds first; the build must stay the one under test, so
  // it gets the build folder and the deployment settings it was made with.
  for (const [name, value] of Object.entries(process.env)) if (name.startsWith("QUORVEL_")) env[name] = value;
  env.QUORVEL_BUILD_DIR = build;
  // The home's own proxy settings, as a user might have them.
  mkdirSync(join(env.XDG_CONFIG_HOME, "glib-2.0", "settings"), { recursive: true });
  writeFileSync(homeProxy, "[system/proxy]\nmode='auto'\n");
  homeBefore = readText(homeProxy);
  rmSync(demoProxy, { force: true });
  // The driver starts the run command as the program it drives (with
  // --automation, which the command hands on to the client) and passes on
  // what the command writes. Another run on this machine may hold the demo
  // port for a while (the service fails with "is taken"): the session is
  // tried again until the port is free, and the test fails saying so after
  // that.
  let text = "";
  const terminal = () => text;
  const wd = await startDriver((chunk) => { text += chunk; });
  let session;
  for (let attempt = 1; ; attempt++) {
    text = "";
    session = await openSession(wd, join(root, "scripts", "run")).catch((error) => ({ error: String(error) }));
    if (session.sid) break;
    if (!text.includes("is taken") || attempt >= 60) throw new Error(`the run command did not start: ${JSON.stringify({ session, text })}`);
    await new Promise((r) => setTimeout(r, 2000));
  }
  const { sid, run, call } = session;

  const health = await waitFor("the demo service", async () => {
    const res = await fetch(`${demoOrigin}/health`);
    return res.ok && (await res.text()) === "ok";
  }, 100).catch(() => false);
  check("the demo service answers on the demo origin", health === true, { demoOrigin, terminal: terminal() });
  const told = await waitFor("the terminal's lines", () => /Demo account: .*\n/.test(terminal()), 100).catch(() => false);
  check("the terminal names the demo account", told === true && terminal().includes(`Demo account: ${demo.email} / ${demo.password}`), terminal());
  const service = JSON.parse(readFileSync(join(demoFolder, "service.json"), "utf8").split("\n")[0]);
  const refused = await secureGet(`${service.secureOrigin}/api/subscribe?token=none`);
  check("subscriptions answer over HTTPS with the demo authority's certificate", /^https:\/\/127\.0\.0\.1:\d+$/.test(service.secureOrigin) &&
    refused.status === 403, { service, refused });

  const x = await X11.connect(env.DISPLAY);
  try {
    const windows = await mainWindow(x, 300);
    check("the client's window maps", windows.length === 1, { windows, pids: appPids(), terminal: terminal() });

    // The driver's session begins on a blank page and goes to the client's
    // start page, the one it showed before.
    const seen = await waitFor("the sign-in page with the hint", () => run(
      "const hint = document.querySelector('[data-testid=\"demo-account-hint\"]');" +
      "return hint && document.querySelector('[data-testid=\"website-sign-in\"]') ? { url: location.href," +
      " account: [...hint.querySelectorAll('dd')].map((d) => d.textContent) } : null;"), 300,
    ).catch((error) => ({ error: String(error) }));
    check("the page is the sign-in page with the demo account's hint", seen.url === "app://localhost/index.html" &&
      JSON.stringify(seen.account) === JSON.stringify([demo.email, demo.password]), seen);
    const journal = await fetch(`${demoOrigin}/__fake/journal`).then((r) => r.json());
    check("the page loaded the demo deployment's set-up through the client", journal.some((e) =>
      e.path === "/_proxy/config" && e.status === 200 && e.headers["x-map-token"] === demo.mapToken), journal.map((e) => e.path));
    const png = await wd("GET", `/session/${sid}/screenshot`).catch(() => "");
    if (png) writeFileSync(join(artifacts, "demo-run.png"), Buffer.from(png, "base64"));

    // Connecting with the system proxy downloads the subscription over HTTPS
    // (trusted through the demo build's authority) and switches the demo's
    // own proxy settings; those of the home it runs in stay as they were.
    const { url } = await fetch(`${demoOrigin}/__fake/panel/subscription-url`, { method: "POST", body: "{}" }).then((r) => r.json());
    const core = (op, args) => call("core_action", { op, args });
    const prepared = await core("prepare", { url, owner: "demo-smoke" });
    const connected = await core("network", { tun: "false", system_proxy: "true" });
    const port = connected.value?.stats?.proxy_port;
    const switched = readText(demoProxy);
    check("connecting in the demo switches the demo's own proxy settings", prepared.value?.phase === "ready" &&
      connected.value?.phase === "connected" && /mode='manual'/.test(switched) && switched.includes("'127.0.0.1'") && Number.isInteger(port) && switched.includes(`port=${port}`) &&
      readText(homeProxy) === homeBefore, { prepared, connected, port, switched, home: readText(homeProxy) });

    // Closing the window the way a window manager's close button does.
    const before = running();
    if (windows.length === 1) await x.askToClose(windows[0]);
    const after = await waitFor("everything to end", () => {
      const now = running();
      return now.client.length + now.service.length + now.core.length === 0 ? now : null;
    }, 200).catch(() => running());
    check("closing the window ends the client, and neither the demo service nor a core is left running",
      before.client.length === 1 && before.service.length === 1 && before.core.length === 1 &&
      after.client.length + after.service.length + after.core.length === 0, { before, after });
    const restored = readText(demoProxy);
    check("quitting puts the demo's proxy settings back and leaves the home's alone",
      !/mode='manual'/.test(restored) && readText(homeProxy) === homeBefore, { restored, home: readText(homeProxy) });
    await wd("DELETE", `/session/${sid}`).catch(() => undefined);
  } finally {
    x.close();
  }
}

await finish(main);
