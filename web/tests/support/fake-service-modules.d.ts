// Types of the fake service's own scrambler, which the web UI's tests compare
// with the UI's (the fake is plain JavaScript).
declare module "*/fake-service/lib/scrambler.mjs" {
  interface Parameters {
    seed: number;
    rounds: number;
    blockSize: number;
  }
  export function scramble(plain: Uint8Array, params: Parameters): Uint8Array;
  export function unscramble(data: Uint8Array, params: Parameters): Uint8Array;
}

// The account every fresh fake service has (the demo deployment's).
declare module "*/fake-service/modules/panel.mjs" {
  export const DEMO_ACCOUNT: Readonly<{ email: string; password: string }>;
}
