// Proves the URL case table against Node's own URL and URLSearchParams, so the
// expectations the C++ parser is held to are the standard's and not ours.
import fs from 'node:fs';
import path from 'node:path';

const root = process.argv[2];
const table = JSON.parse(fs.readFileSync(path.join(root, 'tests/data/url_cases.json'), 'utf8'));
const fields = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash', 'origin'];
const problems = [];
const label = (c) => JSON.stringify(c.input) + (c.base !== undefined ? ' against ' + JSON.stringify(c.base) : '');

for (const c of table.urls) {
  if (typeof c === 'string') continue;
  let url = null;
  try {
    url = new URL(c.input, c.base);
  } catch {
    url = null;
  }
  if (c.failure) {
    if (url) problems.push(`${label(c)}: expected failure, Node gives ${url.href}`);
    continue;
  }
  if (!url) {
    problems.push(`${label(c)}: Node refuses it`);
    continue;
  }
  for (const f of fields) {
    if (!(f in c)) problems.push(`${label(c)}: the case lacks ${f}`);
    else if (url[f] !== c[f]) problems.push(`${label(c)}: ${f} is ${JSON.stringify(url[f])}, the table says ${JSON.stringify(c[f])}`);
  }
}

for (const c of table.forms) {
  let params;
  if (c.input !== undefined) {
    // URLSearchParams drops one leading "?", which the plain form parser keeps.
    if (c.input.startsWith('?')) problems.push(`form ${JSON.stringify(c.input)}: an input may not begin with "?"`);
    params = new URLSearchParams(c.input);
    const pairs = [...params];
    if (JSON.stringify(pairs) !== JSON.stringify(c.pairs))
      problems.push(`form ${JSON.stringify(c.input)}: pairs are ${JSON.stringify(pairs)}, the table says ${JSON.stringify(c.pairs)}`);
  } else {
    params = new URLSearchParams(c.pairs);
  }
  if (params.toString() !== c.serialized)
    problems.push(`form ${JSON.stringify(c.input ?? c.pairs)}: serialises to ${JSON.stringify(params.toString())}, the table says ${JSON.stringify(c.serialized)}`);
}

if (problems.length) {
  for (const p of problems) console.error(p);
  process.exit(1);
}
