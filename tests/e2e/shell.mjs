// End-to-end check of the desktop shell: starts the built executable through
// WebKitWebDriver on a private Xvfb display with a private home, and drives
// the embedded page through the bridge. The build puts the stand-in core where
// the executable looks for its core. Usage: node tests/e2e/shell.mjs <build>
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  app, appPids, artifacts, build, check, children, closeSession, demo, env, fakeControl, findIsland, finish, home, mainWindow, openSession, prefs,
  prefsFile, screenshot, startBus, startDriver, startFakeService, startOpenbox, startTrayHost, startXvfb, waitFor, xdotool,
} from "./harness.mjs";
import { MapState, X11 } from "./x11.mjs";

// The system's handler for links: a private mimeapps.list names a test handler
// for the schemes the client opens, and for the ones it must not (a local text
// file, a custom scheme), which records every URL it is given.
const opened = join(home, "opened.txt");
const recorder = join(home, "record-open");
writeFileSync(recorder, `printf '%s\\n' "$1" >> '${opened}'\n`);
const handled = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "x-scheme-handler/tel",
  "x-scheme-handler/quorvel-test", "text/plain"];
mkdirSync(join(env.XDG_DATA_HOME, "applications"), { recursive: true });
writeFileSync(join(env.XDG_DATA_HOME, "applications", "quorvel-e2e-open.desktop"),
  `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=/bin/sh ${recorder} %u\nMimeType=${handled.join(";")};\n`);
mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
writeFileSync(join(env.XDG_CONFIG_HOME, "mimeapps.list"),
  `[Default Applications]\n${handled.map((type) => `${type}=quorvel-e2e-open.desktop`).join("\n")}\n`);
const openedUrls = () => existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : [];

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

// Whether any file below `dir` holds `text` (the web engine keeps stored
// values as UTF-16), so a test can wait until a stored value is on disk.
function storedOnDisk(dir, text) {
  const needles = [Buffer.from(text, "utf16le"), Buffer.from(text, "utf8")];
  const walk = (path) => readdirSync(path, { withFileTypes: true }).some((entry) => {
    const full = join(path, entry.name);
    if (entry.isDirectory()) return walk(full);
    if (!entry.isFile()) return false;
    const bytes = readFileSync(full);
    return needles.some((needle) => bytes.includes(needle));
  });
  return existsSync(dir) && walk(dir);
}

const webData = join(env.XDG_DATA_HOME, "com.quorvel.apps", "webview");
const webCache = join(env.XDG_CACHE_HOME, "com.quorvel.apps", "webview");
const oldWebData = join(env.XDG_DATA_HOME, "quorvel-apps");
const oldWebCache = join(env.XDG_CACHE_HOME, "quorvel-apps");
const mode = (path) => existsSync(path) ? (statSync(path).mode & 0o777).toString(8) : "missing";

// Stores a value in the page's local storage and waits until the engine has
// written it out; then the folders must be private and the old ones gone.
async function storeAndCheckFolders(session, key, value) {
  await session.run("localStorage.setItem(arguments[0], arguments[1]);", [key, value]);
  const written = await waitFor("the stored value on disk", () => storedOnDisk(webData, value), 100).catch(() => false);
  check(`local storage ${key} is written below the client's own folder`, written === true, written);
  const modes = { data: mode(webData), cache: mode(webCache) };
  check("the web view's data and cache folders are private", modes.data === "700" && modes.cache === "700", modes);
  check("nothing is kept under the program's name", !existsSync(oldWebData) && !existsSync(oldWebCache),
    { data: existsSync(oldWebData), cache: existsSync(oldWebCache) });
}

