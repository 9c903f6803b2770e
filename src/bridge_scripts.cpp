#include "bridge_scripts.hpp"

namespace quorvel {

std::string_view bridge_relay_script() {
    return R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.quorvel;
  if (!port) return;
  const answer = (reply) =>
    document.dispatchEvent(new CustomEvent("quorvel-bridge-reply", { detail: JSON.stringify(reply) }));
  document.addEventListener("quorvel-bridge-call", (event) => {
    if (typeof event.detail !== "string") return;
    let id;
    try { id = JSON.parse(event.detail).id; } catch (_) { return; }
    port.postMessage(event.detail).then(
      (text) => answer({ id, json: typeof text === "string" ? text : "null" }),
      (error) => answer({ id, error: error && error.message !== undefined ? String(error.message) : String(error) }));
  });
})();)JS";
}

std::string_view bridge_page_script() {
    return R"JS((() => {
  if (window.__QUORVEL_BRIDGE__) return;
  const pending = new Map();
  const callbacks = new Map();
  let nextCall = 1;
  let nextCallback = 1;
  document.addEventListener("quorvel-bridge-reply", (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch (_) { return; }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (typeof reply.error === "string") { call.reject(reply.error); return; }
    try { call.resolve(JSON.parse(reply.json)); } catch (error) { call.reject(String(error)); }
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    let text;
    try { text = JSON.stringify({ id, cmd: String(command), args: args === undefined ? {} : args }); }
    catch (error) { reject(String(error)); return; }
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent("quorvel-bridge-call", { detail: text }));
  });
  const bridge = Object.freeze({
    invoke,
    registerCallback(fn) { const id = nextCallback++; callbacks.set(id, fn); return id; },
    unregisterCallback(id) { callbacks.delete(id); },
    listen(event, target, callbackId) {
      return invoke("plugin:event|listen", { event, target: target === undefined ? null : target, handler: callbackId });
    },
    unlisten(event, listenerId) { return invoke("plugin:event|unlisten", { event, eventId: listenerId }); },
    deliver(callbackId, event) {
      const fn = callbacks.get(callbackId);
      if (fn) fn(event);
    },
  });
  Object.defineProperty(window, "__QUORVEL_BRIDGE__", { value: bridge, enumerable: false });
  Object.defineProperty(window, "__QUORVEL_DESKTOP__", { value: true, enumerable: false });
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.tagName === "A");
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch (_) { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(() => undefined);
  });
  // A press of the primary button on an element marked data-quorvel-drag-region
  // (or, when its value is "deep", on anything inside it) moves the window.
  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const path = event.composedPath();
    for (let i = 0; i < path.length; i++) {
      const node = path[i];
      if (!(node instanceof Element) || !node.hasAttribute("data-quorvel-drag-region")) continue;
      if (i > 0 && node.getAttribute("data-quorvel-drag-region") !== "deep") return;
      event.preventDefault();
      invoke("plugin:window|start_dragging", {}).catch(() => undefined);
      return;
    }
  });
})();)JS";
}

}  // namespace quorvel
