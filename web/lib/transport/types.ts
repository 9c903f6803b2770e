// Records of the relay through the back end's `api_transport` command.

/** A request as the callers of `transportFetch` give it. */
export interface TransportRequest {
  method?: string;
  headers?: HeadersInit;
  body?: string | ArrayBuffer | ArrayBufferView | null | FormData | Blob | URLSearchParams | ReadableStream;
  signal?: AbortSignal | null;
  cache?: RequestCache;
  credentials?: RequestCredentials;
  redirect?: RequestRedirect;
  referrerPolicy?: ReferrerPolicy;
}

/** Arguments of the "fetch" operation, in the order the back end reads them. */
export interface RelayFetchArgs {
  origin: string;
  map_token: string;
  path: string;
  method: string;
  headers: Record<string, string>;
  body: number[] | null;
}

export interface RelayConfigureArgs {
  origin: string;
  map_token: string;
  force: boolean;
}

/** The reply of "fetch": every HTTP status is a reply. */
export interface RelayReply {
  status: number;
  headers: Record<string, string>;
  body: number[];
}

/** What "configure", "status" and "enable" answer. */
export interface TransportStatus {
  revision: number | null;
  cached: boolean;
  enabled: boolean;
  configured: boolean;
  active: boolean;
  available: boolean;
  bypassed: boolean;
}