// Deep arguments (nested arrays of `levels` levels) through the bridge's
// invoke and as the raw message a page script can post itself.
async function checkDeepMessages(session) {
  const { runAsync, call } = session;
  const raw = (command, before, levels, after) => runAsync(
    "const [command, before, levels, after, done] = arguments;" +
    "const id = 900000 + levels;" +
    "const text = JSON.stringify({ id, cmd: command }).slice(0, -1) + ',\"args\":' + before + '['.repeat(levels) + ']'.repeat(levels) + after + '}';" +
    "const answer = (event) => { let r; try { r = JSON.parse(event.detail); } catch (_) { return; }" +
    "  if (r.id !== id) return; document.removeEventListener('quorvel-bridge-reply', answer);" +
    "  done(typeof r.error === 'string' ? { error: r.error } : { value: JSON.parse(r.json) }); };" +
    "document.addEventListener('quorvel-bridge-reply', answer);" +
    "document.dispatchEvent(new CustomEvent('quorvel-bridge-call', { detail: text }));",
    [command, before, levels, after]);
  const invoked = (command, before, levels, after) =>
    call(command, JSON.parse(before + "[".repeat(levels) + "]".repeat(levels) + after));
  await runAsync(
    "const done = arguments[arguments.length - 1]; const b = window.__QUORVEL_BRIDGE__; window.__e2eDepths = [];" +
    "const depth = (v) => { let n = 0; while (Array.isArray(v)) { n++; v = v[0]; } return n; };" +
    "b.listen('e2e-deep', null, b.registerCallback((e) => window.__e2eDepths.push(depth(e.payload)))).then(done, done);");

  // The message object and its "args" are two levels; the limit is 256.
  const width = ["fit_speed_island", '{"width":', "}"];
  const emit = ["plugin:event|emit", '{"event":"e2e-deep","payload":', "}"];
  const refused = { error: "Invalid command message" };
  const notU32 = { error: "invalid args `width` for command `fit_speed_island`: invalid type: sequence, expected u32" };
  const cases = [
    ["invoke", width, 254, notU32], ["raw", width, 254, notU32],
    ["invoke", width, 255, refused], ["raw", width, 255, refused], ["raw", width, 100000, refused],
    ["invoke", emit, 254, { value: null }], ["raw", emit, 254, { value: null }],
    ["invoke", emit, 255, refused], ["raw", emit, 255, refused], ["raw", emit, 100000, refused],
  ];
  const pid = appPids();
  for (const [via, [command, before, after], levels, expected] of cases) {
    const got = await (via === "raw" ? raw : invoked)(command, before, levels, after);
    check(`${command} nested ${levels + 2} levels deep (${via})`, JSON.stringify(got) === JSON.stringify(expected), got);
  }
  const delivered = await waitFor("the deep events", () => session.run("return window.__e2eDepths.length >= 2 && window.__e2eDepths;"))
    .catch(() => session.run("return window.__e2eDepths;"));
  check("only the events within the limit reach the page, whole", JSON.stringify(delivered) === "[254,254]", delivered);
  const after = await call("core_action", { op: "status" });
  check("the client goes on answering after deep messages", appPids().join() === pid.join() &&
    after.value?.phase === "disconnected", { pid, now: appPids(), after });
}

