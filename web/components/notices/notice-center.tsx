"use client";

import { useEffect, useState } from "react";
import { Dialog, Menu, PageIllustration, PillButton } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { DropdownMenu } from "radix-ui";
import { useIsDesktopWidth } from "@/components/use-desktop-width";
import { useI18n } from "@/lib/i18n/locale-provider";
import type { Locale } from "@/lib/i18n/locales";
import { useSessionWatch } from "@/lib/panel/session";
import { hasUnread, isUnread, NoticeStore, takePopupNotice, useNotices, type Notice } from "@/lib/notices";
import { BellIcon, ChevronIcon } from "@/components/dashboard/icons";
import "./notices.css";

/** Month (short) and day in the UI locale; nothing without a date. */
export function noticeDate(notice: Notice, locale: Locale): string {
  const seconds = Number(notice.created_at);
  if (!seconds) return "";
  return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric" }).format(new Date(seconds * 1000));
}

/** A notice in full: its title, date and content with the line breaks kept. */
export function NoticeDialog({ notice, onClose }: { notice: Notice | null; onClose: () => void }) {
  const { locale, messages } = useI18n();
  const a = messages.dashboard.actions;
  return (
    <Dialog
      open={notice !== null}
      onOpenChange={(open) => !open && onClose()}
      title={
        <>
          <span className="notice-dialog-label">{a.notifications}</span>
          <span className="notice-dialog-title">{notice?.title}</span>
        </>
      }
      description={notice ? noticeDate(notice, locale) || undefined : undefined}
      footer={<PillButton onClick={onClose}>{a.acknowledge}</PillButton>}
    >
      <p className="notice-dialog-content">{notice?.content}</p>
    </Dialog>
  );
}

const NARROW_ROWS = 2;

function NoticeFailure() {
  const profile = useI18n().messages.dashboard.profile;
  return (
    <div className="notice-failed">
      <p>{profile.loadFailed}</p>
      <PillButton size="sm" variant="secondary" onClick={() => NoticeStore.load()}>
        {profile.retry}
      </PillButton>
    </div>
  );
}

/**
 * The notices of the dashboard header ("menu"): a bell with a dot while
 * anything is unread, the list in its menu, and the newest pop-up notice
 * opened once per browser session on wide windows. As "panel" (the more page):
 * a section with the list, two rows on narrow windows unless expanded.
 */
export function NoticeCenter({ presentation = "menu" }: { presentation?: "menu" | "panel" }) {
  const { locale, messages } = useI18n();
  const a = messages.dashboard.actions;
  const state = useNotices((s) => s);
  const wide = useIsDesktopWidth();
  const [open, setOpen] = useState<Notice | null>(null);

  const { authenticated } = useSessionWatch();
  useEffect(() => {
    if (authenticated) void NoticeStore.load();
  }, [authenticated]);

  useEffect(() => {
    if (presentation !== "menu" || !wide) return;
    const popup = takePopupNotice(state.notices);
    if (popup) setOpen(popup);
    // Checked whenever the list changes, not when the width does.
  }, [state.notices]);

  const unread = hasUnread(state);
  const loadingView = (!state.loaded && !state.failed) || state.loading;
  const choose = (notice: Notice) => {
    NoticeStore.markRead(notice.id);
    setOpen(notice);
  };
  const [expanded, setExpanded] = useState(false);

  if (presentation === "panel") {
    const rows = wide || expanded ? state.notices : state.notices.slice(0, NARROW_ROWS);
    return (
      <section className="notice-panel" data-testid="notice-panel" aria-labelledby="notice-panel-title">
        <div className="notice-panel-head">
          <PageIllustration kind="announcements" size={40} />
          <h2 id="notice-panel-title">{a.siteAnnouncements}</h2>
        </div>
        {loadingView ? (
          <span className="notice-panel-placeholder" aria-busy="true" />
        ) : state.failed ? (
          <NoticeFailure />
        ) : state.notices.length === 0 ? (
          <p className="notice-empty">{a.noNotifications}</p>
        ) : (
          <>
            <ul className="notice-panel-list">
              {rows.map((notice) => {
                const isNew = isUnread(notice, state.readIds);
                return (
                  <li key={String(notice.id)}>
                    <button type="button" className={cx("notice-row", isNew && "notice-row--unread")} data-notice={String(notice.id)} onClick={() => choose(notice)}>
                      <span className="notice-row-meta">
                        {isNew && (
                          <span className="notice-dot notice-dot--item" data-testid="notice-row-dot">
                            <span className="notice-hidden">{a.unreadAnnouncement}</span>
                          </span>
                        )}
                        <span className="notice-item-date">{noticeDate(notice, locale)}</span>
                      </span>
                      <span className="notice-row-title">{notice.title}</span>
                      <span className="notice-row-content">{notice.content}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
            {!wide && state.notices.length > NARROW_ROWS && (
              <PillButton size="sm" variant="secondary" className="notice-panel-toggle" onClick={() => setExpanded((v) => !v)}>
                {expanded ? a.collapseAnnouncements : a.showAllAnnouncements}
              </PillButton>
            )}
          </>
        )}
        <NoticeDialog notice={open} onClose={() => setOpen(null)} />
      </section>
    );
  }

  return (
    <>
      <Menu
        className="notice-menu"
        trigger={
          <button type="button" className="round-button notice-bell" aria-label={a.notifications} title={a.notifications} data-unread={unread || undefined}>
            <BellIcon />
            {unread && <span className="notice-dot" data-testid="notice-dot" aria-hidden="true" />}
          </button>
        }
      >
        <div className="notice-menu-head">
          <strong>{a.notifications}</strong>
          <p>{a.notificationsDescription}</p>
        </div>
        {loadingView ? (
          <div className="notice-placeholders" aria-busy="true">
            <span className="notice-placeholder" />
            <span className="notice-placeholder" />
          </div>
        ) : state.failed ? (
          <NoticeFailure />
        ) : state.notices.length === 0 ? (
          <p className="notice-empty">{a.noNotifications}</p>
        ) : (
          <div className="notice-list">
            {state.notices.map((notice) => (
              <DropdownMenu.Item key={String(notice.id)} className="kit-menu-item notice-item" onSelect={() => choose(notice)}>
                <span className="notice-item-text">
                  <span className="notice-item-title">{notice.title}</span>
                  <span className="notice-item-date">{noticeDate(notice, locale)}</span>
                  <span className="notice-item-content">{notice.content}</span>
                </span>
                {isUnread(notice, state.readIds) && <span className="notice-dot notice-dot--item" aria-hidden="true" />}
                <ChevronIcon />
              </DropdownMenu.Item>
            ))}
          </div>
        )}
      </Menu>
      <NoticeDialog notice={open} onClose={() => setOpen(null)} />
    </>
  );
}
