// Every request for the service's middleware goes through `transportFetch`.
// Inside the desktop shell the page never reaches the network itself: the
// request is handed to the back end's `api_transport` command, which relays
// it (directly or through its worker core) and hands the reply back. In a
// plain browser it is an ordinary fetch.

import { desktopUserAgent, inDesktopShell, invokeCommand } from "@/lib/native-bridge";
import { BackendCommands } from "@/lib/stored-keys";
import type { RelayFetchArgs, RelayReply, TransportRequest, TransportStatus } from "./types";

export type { RelayFetchArgs, RelayReply, TransportRequest, TransportStatus } from "./types";

export const TransportCodes = {
  originInvalid: "API_PROXY_ORIGIN_INVALID",
  requestInvalid: "API_PROXY_REQUEST_INVALID",
} as const;

export function usesNativeTransport(): boolean {
  return inDesktopShell() && desktopUserAgent();
}

/** The error a cancelled or superseded request fails with. */
export function abortError(): DOMException {
  return new DOMException("Aborted", "AbortError");
}

/** The back end's refusal as the text it gave (the shell may wrap it in an Error). */
function refusalText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

async function transportCommand<T>(op: string, args: unknown): Promise<T> {
  try {
    return await invokeCommand<T>(BackendCommands.apiTransport, { op, args: args ?? null });
  } catch (error) {
    throw refusalText(error);
  }
}

/** Sends one `api_transport` operation and gives its reply; a refusal fails with the back end's text. */
export function transportOp<T = unknown>(op: string, args?: unknown): Promise<T> {
  return transportCommand<T>(op, args ?? null);
}

/** Tells the back end which deployment the following requests are for (desktop shell only). */
export async function configureTransport(origin: string, mapToken: string, force = false): Promise<void> {
  if (!usesNativeTransport()) return;
  await transportCommand<TransportStatus>("configure", { origin, map_token: mapToken, force });
}

function plainFetch(url: string, request: TransportRequest): Promise<Response> {
  return fetch(url, request as RequestInit);
}

function relayHeaders(headers: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  // Headers lower-cases the names and joins repeated ones with ", ".
  new Headers(headers).forEach((value, name) => {
    out[name] = value;
  });
  return out;
}

function relayBody(body: TransportRequest["body"]): number[] | null {
  if (body === undefined || body === null) return null;
  if (typeof body === "string") return Array.from(new TextEncoder().encode(body));
  if (body instanceof ArrayBuffer) return Array.from(new Uint8Array(body));
  if (ArrayBuffer.isView(body)) return Array.from(new Uint8Array(body.buffer, body.byteOffset, body.byteLength));
  throw TransportCodes.requestInvalid;
}

const bodilessStatuses = new Set([101, 204, 205, 304]);

/** A response object for a relayed reply; statuses outside what `Response` accepts are carried over by hand. */
export function relayResponse(reply: RelayReply): Response {
  const headers = new Headers();
  for (const [name, value] of Object.entries(reply.headers ?? {})) {
    try {
      headers.append(name, String(value));
    } catch {
      // A header the platform cannot hold is left out rather than failing the reply.
    }
  }
  const body = bodilessStatuses.has(reply.status) ? null : new Uint8Array(reply.body ?? []);
  if (reply.status >= 200 && reply.status <= 599) return new Response(body, { status: reply.status, headers });
  const response = new Response(null, { status: 200, headers });
  Object.defineProperties(response, { status: { value: reply.status }, ok: { value: false }, statusText: { value: "" } });
  return response;
}

/** A fetch for the middleware origin: relayed by the back end inside the desktop shell. */
export async function transportFetch(url: string, request: TransportRequest, origin: string, mapToken: string): Promise<Response> {
  const signal = request.signal ?? undefined;
  if (signal?.aborted) throw abortError();
  if (!usesNativeTransport()) return plainFetch(url, request);

  const trimmed = origin.endsWith("/") ? origin.slice(0, -1) : origin;
  if (!url.startsWith(trimmed + "/")) throw TransportCodes.originInvalid;

  if (navigator.userAgent.includes("Android")) {
    const status = await transportOp<TransportStatus>("status");
    if (signal?.aborted) throw abortError();
    if (status && status.enabled === false) return plainFetch(url, request);
  }

  // The back end must hold this request's origin and token; a failure shows
  // in the fetch that follows, with the back end's own error.
  await configureTransport(origin, mapToken).catch(() => undefined);

  const headers = relayHeaders(request.headers);
  const body = relayBody(request.body);
  if (signal?.aborted) throw abortError();

  const args: RelayFetchArgs = {
    origin,
    map_token: mapToken,
    path: url.slice(trimmed.length),
    method: request.method ?? "GET",
    headers,
    body,
  };
  const reply = await transportOp<RelayReply>("fetch", args);
  if (signal?.aborted) throw abortError();
  return relayResponse(reply);
}