// Links clicked in the page reach the system's handler for web, mail and
// telephone links, and never for a local file or another program's scheme.
// The settings page in the real window: the core settings form saves through
// the back end into settings.json, and the API-proxy section, facing the
// loopback demo service, which the back end always reaches directly, shows a
// direct connection with nothing to test.
async function checkSettingsPage(wd, session) {
  const { s, run, runAsync, call } = session;
  await run("localStorage.setItem('quorvelui-locale', 'en-US');");
  await wd("POST", s("/url"), { url: "app://localhost/dashboard/settings/" });
  const panel = await waitFor("the API-proxy panel to settle", () =>
    run("const p = document.querySelector('.api-proxy-panel'); return p && p.dataset.state !== 'loading' ? " +
      "{ state: p.dataset.state, pill: p.querySelector('.api-proxy-pill').textContent, buttons: [...p.querySelectorAll('button:not([role=switch])')].map((b) => b.textContent), " +
      "switchOff: p.querySelector('[role=switch]').disabled && p.querySelector('[role=switch]').getAttribute('aria-checked') === 'false' } : null;"),
  ).catch((error) => ({ error: String(error) }));
  check("the API-proxy section shows a direct connection for the loopback service, with no test control",
    panel.state === "direct" && panel.pill === "Direct connection" && JSON.stringify(panel.buttons) === '["Reload"]' && panel.switchOff === true, panel);

  const stored = await call("core_action", { op: "settings" });
  const mtu = stored.value?.mtu === 1400 ? 1420 : 1400;
  await waitFor("the core settings form", () => run("return document.querySelector('.settings-core-form input[type=number]') !== null;"));
  const saved = await runAsync(
    "const done = arguments[arguments.length - 1];" +
    "const input = document.querySelector('.settings-core-form input[type=number]');" +
    "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, String(arguments[0]));" +
    "input.dispatchEvent(new Event('input', { bubbles: true }));" +
    "setTimeout(() => { document.querySelector('.settings-core-form button[type=submit]').click();" +
    "  const started = Date.now(); const wait = () => { const mark = document.querySelector('.settings-saved, .settings-core-form [role=alert]');" +
    "    if (mark) done(mark.textContent); else if (Date.now() - started > 10000) done(null); else setTimeout(wait, 50); }; wait(); }, 0);",
    [mtu]);
  const file = join(env.XDG_DATA_HOME, "com.quorvel.apps", "windows-core", "settings.json");
  const v = stored.value ?? {};
  const d = v.dns ?? {};
  // The stored record in its declared field order, compact.
  const expected = JSON.stringify({
    stack: v.stack, mtu, ipv6: v.ipv6, allow_lan: v.allow_lan, log_level: v.log_level, delay_timeout: v.delay_timeout,
    dns: { custom: d.custom, mode: d.mode, nameserver: d.nameserver, bootstrap: d.bootstrap, proxy_nameserver: d.proxy_nameserver, direct_nameserver: d.direct_nameserver },
  });
  const bytes = existsSync(file) ? readFileSync(file, "utf8") : null;
  check("saving the core settings form writes settings.json through the back end",
    saved === "Saved. Applies on the next connection." && bytes === expected && (statSync(file).mode & 0o777) === 0o600,
    { saved, bytes, expected });
  await wd("POST", s("/url"), { url: "app://localhost/index.html" });
}

async function checkLinks(wd, session) {
  const { s, run, call } = session;
  const links = [
    ["file:///etc/hostname", "_blank"], ["quorvel-test:ping", "_blank"],
    ["https://example.com/a?b=1", "_blank"], ["http://EXAMPLE.com", "_blank"],
    ["mailto:someone@example.com", "_blank"], ["tel:+15550100", "_blank"],
  ];
  await run(
    "const box = document.createElement('div'); box.id = 'e2e-links';" +
    "box.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:8px';" +
    "arguments[0].forEach(([href, target], i) => { const a = document.createElement('a'); a.id = 'e2e-link-' + i;" +
    "  a.href = href; if (target) a.target = target; a.textContent = 'link ' + i; a.style.cssText = 'display:block;padding:4px';" +
    "  box.append(a); });" +
    "const plain = document.createElement('a'); plain.id = 'e2e-link-ctrl'; plain.href = 'https://example.com/ctrl';" +
    "plain.textContent = 'ctrl'; box.append(plain); document.body.append(box);", [links]);
  for (let i = 0; i < links.length; i++) {
    const element = await wd("POST", s("/element"), { using: "css selector", value: `#e2e-link-${i}` });
    await wd("POST", s(`/element/${Object.values(element)[0]}/click`), {});
  }
  await run("document.getElementById('e2e-link-ctrl').dispatchEvent(new MouseEvent('click'," +
    " { bubbles: true, cancelable: true, ctrlKey: true, button: 0 }));");
  const cases = [
    ["the opener refuses a local file", "file:///etc/hostname", { error: "Links with the scheme file: are not opened" }],
    ["the opener refuses another program's scheme", "quorvel-test:ping", { error: "Links with the scheme quorvel-test: are not opened" }],
    ["the opener refuses what is not a URL", "example.com", { error: "Invalid link URL" }],
  ];
  for (const [name, url, expected] of cases) {
    const got = await call("plugin:opener|open_url", { url });
    check(name, JSON.stringify(got) === JSON.stringify(expected), got);
  }
  const expected = ["http://example.com/", "https://example.com/a?b=1", "https://example.com/ctrl", "mailto:someone@example.com", "tel:+15550100"];
  const got = await waitFor("the links to be opened", () => openedUrls().length >= expected.length && openedUrls(), 100)
    .catch(() => openedUrls());
  check("clicked web, mail and telephone links reach the system's handler, and nothing else",
    JSON.stringify([...got].sort()) === JSON.stringify(expected), got);
  await run("document.getElementById('e2e-links').remove();");
}

