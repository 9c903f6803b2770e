// One user's whole road in the real window, on the demo deployment: sign in
// with the demo account, save a core setting, buy a plan and have it paid,
// connect with the system proxy, watch the rates, test latencies and choose
// another node, see a connection made through the core's port, watch the
// speed island, disconnect, and quit from the tray. Every step leaves a
// screenshot in artifacts/e2e (journey-*.png).
// Usage: node tests/e2e/journey.mjs <build>
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from "node:fs";
import { createServer, connect as tcpConnect } from "node:net";
import { join } from "node:path";
import {
  app, appPids, artifacts, build, check, closeSession, demo, env, fakeControl, findIsland, finish, home, leftovers, openSession,
  screenshot, startBus, startDriver, startFakeService, startOpenbox, startTrayHost, startXvfb, waitFor,
} from "./harness.mjs";
import { X11 } from "./x11.mjs";

const dataDir = join(env.XDG_DATA_HOME, "com.quorvel.apps", "windows-core");
const recoveryFile = join(dataDir, "proxy-recovery.json");
const core = realpathSync(join(build, "src", "windows-core", "mihomo.exe"));

// What the stand-in core was asked, one JSON object a line, for every core
// the client starts; and its hosts map, which sends the journey's made-up
// host to the loopback fixture.
const coreJournal = join(home, "core-journal.jsonl");
const coreHosts = join(home, "core-hosts.json");
env.QUORVEL_STAND_IN_JOURNAL = coreJournal;
env.QUORVEL_STAND_IN_HOSTS = coreHosts;
const journalEntries = () => existsSync(coreJournal)
  ? readFileSync(coreJournal, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)) : [];

// The user's own proxy settings before the journey, as GNOME keeps them.
const gsettings = (...args) => spawnSync("gsettings", args, { env, encoding: "utf8" }).stdout.trim();
const userProxy = [
  ["org.gnome.system.proxy", "mode", "'manual'"],
  ["org.gnome.system.proxy.http", "host", "'user-proxy.test'"],
  ["org.gnome.system.proxy.http", "port", "3128"],
  ["org.gnome.system.proxy.https", "host", "'user-proxy.test'"],
  ["org.gnome.system.proxy.https", "port", "3128"],
  ["org.gnome.system.proxy", "ignore-hosts", "['localhost', '*.corp.test']"],
];
const proxyNow = () => Object.fromEntries(
  ["mode", "ignore-hosts", ...["http", "https", "ftp", "socks"].flatMap((p) => [`${p}.host`, `${p}.port`])].map((key) => {
    const [schema, name] = key.includes(".") ? [`org.gnome.system.proxy.${key.split(".")[0]}`, key.split(".")[1]] : ["org.gnome.system.proxy", key];
    return [key, gsettings("get", schema, name)];
  }));

// A loopback fixture that answers a tunnel with a steady stream and takes
// whatever comes, so the core's port carries traffic both ways.
function startFixture() {
  return new Promise((done) => {
    const sockets = new Set();
    const server = createServer((socket) => {
      sockets.add(socket);
      const chunk = Buffer.alloc(16 * 1024, 0x61);
      const timer = setInterval(() => socket.write(chunk), 100);
      socket.on("data", () => undefined);
      socket.on("error", () => undefined);
      socket.on("close", () => { clearInterval(timer); sockets.delete(socket); });
    });
    server.listen(0, "127.0.0.1", () => done({
      port: server.address().port,
      close: () => { for (const s of sockets) s.destroy(); server.close(); },
    }));
  });
}

