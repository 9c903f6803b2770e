// The middleware's block scrambler, as the service side keeps it. Written on
// its own (never shared with the web UI), so a mistake on either side shows.

export function step(x) {
  const bit = ((x >>> 31) ^ (x >>> 21) ^ (x >>> 1) ^ x) & 1;
  return ((x << 1) | bit) >>> 0;
}

export function fnv(text) {
  let h = 0x811c9dc5;
  for (const b of Buffer.from(text, "utf8")) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h;
}

function shuffle(n, state) {
  const t = Array.from({ length: n }, (_, i) => i);
  for (let i = n - 1; i > 0; i--) {
    state = step(state);
    const j = state % (i + 1);
    [t[i], t[j]] = [t[j], t[i]];
  }
  return t;
}

const invert = (t) => {
  const inv = new Array(t.length);
  t.forEach((v, i) => (inv[v] = i));
  return inv;
};

const tablesBySet = new Map();

export function tables({ seed, rounds, blockSize }) {
  if (!(Number.isInteger(rounds) && rounds >= 1 && Number.isInteger(blockSize) && blockSize >= 1 && blockSize <= 256)) {
    throw new Error(`bad scrambler parameters: rounds ${rounds}, block size ${blockSize}`);
  }
  const id = `${seed}|${rounds}|${blockSize}`;
  if (tablesBySet.has(id)) return tablesBySet.get(id);
  const keys = [];
  let h = fnv(`${seed}`);
  for (let r = 0; r < rounds; r++) {
    h = fnv(`${h}:${r}:${seed}`);
    let s = h;
    const key = Buffer.alloc(blockSize);
    for (let i = 0; i < blockSize; i++) key[i] = (s = step(s)) & 255;
    keys.push(key);
  }
  const sbox = shuffle(256, fnv(`sbox:${seed}`));
  const perm = shuffle(blockSize, fnv(`perm:${fnv(`perm:${seed}`)}`));
  const t = { keys, sbox, inv: invert(sbox), perm, invPerm: invert(perm) };
  tablesBySet.set(id, t);
  return t;
}

function round(block, key, box, order) {
  if (key) for (let i = 0; i < Math.min(block.length, key.length); i++) block[i] ^= key[i];
  const moved = Buffer.alloc(block.length);
  for (let i = 0; i < block.length; i++) moved[i] = box[block[order[i]]];
  moved.copy(block);
}

export function scramble(plain, params) {
  const t = tables(params);
  const B = params.blockSize;
  const frame = Buffer.alloc(Math.ceil((plain.length + 4) / B) * B);
  frame.writeUInt32LE(plain.length, 0);
  Buffer.from(plain).copy(frame, 4);
  for (let at = 0; at < frame.length; at += B) {
    const block = frame.subarray(at, at + B);
    // Substitution then permutation: the moved byte i is box[old[perm[i]]],
    // the same as substituting every byte first and then permuting.
    for (let r = 0; r < params.rounds; r++) round(block, t.keys[r], t.sbox, t.perm);
    for (let i = 0; i < B; i++) block[i] ^= t.keys[0][i];
  }
  return frame;
}

export function unscramble(data, params) {
  if (data.length === 0) return Buffer.alloc(0);
  const t = tables(params);
  const B = params.blockSize;
  const out = Buffer.alloc(Math.ceil(data.length / B) * B);
  Buffer.from(data).copy(out);
  for (let at = 0; at < out.length; at += B) {
    const block = out.subarray(at, at + B);
    for (let i = 0; i < B; i++) block[i] ^= t.keys[0][i];
    for (let r = params.rounds - 1; r >= 0; r--) {
      const moved = Buffer.alloc(B);
      for (let i = 0; i < B; i++) moved[i] = t.inv[block[t.invPerm[i]]];
      for (let i = 0; i < B; i++) block[i] = moved[i] ^ t.keys[r][i];
    }
  }
  if (out.length < 4) return out;
  const length = out.readUInt32LE(0);
  return out.subarray(4, 4 + Math.min(length, out.length - 4));
}