// Every window of the client carries the embedded icon among its icons.
async function checkIcons(x, windows) {
  const raw = readFileSync(join(build, "app-icon-32.rgba"));
  const embedded = Array.from({ length: 32 * 32 }, (_, i) =>
    ((raw[4 * i + 3] << 24) | (raw[4 * i] << 16) | (raw[4 * i + 1] << 8) | raw[4 * i + 2]) >>> 0);
  for (const window of windows) {
    const icons = await x.icons(window);
    const small = icons.find((icon) => icon.width === 32 && icon.height === 32);
    check(`window ${window} shows the embedded 32 x 32 icon`, small !== undefined &&
      small.argb.every((pixel, i) => pixel === embedded[i]), icons.map((icon) => `${icon.width}x${icon.height}`));
  }
}

// Signing in in the real window: the captcha the service demands is solved by
// the bundled widget, the e-mail sign-in lands on the dashboard, and the
// sign-in by code hands the authorisation page to the system's handler.
async function checkSignIn(wd, session, service, journal) {
  const { s, run, element, click, type } = session;
  const control = fakeControl(service);
  const at = (url) => waitFor(url, async () => (await wd("GET", s("/url"))) === url).catch(async () => wd("GET", s("/url")));

  await control("POST", "middleware/captcha", { required: true });
  await wd("POST", s("/url"), { url: "app://localhost/login/" });
  const verify = await at("app://localhost/verify?redirect=%2Flogin%2F");
  check("a site configuration refused for a captcha opens the check", verify === true, verify);
  await click("cap-widget");
  const back = await waitFor("the solved check to return", async () => (await wd("GET", s("/url"))) === "app://localhost/login/", 300)
    .catch(async () => wd("GET", s("/url")));
  check("the widget solves the service's challenge in the window and returns to the login", back === true, back);
  const token = await run("return localStorage.getItem('cap_token');");
  const configReads = async () => (await journal()).filter((e) => e.panelPath === "/guest/comm/config")
    .map((e) => ({ status: e.status, token: e.headers["x-cap-token"] ?? null }));
  const reads = await waitFor("the retried call", async () => ((await configReads()).length >= 2 ? configReads() : null)).catch(configReads);
  check("the refused call went without a token and the retried one carries it", typeof token === "string" && token.length > 0 &&
    reads.length === 2 && reads[0].status === 403 && reads[0].token === null && reads[1].status === 200 && reads[1].token === token,
    { token, reads });

  await type('input[name="email"]', demo.email);
  await type('input[name="password"]', demo.password);
  await click('[data-testid="auth-submit"]');
  const landed = await waitFor("the dashboard", async () => (await wd("GET", s("/url"))) === "app://localhost/dashboard/", 100)
    .catch(async () => wd("GET", s("/url")));
  const authData = await run("return localStorage.getItem('auth_data');");
  check("signing in with e-mail lands on the dashboard with a session", landed === true && /^Bearer [0-9a-f]{32}$/.test(authData ?? ""),
    { landed, authData });
  await control("POST", "middleware/captcha", { required: false });

  await run("localStorage.removeItem('auth_data'); localStorage.removeItem('token');");
  await wd("POST", s("/url"), { url: "app://localhost/index.html" });
  await click('[data-testid="website-sign-in"]');
  await element('[data-testid="code-card"]');
  const [ticket] = await control("GET", "app-login/tickets");
  const authorize = `https://127.0.0.1:8443/app-authorize/?id=${ticket?.id}`;
  const handed = await waitFor("the authorisation page", () => openedUrls().includes(authorize), 100).catch(() => openedUrls());
  check("sign-in by code hands the authorisation page to the system's handler", handed === true, { authorize, handed });
  await click('[data-testid="code-card"] button.kit-button--secondary');
  const cancelled = await waitFor("the cancel poll", async () => (await control("GET", "app-login/tickets"))[0]?.cancels === 1, 50)
    .catch(async () => control("GET", "app-login/tickets"));
  check("cancelling sends one cancel poll", cancelled === true, cancelled);
}

