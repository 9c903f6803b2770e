// Width animation for the speed island: animates an element's CSS width
// along a cubic-bezier curve, frame by frame.
(() => {
  "use strict";

  // The curve's y for a given x (progress in time), found by bisection on x.
  function cubicBezier(x1, y1, x2, y2) {
    const at = (a, b, t) => 3 * a * t * (1 - t) * (1 - t) + 3 * b * t * t * (1 - t) + t * t * t;
    return (x) => {
      if (x <= 0) return 0;
      if (x >= 1) return 1;
      let lo = 0;
      let hi = 1;
      let t = x;
      for (let i = 0; i < 40; i++) {
        t = (lo + hi) / 2;
        if (at(x1, x2, t) < x) lo = t;
        else hi = t;
      }
      return at(y1, y2, t);
    };
  }

  // Animates element.style.width from `from` to `to` pixels over `duration`
  // milliseconds. The playback's `finished` settles when the animation ends
  // or is stopped; a stopped playback leaves the width where it was.
  function animateWidth(element, from, to, { duration, curve }) {
    const ease = cubicBezier(...curve);
    let frame = 0;
    let start;
    let settle;
    const finished = new Promise((resolve) => { settle = resolve; });
    const step = (now) => {
      if (start === undefined) start = now;
      const progress = duration > 0 ? Math.min(1, (now - start) / duration) : 1;
      element.style.width = `${from + (to - from) * ease(progress)}px`;
      if (progress < 1) frame = requestAnimationFrame(step);
      else settle();
    };
    frame = requestAnimationFrame(step);
    return {
      finished,
      stop() {
        cancelAnimationFrame(frame);
        settle();
      },
    };
  }

  Object.defineProperty(window, "speedIslandMotion", { value: Object.freeze({ animateWidth, cubicBezier }) });
})();
