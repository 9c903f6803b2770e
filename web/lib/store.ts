import { useSyncExternalStore } from "react";

// A small observable state container for the stores that several pages share.
// Pages subscribe to one slice through a selector and redraw only when that
// slice changes (compared by identity), so selectors should return fields of
// the state or plain values, not objects built afresh on every call.

export interface Store<S extends object> {
  getState(): S;
  /** Merges a patch (or the patch a function gives for the current state) and tells the subscribers. */
  setState(patch: Partial<S> | ((state: S) => Partial<S>)): void;
  subscribe(listener: () => void): () => void;
  /** The state the store was created with; pre-rendered pages show it. */
  readonly initialState: S;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    initialState: initial,
    getState: () => state,
    setState(patch) {
      const next = typeof patch === "function" ? patch(state) : patch;
      state = { ...state, ...next };
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export function useStore<S extends object, T>(store: Store<S>, selector: (state: S) => T): T {
  return useSyncExternalStore(
    store.subscribe,
    () => selector(store.getState()),
    () => selector(store.initialState),
  );
}
