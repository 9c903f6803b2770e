"use client";

import { useEffect, useState } from "react";
import { Dialog, Menu, PillButton } from "@/components/kit";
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

/**
 * The notices of the dashboard header: a bell with a dot while anything is
 * unread, the list in its menu, and the newest pop-up notice opened once per
 * browser session on wide windows.
 */
export function NoticeCenter({ presentation = "menu" }: { presentation?: "menu" }) {
  const { locale, messages } = useI18n();
  const a = messages.dashboard.actions;
  const profile = messages.dashboard.profile;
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
          <div className="notice-failed">
            <p>{profile.loadFailed}</p>
            <PillButton size="sm" variant="secondary" onClick={() => NoticeStore.load()}>
              {profile.retry}
            </PillButton>
          </div>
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
