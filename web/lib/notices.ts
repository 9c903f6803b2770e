// The panel's notices (announcements): loaded once per page life into one
// store that every notice view shares, with the ids read on this device.

import { byFamily, envelopeData, requestGet, toUnixSeconds } from "@/lib/panel/client";
import { LocalKeys, readLocal, SessionKeys, writeLocal } from "@/lib/stored-keys";
import { createStore, useStore } from "@/lib/store";

export interface Notice {
  id: number | string;
  title: string;
  content: string;
  show: number;
  created_at: number;
  updated_at?: number;
  popup?: boolean;
  tags?: string[];
  [extra: string]: unknown;
}

export interface NoticeState {
  notices: Notice[];
  readIds: string[];
  loading: boolean;
  loaded: boolean;
  failed: boolean;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const trueLike = (v: unknown) => v === true || v === 1 || v === "1" || v === "true";

/** A PPanel announcement in the Xboard family's notice shape. */
export function mapPPanelNotice(raw: unknown): Notice {
  const n = isObj(raw) ? raw : {};
  const notice: Notice = { ...n, id: n.id as number, title: String(n.title ?? ""), content: String(n.content ?? ""), show: trueLike(n.show) ? 1 : 0, created_at: toUnixSeconds(n.created_at) ?? 0 };
  if (n.updated_at !== undefined) notice.updated_at = toUnixSeconds(n.updated_at) ?? 0;
  return notice;
}

/** The visible notices, newest first. */
export function visibleNotices(list: unknown[]): Notice[] {
  return (list.filter(isObj) as Notice[])
    .filter((n) => n.show !== 0)
    .sort((a, b) => (Number(b.created_at) || 0) - (Number(a.created_at) || 0));
}

export function isPopupNotice(notice: Notice): boolean {
  return notice.popup === true || (Array.isArray(notice.tags) && notice.tags.some((t) => typeof t === "string" && t.trim() === "弹窗"));
}

async function fetchNoticeList(): Promise<unknown[]> {
  return byFamily(
    async () => {
      const data = envelopeData<{ announcements?: unknown[] } | null>(await requestGet("/v1/public/announcement/list?page=1&size=100"));
      return (Array.isArray(data?.announcements) ? data.announcements : []).map(mapPPanelNotice);
    },
    async () => {
      const answer = await requestGet<{ data?: unknown }>("/user/notice/fetch");
      const data = answer?.data;
      return Array.isArray(data) ? data : isObj(data) && Array.isArray(data.data) ? data.data : [];
    },
  );
}

/** The text elements of a stored JSON array; null when the value is not one. */
function storedTexts(text: string | null): string[] | null {
  if (text === null) return [];
  try {
    const value = JSON.parse(text);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : null;
  } catch {
    return null;
  }
}

export function createNoticeStore(fetchList: () => Promise<unknown[]> = fetchNoticeList) {
  const store = createStore<NoticeState>({ notices: [], readIds: [], loading: false, loaded: false, failed: false });
  const get = store.getState;
  const set = store.setState;

  async function load(): Promise<void> {
    const s = get();
    if (s.loading || s.loaded) return;
    set({ loading: true, failed: false });
    const read = storedTexts(readLocal(LocalKeys.readNotices));
    if (read) set({ readIds: read });
    try {
      const list = await fetchList();
      set({ notices: visibleNotices(list), loaded: true });
    } catch {
      set({ failed: true });
    } finally {
      set({ loading: false });
    }
  }

  function markRead(id: number | string): void {
    const text = String(id);
    if (get().readIds.includes(text)) return;
    const readIds = [...get().readIds, text];
    set({ readIds });
    writeLocal(LocalKeys.readNotices, JSON.stringify(readIds));
  }

  return { getState: get, subscribe: store.subscribe, state: store, load, markRead };
}

export type NoticeStore = ReturnType<typeof createNoticeStore>;

/** The page's one notice store. */
export const NoticeStore = createNoticeStore();

export function useNotices<T>(selector: (state: NoticeState) => T, store: NoticeStore = NoticeStore): T {
  return useStore(store.state, selector);
}

export const isUnread = (notice: Notice, readIds: readonly string[]) => !readIds.includes(String(notice.id));

export function hasUnread(state: Pick<NoticeState, "notices" | "readIds">): boolean {
  return state.notices.some((n) => isUnread(n, state.readIds));
}

/**
 * The pop-up notice to open now, if any: the newest pop-up notice, unless its
 * id is already in this browser session's shown set; when one is given back
 * its id has been added to the set.
 */
export function takePopupNotice(notices: readonly Notice[]): Notice | null {
  const first = notices.find(isPopupNotice);
  if (!first) return null;
  let shown: string[] = [];
  try {
    const text = window.sessionStorage.getItem(SessionKeys.shownPopupNoticeIds);
    const parsed = storedTexts(text);
    if (parsed === null) window.sessionStorage.removeItem(SessionKeys.shownPopupNoticeIds);
    else shown = parsed;
  } catch {
    shown = [];
  }
  const id = String(first.id);
  if (shown.includes(id)) return null;
  try {
    window.sessionStorage.setItem(SessionKeys.shownPopupNoticeIds, JSON.stringify([...shown, id]));
  } catch {
    // A refused store only means the pop-up may show again.
  }
  return first;
}