// Switched on from the page: how the window manager sees it, its width
// following the page, a drag, and the window manager's close.
async function checkIsland(wd, session) {
  const { s, run, runAsync, call } = session;
  // The page may move on by itself at start (to the sign-in or the
  // dashboard), which drops its listeners: wait until it stays.
  await waitFor("the page to settle", async () => {
    const before = await wd("GET", s("/url"));
    await new Promise((r) => setTimeout(r, 700));
    const ready = await run("return document.readyState;");
    return ready === "complete" && (await wd("GET", s("/url"))) === before;
  }).catch(() => undefined);
  await runAsync(
    "const done = arguments[arguments.length - 1]; const b = window.__QUORVEL_BRIDGE__; window.__e2eIsland = [];" +
    "b.listen('speed-island-visibility', null, b.registerCallback((e) => window.__e2eIsland.push(e.payload))).then(done, done);");
  const x = await X11.connect(env.DISPLAY);
  try {
    const main = await waitFor("the main window under the window manager", async () => {
      const [pid] = appPids();
      for (const { window } of await x.clients()) {
        const [owner] = await x.cardinals(window, await x.atom("_NET_WM_PID"));
        if (owner === pid) return window;
      }
      return null;
    });
    const activeBefore = await x.activeWindow();
    const on = await call("speed_island_enabled", { enabled: true });
    const island = await findIsland(x);
    check("switching the island on maps its window", on.value === true && island !== null, on);
    if (!island) return null;
    const states = await x.atomNames(island, "_NET_WM_STATE");
    check("the island is above, off the task bar and off the pager",
      ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"].every((s) => states.includes(s)), states);
    const types = await x.atomNames(island, "_NET_WM_WINDOW_TYPE");
    check("the island is a utility window", types[0] === "_NET_WM_WINDOW_TYPE_UTILITY", types);
    const first = await x.geometry(island);
    check("the island has a 32-bit visual", first.depth === 32, first);
    const activeAfter = await x.activeWindow();
    check("showing the island leaves the active window as it was", activeAfter === activeBefore, { activeBefore, activeAfter });

    xdotool("windowactivate", main);
    const stacking = await waitFor("the main window to be active", async () =>
      (await x.activeWindow()) === main && (await x.clients(true)).map((c) => c.window)).catch(() => []);
    check("the island stays above the main window once that is active",
      stacking.indexOf(island) > stacking.indexOf(main) && stacking.indexOf(main) >= 0, { stacking, island, main });

    // The capsule's text grows in Russian and shrinks in Japanese; the X
    // window's width follows each render.
    const settled = await waitFor("the first width", async () => {
      const a = (await x.geometry(island)).width;
      await new Promise((r) => setTimeout(r, 300));
      const b = (await x.geometry(island)).width;
      return a === b && a !== 144 ? b : null;
    }).catch(async () => (await x.geometry(island)).width);
    const widthIn = async (locale) => {
      const before = (await x.geometry(island)).width;
      await call("set_tray_locale", { locale });
      return waitFor(`the width in ${locale}`, async () => {
        const a = (await x.geometry(island)).width;
        await new Promise((r) => setTimeout(r, 400));
        const b = (await x.geometry(island)).width;
        return a === b && b !== before ? b : null;
      }).catch(async () => (await x.geometry(island)).width);
    };
    const grown = await widthIn("ru");
    await new Promise((r) => setTimeout(r, 1000));
    const at = await x.geometry(island);
    await screenshot("island-ru.png", { x: at.x - 20, y: 0, width: at.width + 40, height: at.height + 40 });
    const shrunk = await widthIn("ja");
    await new Promise((r) => setTimeout(r, 1000));
    const now = await x.geometry(island);
    await screenshot("island-ja.png", { x: now.x - 20, y: 0, width: now.width + 40, height: now.height + 40 });
    // Back to English, and let that render end first: a resize that lands in
    // the middle of the drag below would move the capsule from under the pointer.
    await widthIn("en-US");
    check("the island's X width follows a render that grows it and one that shrinks it",
      grown > settled && shrunk < grown, { settled, grown, shrunk });

    // A drag on the capsule moves it; after the quiet time the place is saved.
    const from = await x.geometry(island);
    xdotool("mousemove", "--sync", from.x + 20, from.y + Math.floor(from.height / 2));
    xdotool("mousedown", "1");
    for (let i = 1; i <= 10; i++) {
      xdotool("mousemove", "--sync", from.x + 20 + 20 * i, from.y + Math.floor(from.height / 2) + 10 * i);
    }
    xdotool("mouseup", "1");
    const moved = await waitFor("the island to move", async () => {
      const g = await x.geometry(island);
      return g.x !== from.x || g.y !== from.y ? g : null;
    }).catch(() => null);
    await new Promise((r) => setTimeout(r, 300));
    const to = await x.geometry(island);
    const saved = await waitFor("the new place on disk", () => {
      const p = prefs();
      return p?.position && p.position[0] === to.x && p.position[1] === to.y ? p : null;
    }).catch(() => prefs());
    check("a drag moves the island and its new place is saved", moved !== null && to.x > from.x + 100 &&
      to.y > from.y + 50 && saved?.position?.[0] === to.x && saved?.position?.[1] === to.y, { from, to, saved });

    // The window manager's close switches it off.
    await x.askToClose(island);
    const hidden = await waitFor("the island to be hidden",
      async () => (await x.mapState(island)) === MapState.unmapped).catch(() => false);
    const told = await waitFor("the page to be told", () => run("return window.__e2eIsland.length >= 2 && window.__e2eIsland;"))
      .catch(() => run("return window.__e2eIsland;"));
    check("a window-manager close hides the island, saves false and tells the page",
      hidden === true && prefs()?.island === false && JSON.stringify(told) === "[true,false]", { hidden, prefs: prefs(), told });

    // On again for the next start, which must find it where it was.
    await call("speed_island_enabled", { enabled: true });
    await findIsland(x);
    return prefs()?.position ?? null;
  } finally {
    x.close();
  }
}

async function main() {
  env.DISPLAY = await startXvfb();
  env.DBUS_SESSION_BUS_ADDRESS = await startBus();
  const tray = startTrayHost();
  await tray.ready();
  const service = await startFakeService();
  const journal = () => fetch(`${service}/__fake/journal`).then((r) => r.json());
  const wd = await startDriver();

  let session = await openSession(wd);
  try {
    const { s, run, runAsync, call } = session;
    const url = await wd("GET", s("/url"));
    check("the main window shows the embedded page", url === "app://localhost/index.html", url);
    const title = await wd("GET", s("/title"));
    check("the page has a title", typeof title === "string" && title.length > 0, title);
    const marked = await run("return window.__QUORVEL_DESKTOP__ === true && typeof window.__QUORVEL_BRIDGE__.invoke === 'function';");
    check("the bridge is injected into the page", marked === true, marked);
    const registered = await tray.registered().catch((error) => error.message);
    check("the client's item registers with the tray host", /^registered org\.kde\.StatusNotifierItem-\d+-1$/.test(registered), registered);
    await storeAndCheckFolders(session, "e2e-kept", "kept-before-update");

    // The page loads the deployment's set-up documents at start, relayed by
    // the back end: with the map token, and without the Origin a browser adds.
    const setup = await waitFor("the set-up documents", async () => {
      const seen = (await journal()).filter((e) => e.path === "/_proxy/config" || e.path === "/_proxy/map");
      return seen.length >= 2 ? seen : null;
    }).catch(async () => journal());
    check("the service got the set-up documents from the back end", ["/_proxy/config", "/_proxy/map"].every((path) =>
      setup.some((e) => e.path === path && e.status === 200 && e.headers["x-map-token"] === demo.mapToken && !("origin" in e.headers))),
      setup);
    const brand = await waitFor("the service's brand", () =>
      run("const b = document.querySelector('.brand-link'); return b && b.textContent.includes('Quorvel Loopback Demo') ? b.textContent : null;"),
    ).catch(() => run("return document.querySelector('.brand-link')?.textContent ?? null;"));
    check("the page shows the service's brand", typeof brand === "string" && brand.includes("Quorvel Loopback Demo"), brand);

    const cases = [
      ["an unknown command", "no_such_command", {}, { error: "Command no_such_command not found" }],
      ["a name differing only in case", "Core_action", { op: "status" }, { error: "Command Core_action not found" }],
      ["a built-in outside the grants", "plugin:window|start_dragging", {}, { error: "Command plugin:window|start_dragging not allowed by ACL" }],
      ["the opener is granted and checks its argument", "plugin:opener|open_url", {}, { error: "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing required key url" }],
      ["the application's version", "plugin:app|version", {}, { value: "2.1.2" }],
      ["core_action without op", "core_action", {}, { error: "invalid args `op` for command `core_action`: command core_action missing required key op" }],
      ["fit_speed_island from the main window", "fit_speed_island", { width: 120 }, { error: "Invalid speed island window size" }],
      ["fit_speed_island with a fraction", "fit_speed_island", { width: 120.5 }, { error: "invalid args `width` for command `fit_speed_island`: invalid type: floating point `120.5`, expected u32" }],
      ["speed_island_enabled asks for the stored choice", "speed_island_enabled", {}, { value: false }],
      ["set_tray_locale outside the six", "set_tray_locale", { locale: "en-us" }, { error: "Unsupported locale" }],
      ["open_app_login with a bad origin", "open_app_login", { origin: "example.com", id: "x" }, { error: "Invalid login origin" }],
    ];
    for (const [name, command, args, expected] of cases) {
      const got = await call(command, args);
      check(name, JSON.stringify(got) === JSON.stringify(expected), got);
    }
    await checkDeepMessages(session);
    await checkLinks(wd, session);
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
    const saved = existsSync(prefsFile) && readFileSync(prefsFile, "utf8");
    check("set_tray_locale saves the preferences",
      locale.value === null && saved === '{"locale":"ja","island":false,"position":null}', [locale, saved]);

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
    await checkSettingsPage(wd, session);

    await checkSignIn(wd, session, service, journal);

    // Closing the main window the way a window manager's close button does
    // hides it; the program goes on.
    const x = await X11.connect(env.DISPLAY);
    try {
      const [pid] = appPids();
      const windows = await x.windowsOf(pid);
      check("the main window is on the display", windows.length === 1, windows);
      await checkIcons(x, windows);
      if (windows.length === 1) {
        await x.askToClose(windows[0]);
        const hidden = await waitFor("the window to be hidden",
          async () => (await x.mapState(windows[0])) === MapState.unmapped).catch(() => false);
        const visible = await call("plugin:window|is_visible", {});
        const alive = await call("core_action", { op: "status" });
        check("closing the main window hides it", hidden === true && visible.value === false, { hidden, visible });
        check("the program goes on with its window hidden", appPids().join() === String(pid) &&
          alive.value?.phase === "disconnected", { pids: appPids(), alive });

        // The tray icon's click brings the hidden window back.
        const activated = await tray.ask("activate", "activated");
        const mapped = await waitFor("the window to be mapped",
          async () => (await x.mapState(windows[0])) === MapState.viewable).catch(() => false);
        check("Activate on the tray item maps the main window", activated === "activated" && mapped === true,
          { activated, mapped });

        // The menu as a panel shows it, in the language the page last set.
        await call("set_tray_locale", { locale: "ja" });
        const menu = await tray.ask(`menu ${join(artifacts, "tray-menu.png")}`, "menu");
        const labels = menu.startsWith("menu ") ? JSON.parse(menu.slice(5)) : menu;
        check("the tray menu reads back its 13 entries in Japanese", Array.isArray(labels) && labels.length === 13 &&
          labels[0] === "接続状態" && labels[2] === "接続" && labels[4] === "モード: ルール" && labels[12] === "切断して終了",
          labels);
      }
    } finally {
      x.close();
    }
  } finally {
    await closeSession(wd, session);
  }

  // An update from a version whose web engine kept its data under the
  // program's name, with its own modes: the data moves, nobody is signed out.
  renameSync(webData, oldWebData);
  chmodSync(oldWebData, 0o755);
  mkdirSync(oldWebCache, { recursive: true });
  writeFileSync(join(oldWebCache, "stale"), "x");
  session = await openSession(wd);
  try {
    const kept = await session.run("return localStorage.getItem('e2e-kept');");
    check("a value stored under the old folder is there after the update", kept === "kept-before-update", kept);
    await storeAndCheckFolders(session, "e2e-restart", "kept-across-restart");
  } finally {
    await closeSession(wd, session);
  }
  // Without a tray host nothing could bring a hidden window back: closing it
  // quits.
  await tray.stop();
  session = await openSession(wd);
  try {
    const kept = await session.run("return [localStorage.getItem('e2e-kept'), localStorage.getItem('e2e-restart')];");
    check("stored values are there after a restart", JSON.stringify(kept) === '["kept-before-update","kept-across-restart"]', kept);
    const x = await X11.connect(env.DISPLAY);
    try {
      const windows = await mainWindow(x);
      if (windows.length === 1) await x.askToClose(windows[0]);
      const ended = await waitFor("the client to end", () => appPids().length === 0).catch(() => false);
      check("without a tray host closing the main window quits", windows.length === 1 && ended === true, { windows, ended });
    } finally {
      x.close();
    }
  } finally {
    await closeSession(wd, session);
  }

  // The speed island, under a window manager that keeps it above and moves it.
  await startOpenbox();
  session = await openSession(wd);
  let place;
  try {
    place = await checkIsland(wd, session);
  } finally {
    await closeSession(wd, session);
  }
  session = await openSession(wd);
  try {
    const x = await X11.connect(env.DISPLAY);
    try {
      const island = await findIsland(x);
      const at = island && await x.geometry(island);
      check("a new start shows the island where it was left", at && place && at.x === place[0] && at.y === place[1],
        { at, place });
    } finally {
      x.close();
    }
  } finally {
    await closeSession(wd, session);
  }

  // At a scale of 2 the default place is counted in physical pixels: centred,
  // 28 pixels below the top. Then the X server going away ends the client
  // (with the connection stopped and the proxy put back, which the
  // integration suite checks while connected) instead of leaving it behind.
  writeFileSync(prefsFile, '{"locale":"en-US","island":true,"position":null}');
  const scaled = spawn(app, [], { env: { ...env, GDK_SCALE: "2" }, stdio: "ignore" });
  children.push(scaled);
  const ended = new Promise((done) => scaled.once("exit", (code, signal) => done({ code, signal })));
  const x = await X11.connect(env.DISPLAY);
  try {
    const island = await findIsland(x);
    const at = island && await waitFor("the island's first width", async () => {
      const a = await x.geometry(island);
      await new Promise((r) => setTimeout(r, 400));
      const b = await x.geometry(island);
      return b.width !== 288 && a.width === b.width ? b : null;
    }).catch(() => x.geometry(island));
    await new Promise((r) => setTimeout(r, 1000));
    await screenshot("island-scale-2.png", at && { x: at.x - 20, y: 0, width: at.width + 40, height: at.height + 60 });
    check("at GDK_SCALE=2 the island stands centred 28 pixels below the top", at && at.x === 496 && at.y === 28 &&
      at.height === 88, at);
  } finally {
    x.close();
  }
  children.find((child) => child.spawnfile === "Xvfb").kill("SIGKILL");
  const outcome = await Promise.race([ended, new Promise((r) => setTimeout(() => r("still running"), 10000))]);
  check("the client ends when the X server goes away", outcome !== "still running" && appPids().length === 0, outcome);
}

await finish(main);