// A CONNECT tunnel through the core's mixed port to `target`, which keeps
// sending; it stays open until closed.
function openTunnel(mixedPort, target) {
  return new Promise((done, reject) => {
    const socket = tcpConnect(mixedPort, "127.0.0.1");
    let head = "";
    let timer;
    socket.once("error", reject);
    socket.on("data", function answered(chunk) {
      head += chunk.toString("latin1");
      if (!head.includes("\r\n\r\n")) return;
      socket.off("data", answered);
      socket.on("data", () => undefined);
      if (!/^HTTP\/1\.[01] 200/.test(head)) {
        socket.destroy();
        reject(new Error(`the core answered the tunnel with ${head.split("\r\n")[0]}`));
        return;
      }
      const chunk8k = Buffer.alloc(8 * 1024, 0x62);
      timer = setInterval(() => socket.write(chunk8k), 100);
      done({ close: () => { clearInterval(timer); socket.destroy(); } });
    });
    socket.once("connect", () => socket.write(`CONNECT ${target} HTTP/1.1\r\nHost: ${target}\r\n\r\n`));
  });
}

async function main() {
  for (const [schema, key, value] of userProxy) gsettings("set", schema, key, value);
  const before = proxyNow();
  env.DISPLAY = await startXvfb();
  env.DBUS_SESSION_BUS_ADDRESS = await startBus();
  const tray = startTrayHost();
  await tray.ready();
  await startOpenbox();
  const service = await startFakeService({ subscriptions: true });
  const control = fakeControl(service);
  const fixture = await startFixture();
  writeFileSync(coreHosts, JSON.stringify({ "journey-fixture.test": `127.0.0.1:${fixture.port}` }));
  const wd = await startDriver();

  const session = await openSession(wd);
  const { s, run, element, click, type } = session;
  const url = () => wd("GET", s("/url"));
  const at = (path) => waitFor(path, async () => (await url()) === `app://localhost${path}`, 150).catch(url);
  // A value the page computes, once it is truthy; what it gave last otherwise.
  const until = (what, script, tries = 150, args = []) => waitFor(what, () => run(script, args), tries).catch(() => run(script, args));
  // A click once the element is there, enabled and standing still (an
  // entrance animation would move it from under the pointer).
  const press = async (css) => {
    await element(css);
    await until(`${css} to be ready`, "const e = document.querySelector(arguments[0]); return e !== null && !e.disabled &&" +
      " document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity);", 150, [css]);
    await click(css);
  };
  // The page's entrance animations end before a screenshot of the main window.
  const shot = async (name) => {
    await session.runAsync(
      "const done = arguments[arguments.length - 1];" +
      "const busy = () => document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);" +
      "(async () => { for (let i = 0; i < 20 && busy().length; i++) await Promise.allSettled(busy().map((a) => a.finished));" +
      "  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); done(null); })();");
    writeFileSync(join(artifacts, `journey-${name}.png`), Buffer.from(await wd("GET", s("/screenshot")), "base64"));
  };
  // A page of the dashboard reached from its side bar, as a user does.
  const open = async (path) => {
    await press(`[data-testid="side-bar"] a[href="${path}"]`);
    return at(path);
  };

  try {
    await wd("POST", s("/window/rect"), { width: 1280, height: 800 });
    await run("localStorage.setItem('quorvelui-locale', 'en-US');");

    // 1. Sign in with the demo account.
    await wd("POST", s("/url"), { url: "app://localhost/login/" });
    await type('input[name="email"]', demo.email);
    await type('input[name="password"]', demo.password);
    await shot("00-sign-in");
    await press('[data-testid="auth-submit"]');
    const landed = await at("/dashboard/");
    const authData = await run("return localStorage.getItem('auth_data');");
    const homePage = await until("the home page", "return document.querySelector('[data-testid=\"home-page\"]') !== null;");
    check("signing in with the demo account lands on the home page with a session",
      landed === true && homePage === true && /^Bearer [0-9a-f]{32}$/.test(authData ?? ""), { landed, homePage, authData });
    await shot("01-signed-in");

    // 2. The settings page saves a core setting: the latency probe's time-out,
    // which the nodes page's test later sends to the core.
    await open("/dashboard/settings/");
    const stored = (await session.call("core_action", { op: "settings" })).value;
    const timeout = stored?.delay_timeout === 3000 ? 1000 : 3000;
    await press(".settings-core-form [id$='-timeout']");
    const option = await waitFor("the time-out's option", () => wd("POST", s("/element"),
      { using: "xpath", value: `//*[@role="option"][normalize-space(.)="${timeout} ms"]` }).catch(() => null));
    await wd("POST", s(`/element/${Object.values(option)[0]}/click`), {});
    const chosen = await until("the chosen time-out", `return document.querySelector(".settings-core-form [id$='-timeout']").textContent === '${timeout} ms';`);
    await press('.settings-core-form button[type="submit"]');
    const saved = await until("the saved note", "return document.querySelector('.settings-saved')?.textContent ?? null;");
    const file = join(dataDir, "settings.json");
    const written = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
    check("the settings page saves the latency time-out into settings.json",
      chosen === true && saved === "Saved. Applies on the next connection." && written?.delay_timeout === timeout &&
      written?.mtu === stored?.mtu, { chosen, saved, written, timeout });
    await shot("02-settings-saved");
    // The speed island is switched on here too; it shows the rates once connected.
    await press(".settings-island [role=switch]");
    const islandOn = await until("the island switch", "return document.querySelector('.settings-island [role=switch]').getAttribute('aria-checked') === 'true';");
    const display = await X11.connect(env.DISPLAY);
    const island = await findIsland(display).finally(() => display.close());
    check("the settings page's switch shows the speed island", islandOn === true && island !== null, { islandOn, island });

    // 3. The plans page: an order for the plan the account holds, paid through
    // the fake's control hook, which the order page then reports.
    await open("/dashboard/plan/");
    await press('[data-testid="plan-card"][data-plan-id="1"] [data-testid="plan-buy"]');
    await element('[data-testid="checkout-summary"]');
    await until("the order button", "const b = document.querySelector('[data-testid=\"create-order\"]'); return b !== null && !b.disabled;");
    await shot("03-plan-checkout");
    await press('[data-testid="create-order"]');
    const orderUrl = await waitFor("the order page", async () => ((await url()).startsWith("app://localhost/dashboard/order/?") ? url() : null))
      .catch(url);
    const tradeNo = new URL(orderUrl).searchParams.get("id");
    const [made] = await control("GET", "panel/orders");
    check("creating the order records it at the panel, pending", made?.trade_no === tradeNo && made?.plan_id === 1 && made?.status === 0,
      { orderUrl, made });
    await press('[data-testid="order-pay"]');
    const qr = await until("the payment code", "return document.querySelector('[data-testid=\"payment-qr\"]') !== null;");
    await shot("04-order-payment");
    await control("POST", "panel/order-paid", { trade_no: tradeNo });
    const completed = await until("the paid order", "const p = document.querySelector('[data-testid=\"order-status-pill\"]');" +
      "return p && p.textContent === 'Completed' && !document.querySelector('[data-testid=\"payment-qr\"]') ? p.textContent : null;");
    check("paying through the control hook completes the order on its page", qr === true && completed === "Completed", { qr, completed });
    await shot("05-order-paid");

    // 4. Connect with the system proxy from the home page.
    await open("/dashboard/");
    await press('[data-testid="connect-panel"] .conn-button');
    const connected = await until("connected", "return document.querySelector('.conn-button')?.dataset.phase === 'connected';", 300);
    const started = journalEntries().filter((e) => e.kind === "start");
    const mixedPort = started.at(-1)?.["mixed-port"];
    const during = proxyNow();
    check("connecting points the system proxy at the core's port",
      connected === true && Number.isInteger(mixedPort) && during.mode === "'manual'" &&
      ["http", "https", "ftp", "socks"].every((p) => during[`${p}.host`] === "'127.0.0.1'" && during[`${p}.port`] === String(mixedPort)),
      { connected, mixedPort, during });
    check("a recovery file keeps the user's settings while connected", existsSync(recoveryFile), recoveryFile);

    // Traffic through the core's port, which the home page, the connections
    // page and the island show.
    const tunnel = await openTunnel(mixedPort, "journey-fixture.test:443");
    try {
      const rates = await until("rates on the home page", "const v = [...document.querySelectorAll('[data-testid=\"rate-chips\"] .home-rate-value')]" +
        ".map((e) => e.textContent); return v.length === 2 && v.every((t) => /^[1-9][0-9.]* (KB|MB)\\/s$/.test(t)) ? v : null;");
      const banner = await run("return document.querySelector('[data-testid=\"status-banner\"]')?.dataset.tone ?? null;");
      check("the home page shows the connection with its rates", Array.isArray(rates) && banner === "green", { rates, banner });
      await shot("06-connected");

      // 5. The connections page lists the tunnel by its host.
      await open("/dashboard/connections/");
      const row = await until("the tunnel's row", "const r = [...document.querySelectorAll('.cx-row')].find((x) => x.querySelector('.cx-title')?.textContent.startsWith('journey-fixture.test'));" +
        "return r ? r.textContent : null;");
      check("the connections page lists the connection made through the core's port", typeof row === "string" && row.includes(":443"), row);
      await shot("07-connections");

      // 6. The speed island shows the core's rates.
      const x = await X11.connect(env.DISPLAY);
      try {
        const handles = await wd("GET", s("/window/handles"));
        const main = await wd("GET", s("/window"));
        await wd("POST", s("/window"), { handle: handles.find((h) => h !== main) });
        const shown = await until("the island's rates", "const r = document.querySelector('.rates');" +
          "const v = [...document.querySelectorAll('.rate')].map((e) => e.querySelector('.number').textContent + ' ' + e.querySelector('.unit').textContent);" +
          "return r && !r.hidden && v.every((t) => /^[1-9][0-9.]* (KB|MB)\\/s$/.test(t)) ? v : null;");
        await wd("POST", s("/window"), { handle: main });
        check("the speed island shows the core's rates while connected", island !== null && Array.isArray(shown), { island, shown });
        // The capsule grew for the rates: its window settles, then is painted.
        const g = island && await waitFor("the island's width to settle", async () => {
          const a = await x.geometry(island);
          await new Promise((r) => setTimeout(r, 400));
          const b = await x.geometry(island);
          return a.width === b.width ? b : null;
        }).catch(() => x.geometry(island));
        await new Promise((r) => setTimeout(r, 1000));
        await screenshot("journey-08-island.png", g && { x: g.x - 20, y: 0, width: g.width + 40, height: g.height + 40 });
      } finally {
        x.close();
      }
    } finally {
      tunnel.close();
    }

    // 7. The nodes page tests every node's latency with the saved time-out and
    // chooses another node, which the core is told.
    await open("/dashboard/nodes/");
    const names = await until("the node list", "const n = [...document.querySelectorAll('.nodes-row')].map((r) => r.dataset.node); return n.length > 1 ? n : null;");
    const chosenBefore = await run("return document.querySelector('.nodes-row--chosen')?.dataset.node ?? null;");
    const probedFrom = journalEntries().length;
    await press(".nodes-toolbar .kit-button:last-child");
    const tested = await until("every latency", "const c = [...document.querySelectorAll('[data-testid=\"latency-chip\"]')].map((e) => e.textContent);" +
      "return c.length > 1 && c.every((t) => /^\\d+ ?ms$/.test(t)) ? c : null;", 300);
    const probes = journalEntries().slice(probedFrom).filter((e) => e.kind === "controller" && e.segments?.[2] === "delay");
    check("testing latencies asks the core for every node with the saved time-out", Array.isArray(tested) &&
      Array.isArray(names) && names.every((n) => probes.some((p) => p.segments[1] === n && p.query?.timeout === String(timeout))),
      { tested, names, probes });
    const other = Array.isArray(names) ? names.find((n) => n !== chosenBefore) : null;
    const selectedFrom = journalEntries().length;
    await press(`.nodes-row[data-node="${other}"] .nodes-choose`);
    const now = await until("the chosen node", `return document.querySelector('.nodes-row--chosen')?.dataset.node === ${JSON.stringify(other)};`);
    const puts = journalEntries().slice(selectedFrom).filter((e) => e.kind === "controller" && e.method === "PUT");
    check("choosing another node selects it in the core", now === true && puts.some((p) => p.body?.name === other && p.status === 204),
      { other, now, puts });
    await shot("09-nodes");

    // 8. Disconnect on the home page puts the user's settings back.
    await open("/dashboard/");
    await press('[data-testid="connect-panel"] .conn-button');
    const off = await until("disconnected", "return document.querySelector('.conn-button')?.dataset.phase === 'disconnected';", 300);
    const after = proxyNow();
    check("disconnecting restores the user's proxy settings", off === true && JSON.stringify(after) === JSON.stringify(before),
      { before, after });
    check("no recovery file is left once disconnected", !existsSync(recoveryFile), recoveryFile);
    await shot("10-disconnected");

    // 9. Connected again from the tray's Connect item, then quit from the
    // tray, which stops that connection on its way out.
    const menu = await tray.ask(`menu ${join(artifacts, "journey-11-tray.png")}`, "menu");
    const labels = menu.startsWith("menu ") ? JSON.parse(menu.slice(5)) : [];
    const quitItem = labels.indexOf("Disconnect and quit");
    const connectItem = labels.indexOf("Connect");
    const reconnectFrom = journalEntries().length;
    await tray.ask(`click ${connectItem}`, "clicked");
    const again = await until("connected from the tray", "return document.querySelector('.conn-button')?.dataset.phase === 'connected';", 300);
    // The new core starts on the node chosen before.
    const kept = journalEntries().slice(reconnectFrom).filter((e) => e.kind === "controller" && e.method === "PUT").map((e) => e.body?.name);
    check("the tray's Connect item connects through the page, on the node chosen before", connectItem >= 0 && again === true &&
      kept.includes(other) && proxyNow().mode === "'manual'" && existsSync(recoveryFile), { labels, again, kept, other });
    await shot("12-connected-from-tray");
    // The client's processes in the private home: itself, its web processes
    // and its cores.
    const theirs = () => leftovers().map((pid) => { try { return [pid, readlinkSync(`/proc/${pid}/exe`)]; } catch { return [pid, ""]; } })
      .filter(([, exe]) => exe === app || exe === core || /\/webkit2gtk-[\d.]+\//.test(exe)).map((p) => p.join(" "));
    const running = theirs();
    await tray.ask(`click ${quitItem}`, "clicked");
    const ended = await waitFor("the client to quit", () => appPids().length === 0, 150).catch(() => false);
    const left = await waitFor("the client's processes to end", () => theirs().length === 0 ? [] : null, 100).catch(theirs);
    check("quitting from the tray ends the client and its core, with the user's proxy settings back and no recovery file",
      quitItem >= 0 && [app, core, "WebKitWebProcess"].every((exe) => running.some((p) => p.endsWith(exe))) && ended === true && left.length === 0 && !existsSync(recoveryFile) && JSON.stringify(proxyNow()) === JSON.stringify(before),
      { quitItem, running, ended, left, recovery: existsSync(recoveryFile), proxy: proxyNow() });
    await screenshot("journey-13-quit.png");
  } catch (error) {
    // Where the journey stopped, for the artifacts.
    await wd("GET", s("/screenshot")).then((png) => writeFileSync(join(artifacts, "journey-stopped.png"), Buffer.from(png, "base64")))
      .catch(() => undefined);
    throw error;
  } finally {
    fixture.close();
    await closeSession(wd, session);
  }
}

await finish(main);
