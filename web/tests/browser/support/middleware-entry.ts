// Bundled for the browser tests: the middleware client and its pieces, put on
// the window of a page of the export, so a test can make panel requests from
// a real page through both roads.
import { MiddlewareClient } from "@/lib/middleware/client";
import { middlewareConfig } from "@/lib/middleware/config";
import { scramble } from "@/lib/middleware/scrambler";
import { signatureHeaders } from "@/lib/middleware/signature";
import { transportFetch } from "@/lib/transport/transport";

(window as unknown as Record<string, unknown>).__MIDDLEWARE_TEST__ = { MiddlewareClient, middlewareConfig, scramble, signatureHeaders, transportFetch };
