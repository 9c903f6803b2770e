// The fake service's own promises to the tests that lean on it: a taken port
// is a plain failure, it ends with its parent, forced failures and the control
// API answer as written, and set-up documents need the map token.
import { spawn } from 'node:child_process';
import path from 'node:path';

const root = process.argv[2];
const server = path.join(root, 'tools/fake-service/server.mjs');
const problems = [];
const check = (name, ok, detail) => { if (!ok) problems.push(`${name}: ${JSON.stringify(detail)}`); };

function start(args) {
  const child = spawn(process.execPath, [server, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((done) => {
    let out = '';
    let err = '';
    child.stdout.on('data', (c) => { out += c; if (out.includes('\n')) done({ child, origin: JSON.parse(out).origin }); });
    child.stderr.on('data', (c) => { err += c; });
    child.once('exit', (code) => done({ child, code, err }));
  });
}

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
async function until(probe) {
  for (let i = 0; i < 100 && !probe(); i++) await new Promise((r) => setTimeout(r, 100));
  return probe();
}

const first = await start(['--map-token', 'tok', '--seed', '9']);
const { origin } = first;
const port = new URL(origin).port;

const taken = await start(['--port', port]);
check('a taken port fails plainly', taken.code === 1 && taken.err.trim() === `fake-service: port ${port} on 127.0.0.1 is taken`, taken.err);
const bad = await start(['--rounds', 'x']);
check('a bad option fails plainly', bad.code === 2 && bad.err.includes('rounds must be a whole number'), bad.err);
const family = await start(['--family', 'other']);
check('an unknown panel family fails plainly', family.code === 2 && family.err.trim() === 'fake-service: unknown panel family "other"', family.err);
const halfTls = await start(['--tls-cert', 'x.pem']);
check('a certificate without its key fails plainly', halfTls.code === 2 && halfTls.err.includes('--tls-cert and --tls-key go together'), halfTls.err);

const control = (method, p, body) => fetch(`${origin}/__fake/${p}`, { method, body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body) });
const cases = [
  ['an unknown control', () => control('POST', 'nothing'), 404],
  ['a control body that is not JSON', () => control('POST', 'middleware/config', '{'), 400],
  ['a family the panel does not have', () => control('POST', 'panel/family', { family: 'other' }), 400],
  ['the family through the configuration', () => control('POST', 'middleware/config', { boardType: 'ppanel' }), 400],
  ['set-up documents without the token', () => fetch(`${origin}/_proxy/config`), 403],
  ['the transport policy with a wrong token', () => fetch(`${origin}/_proxy/app-transport`, { headers: { 'x-map-token': 'no' } }), 403],
  ['an unsigned panel request', () => fetch(`${origin}/m/a7/profile`), 403],
];
for (const [name, send, status] of cases) {
  const res = await send();
  check(name, res.status === status, [res.status, await res.text()]);
}

const policy = await fetch(`${origin}/_proxy/app-transport`, { headers: { 'x-map-token': 'tok' } });
check('the transport policy is a direct one', policy.status === 200 && JSON.stringify(await policy.json()) === '{"enabled":false,"revision":1}', policy.status);

await control('POST', 'fail', { path: '/_proxy/config', status: 502, body: 'down', times: 1 });
const failed = await fetch(`${origin}/_proxy/config`, { headers: { 'x-map-token': 'tok' } });
const after = await fetch(`${origin}/_proxy/config`, { headers: { 'x-map-token': 'tok' } });
check('a forced failure answers its number of times', failed.status === 502 && (await failed.text()) === 'down' && after.status === 200,
  [failed.status, after.status]);
const preflight = await fetch(`${origin}/m/a7/profile`, { method: 'OPTIONS', headers: { origin: 'http://127.0.0.1:1', 'access-control-request-method': 'POST', 'access-control-request-headers': 'x-signature,content-type' } });
check('a preflight is allowed for the asking origin with credentials', preflight.status === 204 &&
  preflight.headers.get('access-control-allow-origin') === 'http://127.0.0.1:1' && preflight.headers.get('access-control-allow-credentials') === 'true' &&
  preflight.headers.get('access-control-allow-headers') === 'x-signature,content-type', [...preflight.headers]);
const journal = await (await control('GET', 'journal')).json();
check('the journal holds what arrived and no control call', journal.length === 7 && journal.every((e) => !e.path.startsWith('/__fake/')),
  journal.map((e) => e.target));
first.child.kill('SIGTERM');

// A parent that ends takes the service with it.
const parent = spawn(process.execPath, ['-e', `
  const c = require('node:child_process').spawn(process.execPath, [${JSON.stringify(server)}], { stdio: ['ignore', 'pipe', 'inherit'] });
  c.stdout.once('data', () => { console.log(c.pid); process.exit(0); });`], { stdio: ['ignore', 'pipe', 'inherit'] });
let pid = 0;
parent.stdout.on('data', (c) => { pid = Number(String(c).trim()); });
await new Promise((r) => parent.once('exit', r));
check('the service ends with its parent', pid > 0 && (await until(() => !alive(pid))), pid);
if (pid > 0 && alive(pid)) process.kill(pid, 'SIGKILL');

if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log('fake service: every check passed');
