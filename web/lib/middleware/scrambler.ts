// The block scrambler shared with the service's middleware. Request bodies go
// out scrambled, and the set-up documents and panel replies come back so.
// Everything here is a pure function of the bytes and the parameters; the
// tables are derived once per parameter set.

import type { CryptoConfig } from "./types";

/** One step of the 32-bit shift register (taps 31, 21, 1, 0). State 0 stays 0. */
export function lfsrStep(x: number): number {
  const feedback = ((x >>> 31) ^ (x >>> 21) ^ (x >>> 1) ^ x) & 1;
  return ((x << 1) | feedback) >>> 0;
}

const encoder = new TextEncoder();

/** FNV-1a, 32 bits, over the UTF-8 bytes of a text. */
export function fnv1a(text: string): number {
  let h = 0x811c9dc5;
  for (const byte of encoder.encode(text)) {
    h ^= byte;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

export interface ScramblerTables {
  keys: Uint8Array[];
  sbox: Uint8Array;
  invSbox: Uint8Array;
  permTable: Uint8Array;
  invPermTable: Uint8Array;
}

function shuffled(size: number, state: number): Uint8Array {
  const table = new Uint8Array(size);
  for (let i = 0; i < size; i++) table[i] = i;
  for (let i = size - 1; i >= 1; i--) {
    state = lfsrStep(state);
    const j = state % (i + 1);
    const t = table[i];
    table[i] = table[j];
    table[j] = t;
  }
  return table;
}

function inverse(table: Uint8Array): Uint8Array {
  const out = new Uint8Array(table.length);
  for (let i = 0; i < table.length; i++) out[table[i]] = i;
  return out;
}

/**
 * Zero rounds or a block size outside 1..256 cannot run (there would be no key
 * 0, or the loop over blocks would never advance, or a position would not fit
 * a byte); such parameters are refused instead of hanging or scrambling wrong.
 */
function checkParameters({ rounds, blockSize }: CryptoConfig): void {
  if (!Number.isInteger(rounds) || rounds < 1 || !Number.isInteger(blockSize) || blockSize < 1 || blockSize > 256) {
    throw new Error(`Invalid scrambler parameters (rounds ${rounds}, block size ${blockSize})`);
  }
}

const cache = new Map<string, ScramblerTables>();

export function scramblerTables(config: CryptoConfig): ScramblerTables {
  checkParameters(config);
  const { seed, rounds, blockSize } = config;
  const id = `${seed}/${rounds}/${blockSize}`;
  const known = cache.get(id);
  if (known) return known;
  const keys: Uint8Array[] = [];
  let h = fnv1a(String(seed));
  for (let r = 0; r < rounds; r++) {
    h = fnv1a(`${h}:${r}:${seed}`);
    const key = new Uint8Array(blockSize);
    let state = h;
    for (let i = 0; i < blockSize; i++) {
      state = lfsrStep(state);
      key[i] = state & 0xff;
    }
    keys.push(key);
  }
  const sbox = shuffled(256, fnv1a("sbox:" + seed));
  const permTable = shuffled(blockSize, fnv1a("perm:" + fnv1a("perm:" + seed)));
  const tables = { keys, sbox, invSbox: inverse(sbox), permTable, invPermTable: inverse(permTable) };
  if (cache.size > 16) cache.clear();
  cache.set(id, tables);
  return tables;
}

function xorKey(block: Uint8Array, key: Uint8Array): void {
  const n = Math.min(block.length, key.length);
  for (let i = 0; i < n; i++) block[i] ^= key[i];
}

function substitute(block: Uint8Array, table: Uint8Array): void {
  for (let i = 0; i < block.length; i++) block[i] = table[block[i]];
}

function permute(block: Uint8Array, table: Uint8Array, scratch: Uint8Array): void {
  for (let i = 0; i < block.length; i++) scratch[i] = block[table[i]];
  block.set(scratch);
}

/** Frames the plain bytes (4-byte little-endian length, data, zero padding) and scrambles every block. */
export function scramble(plain: Uint8Array, config: CryptoConfig): Uint8Array {
  const t = scramblerTables(config);
  const size = config.blockSize;
  const framed = 4 + plain.length;
  const out = new Uint8Array(Math.ceil(framed / size) * size);
  new DataView(out.buffer).setUint32(0, plain.length, true);
  out.set(plain, 4);
  const scratch = new Uint8Array(size);
  for (let at = 0; at < out.length; at += size) {
    const block = out.subarray(at, at + size);
    for (let r = 0; r < config.rounds; r++) {
      xorKey(block, t.keys[r]);
      substitute(block, t.sbox);
      permute(block, t.permTable, scratch);
    }
    xorKey(block, t.keys[0]);
  }
  return out;
}

/** Reverses `scramble`; a trailing partial block is read as zero-padded. */
export function unscramble(data: Uint8Array, config: CryptoConfig): Uint8Array {
  if (data.length === 0) return new Uint8Array(0);
  const t = scramblerTables(config);
  const size = config.blockSize;
  const out = new Uint8Array(Math.ceil(data.length / size) * size);
  out.set(data);
  const scratch = new Uint8Array(size);
  for (let at = 0; at < out.length; at += size) {
    const block = out.subarray(at, at + size);
    xorKey(block, t.keys[0]);
    for (let r = config.rounds - 1; r >= 0; r--) {
      permute(block, t.invPermTable, scratch);
      substitute(block, t.invSbox);
      xorKey(block, t.keys[r]);
    }
  }
  if (out.length < 4) return out;
  const length = new DataView(out.buffer).getUint32(0, true);
  return out.slice(4, 4 + Math.min(length, out.length - 4));
}
