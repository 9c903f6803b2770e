// The speed island's page: shows what the back end renders into it and keeps
// the window exactly as wide as the capsule, growing the window before and
// shrinking it after a short width animation.
(() => {
  "use strict";

  const island = document.querySelector("main.island");
  const row = island.querySelector(".contents");
  const status = island.querySelector(".status");
  const statusText = island.querySelector(".status-text");
  const rates = island.querySelector(".rates");

  const kMinWindow = 70;
  const kBodyPadding = 4;   // 2 on each side
  const kBorders = 2;       // the capsule's two border pixels
  const kDuration = 200;
  const kCurve = [0.22, 1, 0.36, 1];

  let targetWidth = 0;
  let version = 0;
  let playback = null;
  let nativeWidth = 0;
  let resizeQueue = Promise.resolve();

  const px = (value) => `${value}px`;
  const reducedMotion = () => window.matchMedia("(prefers-reduced-motion: reduce)").matches;

  // Asks for the window width that holds a capsule of width w; one request
  // after the other, a failed one never blocking the next.
  function fitWindow(w) {
    if (typeof window.fitSpeedIsland !== "function") return Promise.resolve();
    const requested = Math.max(kMinWindow, Math.ceil(w) + kBodyPadding);
    const step = resizeQueue.catch(() => undefined).then(async () => {
      if (requested === nativeWidth) return;
      await window.fitSpeedIsland(requested);
      nativeWidth = requested;
    });
    resizeQueue = step;
    return step;
  }

  async function fitCapsule() {
    const width = Math.ceil(row.getBoundingClientRect().width) + kBorders;
    if (width === targetWidth) return;
    const initial = targetWidth === 0;
    const run = ++version;
    const from = island.getBoundingClientRect().width;
    targetWidth = width;
    if (playback) playback.stop();
    playback = null;

    const motion = window.speedIslandMotion;
    if (initial || reducedMotion() || !motion) {
      island.style.width = px(width);
      await fitWindow(width);
      return;
    }
    // Room for growth first; the unused area is given back after shrinking.
    island.style.width = px(from);
    await fitWindow(Math.max(from, width));
    if (version !== run) return;
    playback = motion.animateWidth(island, from, width, { duration: kDuration, curve: kCurve });
    await playback.finished;
    if (version !== run) return;
    playback = null;
    island.style.width = px(width);
    await fitWindow(width);
  }

  function renderRate(group, label, value) {
    const [number, unit = ""] = String(value).split(" ");
    group.querySelector(".label-text").textContent = label;
    group.querySelector(".number").textContent = number;
    group.querySelector(".unit").textContent = unit;
    group.title = label;
    group.setAttribute("aria-label", `${label} ${value}`);
  }

  window.renderSpeedIsland = (display) => {
    document.documentElement.lang = display.locale;
    status.hidden = display.connected === true;
    rates.hidden = display.connected !== true;
    statusText.textContent = display.state;
    status.title = display.state;
    renderRate(document.getElementById("download"), display.download_label, display.download);
    renderRate(document.getElementById("upload"), display.upload_label, display.upload);
    return fitCapsule().catch((error) => {
      console.warn("Cannot size the speed island", error);
    });
  };
})();
