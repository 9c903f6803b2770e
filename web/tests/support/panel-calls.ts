// Panel calls of unit tests: the middleware client replaced by a recorder
// whose answers the test sets, the family chosen per test, toasts muted.
import { afterEach, beforeEach, vi } from "vitest";
import { toast } from "sonner";
import { middlewareClient } from "@/lib/middleware/client";

export type Sent = { path: string; options: Record<string, any> };

export function recordPanelCalls() {
  const calls = {
    board: "",
    sent: [] as Sent[],
    answer: (() => ({})) as (path: string, options: Record<string, any>) => unknown,
  };
  beforeEach(() => {
    calls.board = "";
    calls.sent = [];
    vi.spyOn(middlewareClient, "init").mockResolvedValue(undefined);
    vi.spyOn(middlewareClient, "getBoardType").mockImplementation(() => calls.board);
    vi.spyOn(middlewareClient, "request").mockImplementation(async (path: string, options: any = {}) => {
      calls.sent.push({ path, options });
      return calls.answer(path, options) as never;
    });
    vi.spyOn(toast, "error").mockImplementation(() => 0);
    vi.spyOn(toast, "info").mockImplementation(() => 0);
  });
  afterEach(() => {
    calls.answer = () => ({});
  });
  return calls;
}
