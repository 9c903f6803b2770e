"use client";

import { useRouter, useSearchParams } from "next/navigation";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { LoadFailure } from "@/components/account/load-failure";
import { SignedIn } from "@/components/account/signed-in";
import { Badge, Dialog, Menu, MenuRadioGroup, MenuRadioItem, PageIllustration, PageSwitcher, PillButton, TextArea, TextField } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { isPPanel } from "@/lib/panel/client";
import { closeTicket, createTicket, getTicketDetail, listTickets, replyTicket, type Ticket, type TicketMessage } from "@/lib/panel/tickets";
import { useReducedMotionPreference } from "@/lib/theme/reduced-motion";
import { filterTickets, isTicketClosed, levelTone, pendingTickets, ticketIdFromQuery, ticketListStatus, ticketPage, ticketPageSize } from "./ticket-rules";
import "./tickets.css";

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => (typeof window === "undefined" ? 1280 : window.innerWidth));
  useEffect(() => {
    const on = () => setWidth(window.innerWidth);
    on();
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return width;
}

const when = (seconds: number | undefined) => (seconds ? new Date(seconds * 1000).toLocaleString() : "");

export function TicketsPage() {
  const params = useSearchParams();
  const { messages } = useI18n();
  const raw = params.get("id");
  return (
    <SignedIn className="tk-page" testId="tickets-page" title={messages.dashboard.tickets.title}>
      {raw !== null ? <TicketDetail key={raw} id={ticketIdFromQuery(raw)} /> : <TicketList />}
    </SignedIn>
  );
}

function TicketList() {
  const { locale, messages } = useI18n();
  const t = messages.dashboard.tickets;
  const router = useRouter();
  const width = useWindowWidth();
  const size = ticketPageSize(width);
  const [tickets, setTickets] = useState<Ticket[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [level, setLevel] = useState<number | null>(null);
  const [chosen, setChosen] = useState(1);
  const [creating, setCreating] = useState(false);
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    try {
      const answer = await listTickets();
      if (mine !== generation.current) return;
      setTickets(Array.isArray(answer.data) ? answer.data : []);
      setFailure(null);
    } catch (error) {
      if (mine !== generation.current) return;
      setFailure(ErrorTextMapper(error, locale) || ConnectionTexts[locale].loadFailed);
    }
  }, [locale]);

  useEffect(() => {
    void load();
    return () => {
      generation.current++;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => setChosen(1), [search, level, size]);

  const header = (
    <header className="tk-header">
      <div>
        <h1>{t.title}</h1>
        <p>{t.description}</p>
      </div>
      {tickets !== null && pendingTickets(tickets) > 0 && (
        <Badge tone="warning" className="tk-pending" data-testid="tickets-pending">
          {t.pendingCount.replace("{count}", String(pendingTickets(tickets)))}
        </Badge>
      )}
      {tickets !== null && tickets.length > 0 && <PillButton onClick={() => setCreating(true)}>{t.createTicket}</PillButton>}
    </header>
  );

  let body;
  if (tickets === null && failure !== null) {
    body = (
      <LoadFailure
        className="tk-panel tk-panel--error"
        testId="tickets-failed"
        title={messages.dashboard.profile.loadFailed}
        message={failure}
        retry={messages.dashboard.profile.retry}
        onRetry={() => void load()}
      />
    );
  } else if (tickets === null) {
    body = (
      <div className="tk-grid" aria-busy="true" aria-label={t.loading} data-testid="tickets-loading">
        {Array.from({ length: 6 }, (_, i) => (
          <span key={i} className="tk-placeholder" />
        ))}
      </div>
    );
  } else if (tickets.length === 0) {
    body = (
      <div className="tk-panel" data-testid="tickets-empty">
        <PageIllustration kind="tickets" size={64} />
        <h2>{t.emptyTitle}</h2>
        <p>{t.emptyDescription}</p>
        <PillButton onClick={() => setCreating(true)}>{t.createTicket}</PillButton>
      </div>
    );
  } else {
    const filtered = filterTickets(tickets, search, level);
    const shown = ticketPage(filtered, chosen, size);
    const levels = t.levelLabels as readonly string[];
    const ppanel = isPPanel();
    body = (
      <>
        <div className="tk-toolbar">
          <TextField className="tk-search" type="search" value={search} placeholder={t.searchPlaceholder} aria-label={t.searchPlaceholder} onChange={(e) => setSearch(e.target.value)} />
          <Menu trigger={<button type="button" className="tk-filter">{level === null ? t.statusFilter : levels[level]}</button>}>
            <MenuRadioGroup value={level === null ? "all" : String(level)} onValueChange={(v) => setLevel(v === "all" ? null : Number(v))}>
              <MenuRadioItem value="all">{t.statusFilter}</MenuRadioItem>
              {levels.map((label, i) => (
                <MenuRadioItem key={i} value={String(i)}>
                  {label}
                </MenuRadioItem>
              ))}
            </MenuRadioGroup>
          </Menu>
        </div>
        {filtered.length === 0 ? (
          <p className="tk-panel" data-testid="tickets-no-match">
            {t.noMatchingTickets}
          </p>
        ) : (
          <div className="tk-grid" data-testid="tickets-grid">
            {shown.items.map((ticket) => {
              const pill = ticketListStatus(ticket, ppanel);
              return (
                <button key={String(ticket.id)} type="button" className="tk-card" data-ticket={String(ticket.id)} onClick={() => router.push("/dashboard/tickets/?id=" + ticket.id)}>
                  <span className="tk-card-subject">{ticket.subject}</span>
                  <span className="tk-card-date">{when(ticket.updated_at || ticket.created_at)}</span>
                  <span className="tk-card-pills">
                    <Badge tone={pill === "closed" ? "danger" : pill === "awaiting" ? "warning" : "neutral"} data-status={pill}>
                      {pill === "closed" ? t.statusLabels[1] : pill === "awaiting" ? t.statusReplied : t.statusLabels[0]}
                    </Badge>
                    <Badge tone={levelTone(ticket.level)}>{levels[ticket.level ?? 0] ?? levels[0]}</Badge>
                  </span>
                </button>
              );
            })}
          </div>
        )}
        {shown.last > 1 && (
          <div className="tk-pager">
            <span data-testid="tickets-range">
              {t.pagination.replace("{total}", String(filtered.length)).replace("{start}", String(shown.start)).replace("{end}", String(shown.end))}
            </span>
            <PageSwitcher page={shown.page} lastPage={shown.last} total={filtered.length} pageSize={size} onPageChange={setChosen} />
          </div>
        )}
      </>
    );
  }

  return (
    <main className="tk-page" data-testid="tickets-page">
      {header}
      {body}
      <CreateTicketDialog open={creating} onOpenChange={setCreating} onCreated={() => void load()} />
    </main>
  );
}

function CreateTicketDialog({ open, onOpenChange, onCreated }: { open: boolean; onOpenChange: (open: boolean) => void; onCreated: () => void }) {
  const { locale, messages } = useI18n();
  const t = messages.dashboard.tickets;
  const c = t.create;
  const [subject, setSubject] = useState("");
  const [message, setMessage] = useState("");
  const [level, setLevel] = useState(0);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const created = useRef(false);

  // The fields empty only once the dialog has closed, so its closing never shows them blank.
  useEffect(() => {
    if (open) return;
    const timer = window.setTimeout(() => {
      setSubject("");
      setMessage("");
      setLevel(0);
      setError("");
      if (created.current) {
        created.current = false;
        onCreated();
      }
    }, 200);
    return () => window.clearTimeout(timer);
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  const submit = async () => {
    if (busy) return;
    if (!subject.trim()) return setError(c.subjectRequired);
    if (!message.trim()) return setError(c.messageRequired);
    setError("");
    setBusy(true);
    try {
      await createTicket({ subject: subject.trim(), message: message.trim(), level });
      created.current = true;
      onOpenChange(false);
      toast.success(c.success, { description: c.successDesc });
    } catch (e) {
      setError(ErrorTextMapper(e, locale) || c.failed);
    } finally {
      setBusy(false);
    }
  };

  const levels = t.levelLabels as readonly string[];
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => !busy && onOpenChange(next)}
      locked={busy}
      title={c.title}
      description={c.description}
      footer={
        <>
          <PillButton variant="secondary" disabled={busy} onClick={() => onOpenChange(false)}>
            {messages.dashboard.profile.cancel}
          </PillButton>
          <PillButton disabled={busy} onClick={() => void submit()} data-testid="ticket-submit">
            {busy ? c.submitting : c.submit}
          </PillButton>
        </>
      }
    >
      <div className="tk-form">
        <TextField value={subject} placeholder={c.subjectPlaceholder} aria-label={c.subjectPlaceholder} onChange={(e) => setSubject(e.target.value)} disabled={busy} />
        <div className="tk-levels" role="group" aria-label={c.levelLabel}>
          {levels.map((label, i) => (
            <button key={i} type="button" className={cx("tk-level", level === i && "tk-level--on")} aria-pressed={level === i} disabled={busy} onClick={() => setLevel(i)}>
              {label}
            </button>
          ))}
        </div>
        <TextArea rows={5} value={message} placeholder={c.messagePlaceholder} aria-label={c.messageLabel} onChange={(e) => setMessage(e.target.value)} disabled={busy} />
        {error && (
          <p className="tk-error" role="alert" data-testid="ticket-create-error">
            {error}
          </p>
        )}
      </div>
    </Dialog>
  );
}

type DetailState = { kind: "loading" } | { kind: "missing" } | { kind: "failed"; message: string } | { kind: "ready"; ticket: Ticket };

function TicketDetail({ id }: { id: number | null }) {
  const { locale, messages } = useI18n();
  const t = messages.dashboard.tickets;
  const d = t.detail;
  const router = useRouter();
  const [state, setState] = useState<DetailState>(id === null ? { kind: "missing" } : { kind: "loading" });
  const [reply, setReply] = useState("");
  const [closing, setClosing] = useState(false);
  const [confirm, setConfirm] = useState(false);
  const [sent, setSent] = useState<{ key: number; text: string; scroll: number } | null>(null);
  const replyInput = useRef<HTMLInputElement>(null);
  const reduced = useReducedMotionPreference();
  const sending = useRef(false);
  const shown = useRef(false);
  const generation = useRef(0);
  const end = useRef<HTMLDivElement>(null);

  const load = useCallback(
    async (silent: boolean) => {
      if (id === null) return;
      const mine = ++generation.current;
      if (!silent) setState({ kind: "loading" });
      try {
        const answer = await getTicketDetail(id);
        if (mine !== generation.current) return;
        if (answer.data) {
          shown.current = true;
          setState({ kind: "ready", ticket: answer.data });
        } else if (!silent || !shown.current) setState({ kind: "missing" });
      } catch (error) {
        if (mine !== generation.current) return;
        // A silent reload that fails keeps the ticket on screen.
        if (!silent || !shown.current) setState({ kind: "failed", message: ErrorTextMapper(error, locale) });
      }
    },
    [id, locale],
  );

  useEffect(() => {
    if (id === null) return;
    void load(false);
    const timer = window.setInterval(() => void load(true), 10_000);
    const visible = () => document.visibilityState === "visible" && void load(true);
    document.addEventListener("visibilitychange", visible);
    return () => {
      generation.current++;
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", visible);
    };
  }, [id]); // eslint-disable-line react-hooks/exhaustive-deps

  const list = state.kind === "ready" ? (state.ticket.message ?? []) : [];
  const lastKey = list.length ? String(list[list.length - 1].id) + ":" + list.length : "";
  useEffect(() => {
    if (lastKey) end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [lastKey]);

  const back = (
    <PillButton variant="secondary" size="sm" onClick={() => router.back()}>
      {d.back}
    </PillButton>
  );

  if (state.kind === "missing") {
    return (
      <main className="tk-page" data-testid="ticket-detail">
        {back}
        <div className="tk-panel" data-testid="ticket-not-found">
          <h2>{d.notFound}</h2>
          <p>{d.notFoundDesc}</p>
        </div>
      </main>
    );
  }
  if (state.kind === "failed") {
    return (
      <main className="tk-page" data-testid="ticket-detail">
        {back}
        <LoadFailure className="tk-panel tk-panel--error" testId="ticket-failed" title={d.loadFailed} message={state.message} retry={d.retry} onRetry={() => void load(false)} />
      </main>
    );
  }
  if (state.kind === "loading") {
    return (
      <main className="tk-page" data-testid="ticket-detail">
        {back}
        <div className="tk-thread" aria-busy="true">
          <span className="tk-placeholder tk-placeholder--left" />
          <span className="tk-placeholder tk-placeholder--right" />
        </div>
      </main>
    );
  }

  const ticket = state.ticket;
  const closed = isTicketClosed(ticket, isPPanel());
  const levels = t.levelLabels as readonly string[];

  const send = async () => {
    const text = reply;
    if (sending.current || !text.trim()) return;
    sending.current = true;
    setReply("");
    if (!reduced) setSent({ key: Date.now(), text, scroll: replyInput.current?.scrollLeft ?? 0 });
    try {
      const answer = await replyTicket({ id: ticket.id, message: text });
      if (!answer?.message) {
        const now = Date.now();
        const mine: TicketMessage = { id: now, ticket_id: ticket.id, user_id: 0, is_me: true, message: text, created_at: Math.floor(now / 1000), updated_at: Math.floor(now / 1000) };
        setState((s) => (s.kind === "ready" ? { kind: "ready", ticket: { ...s.ticket, message: [...(s.ticket.message ?? []), mine] } } : s));
        await load(true);
      }
    } catch {
      // The panel client has shown its toast.
    } finally {
      sending.current = false;
    }
  };

  const close = async () => {
    if (closing) return;
    setClosing(true);
    try {
      await closeTicket({ id: ticket.id });
      setConfirm(false);
      await load(true);
    } catch {
      // The panel client has shown its toast; the view stays as it is.
    } finally {
      setClosing(false);
    }
  };

  return (
    <main className="tk-page" data-testid="ticket-detail">
      <header className="tk-detail-head">
        {back}
        <div className="tk-detail-title">
          <h1>{ticket.subject}</h1>
          <p>{d.description}</p>
        </div>
        <span className="tk-card-pills">
          <Badge tone={closed ? "neutral" : "success"} data-testid="ticket-status">
            {closed ? d.closed : t.statusLabels[0]}
          </Badge>
          <Badge tone={levelTone(ticket.level)}>{levels[ticket.level ?? 0] ?? levels[0]}</Badge>
        </span>
        {!closed && (
          <PillButton variant="secondary" size="sm" busy={closing} onClick={() => setConfirm(true)} data-testid="ticket-close">
            {closing ? d.closing : d.closeTicket}
          </PillButton>
        )}
      </header>
      <div className="tk-thread" data-testid="ticket-thread">
        {list.length === 0 && <p className="tk-muted">{d.noMessages}</p>}
        {list.map((m) => (
          <div key={String(m.id)} className={cx("tk-bubble", m.is_me ? "tk-bubble--me" : "tk-bubble--support")} data-me={m.is_me ? "1" : "0"}>
            <span className="tk-bubble-who">
              {m.is_me ? d.me : d.support} · {when(m.created_at)}
            </span>
            <span className="tk-bubble-text">{m.message}</span>
          </div>
        ))}
        <div ref={end} />
      </div>
      {closed ? (
        <p className="tk-muted" data-testid="ticket-closed-note">
          {d.ticketClosed}
        </p>
      ) : (
        <form
          className="tk-reply"
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <div className={cx("tk-reply-input", sent && "tk-reply-input--sent")}>
            <TextField ref={replyInput} value={reply} placeholder={d.replyPlaceholder} aria-label={d.replyPlaceholder} onChange={(e) => setReply(e.target.value)} data-testid="ticket-reply" />
            {sent && <DissolvingText key={sent.key} text={sent.text} scroll={sent.scroll} onDone={() => setSent(null)} />}
          </div>
          <PillButton type="submit" disabled={!reply.trim()}>
            {d.send}
          </PillButton>
        </form>
      )}
      <Dialog
        open={confirm}
        onOpenChange={(next) => !closing && setConfirm(next)}
        locked={closing}
        title={d.closeConfirm}
        description={d.closeConfirmDesc}
        footer={
          <>
            <PillButton variant="secondary" disabled={closing} onClick={() => setConfirm(false)}>
              {messages.dashboard.profile.cancel}
            </PillButton>
            <PillButton variant="danger" busy={closing} onClick={() => void close()} data-testid="ticket-close-confirm">
              {d.closeTicket}
            </PillButton>
          </>
        }
      />
    </main>
  );
}

// How long the sent text takes to dissolve: the letters in view start one
// after another, DISSOLVE_STAGGER_MS apart (at most DISSOLVE_LETTERS of them
// apart), and each fades for DISSOLVE_FADE_MS.
const DISSOLVE_LETTERS = 40;
const DISSOLVE_STAGGER_MS = 12;
const DISSOLVE_FADE_MS = 480;
const DISSOLVE_MS = DISSOLVE_LETTERS * DISSOLVE_STAGGER_MS + DISSOLVE_FADE_MS;

/**
 * The text just sent, laid over the emptied input where it was typed (shifted
 * as the input had scrolled it), its letters drifting apart and fading one
 * after another from the first one in view.
 */
function DissolvingText({ text, scroll, onDone }: { text: string; scroll: number; onDone: () => void }) {
  const line = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const timer = window.setTimeout(onDone, DISSOLVE_MS);
    return () => window.clearTimeout(timer);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  // Before the first paint: only the letters in view get a turn, counted from the left edge of the view.
  useLayoutEffect(() => {
    const el = line.current;
    if (!el) return;
    const width = el.parentElement?.clientWidth ?? 0;
    let turn = 0;
    for (const letter of el.children as HTMLCollectionOf<HTMLElement>) {
      const left = letter.offsetLeft - scroll;
      if (left + letter.offsetWidth <= 0 || left >= width) continue;
      letter.style.animationDuration = DISSOLVE_FADE_MS + "ms";
      letter.style.animationDelay = Math.min(turn++, DISSOLVE_LETTERS) * DISSOLVE_STAGGER_MS + "ms";
      letter.classList.add("tk-dissolve");
    }
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <span className="tk-reply-ghost" aria-hidden="true" data-testid="ticket-reply-ghost">
      <span ref={line} className="tk-reply-ghost-line" style={scroll ? { transform: `translateX(${-scroll}px)` } : undefined}>
        {[...text].map((letter, i) => (
          <span key={i} style={{ ["--tk-drift" as string]: ((i * 7) % 11) - 5 + "px" }}>
            {letter}
          </span>
        ))}
      </span>
    </span>
  );
}
