// A stand-in for the desktop shell's bridge object. It records every call and
// lets a test emit back-end events. Self-contained on purpose: the browser
// tests inject its source text into pages.

export interface FakeBridgeOptions {
  /** Command name -> rejection text; those commands fail with it. */
  rejections?: Record<string, string>;
  /** Hold every listen until `acceptListens()` is called. */
  deferListen?: boolean;
  /** Command name -> its answer (unit tests; functions cannot be injected into pages). */
  handlers?: Record<string, (args: Record<string, unknown>) => unknown>;
}

export interface FakeBridgeControl {
  calls: { command: string; args: Record<string, unknown> }[];
  listeners: Map<number, { event: string; target: string | null; callbackId: number }>;
  callbackCount(): number;
  emit(event: string, payload: unknown): void;
  acceptListens(): void;
}

export function installFakeBridge(win: Window & typeof globalThis, options: FakeBridgeOptions = {}): FakeBridgeControl {
  const calls: FakeBridgeControl["calls"] = [];
  const callbacks = new Map<number, (event: unknown) => void>();
  const listeners: FakeBridgeControl["listeners"] = new Map();
  const held: (() => void)[] = [];
  let nextCallback = 1;
  let nextListener = 1;
  const bridge = {
    invoke(command: string, args: Record<string, unknown>) {
      calls.push({ command, args });
      const rejection = options.rejections?.[command];
      if (rejection !== undefined) return Promise.reject(rejection);
      const handler = options.handlers?.[command];
      if (handler) return Promise.resolve().then(() => handler(args));
      // In a browser test the page may be given a relay of the back end's
      // service transport (see transport-relay.ts).
      const relay = (win as unknown as Record<string, unknown>).__QUORVEL_TRANSPORT_RELAY__;
      if (command === "api_transport" && typeof relay === "function") return relay(args);
      return Promise.resolve(null);
    },
    registerCallback(fn: (event: unknown) => void) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id: number) {
      callbacks.delete(id);
    },
    listen(event: string, target: string | null, callbackId: number) {
      return new Promise<number>((resolve) => {
        const accept = () => {
          const id = nextListener++;
          listeners.set(id, { event, target, callbackId });
          resolve(id);
        };
        if (options.deferListen) held.push(accept);
        else accept();
      });
    },
    unlisten(_event: string, listenerId: number) {
      listeners.delete(listenerId);
      return Promise.resolve();
    },
    deliver(callbackId: number, event: unknown) {
      callbacks.get(callbackId)?.(event);
    },
  };
  const control: FakeBridgeControl = {
    calls,
    listeners,
    callbackCount: () => callbacks.size,
    emit(event, payload) {
      for (const [id, l] of listeners) if (l.event === event) bridge.deliver(l.callbackId, { event, id, payload });
    },
    acceptListens() {
      while (held.length) held.shift()!();
    },
  };
  (win as unknown as Record<string, unknown>).__QUORVEL_DESKTOP__ = true;
  (win as unknown as Record<string, unknown>).__QUORVEL_BRIDGE__ = bridge;
  (win as unknown as Record<string, unknown>).__QUORVEL_FAKE__ = control;
  return control;
}

export function removeFakeBridge(win: Window & typeof globalThis): void {
  const w = win as unknown as Record<string, unknown>;
  delete w.__QUORVEL_DESKTOP__;
  delete w.__QUORVEL_BRIDGE__;
  delete w.__QUORVEL_FAKE__;
}
