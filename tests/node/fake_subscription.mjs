// The fake service's subscriptions over its TLS listener: the panel of either
// family hands out an https address on that listener, which serves the
// account's document for its token and nothing for another, while the plain
// origin serves no subscription; the journal keeps no token.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';

const root = process.argv[2];
const load = (p) => import(path.join(root, 'tools/fake-service', p));
const { createService, listen, listenSecure } = await load('lib/service.mjs');
const { subscription, subscriptionDocument } = await load('modules/subscription.mjs');
const { middleware } = await load('modules/middleware.mjs');
const { panel } = await load('modules/panel.mjs');

const problems = [];
const check = (name, ok, detail) => { if (!ok) problems.push(`${name}: ${JSON.stringify(detail)}`); };

const dir = mkdtempSync(path.join(tmpdir(), 'fake-subscription-'));
writeFileSync(path.join(dir, 'ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n');
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
  '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', 'key.pem', '-out', 'cert.pem'], { cwd: dir, stdio: 'ignore' });
const cert = readFileSync(path.join(dir, 'cert.pem'));
const key = readFileSync(path.join(dir, 'key.pem'));

// The order of server.mjs: subscriptions ahead of the middleware's gateway.
const service = createService({ port: 0, mapToken: 't', seed: 1, rounds: 8, blockSize: 256 }).use(subscription).use(middleware).use(panel);
const origin = await listen(service, 0);
const plainPath = `${origin}/api/subscribe`;
const before = await fetch(`${plainPath}?token=x`);
check('without a TLS listener the plain origin serves the path', before.status === 403, before.status);
const secure = await listenSecure(service, { cert, key });
check('the TLS listener has an https origin on loopback', /^https:\/\/127\.0\.0\.1:\d+$/.test(secure), secure);

const get = (url) => new Promise((done, fail) => {
  request(url, { ca: cert }, (res) => {
    let body = '';
    res.on('data', (c) => { body += c; });
    res.on('end', () => done({ status: res.statusCode, type: res.headers['content-type'], body }));
  }).on('error', fail).end();
});
const p = service.module('panel');
const ask = (family, method, panelPath, headers = {}) => {
  p.control['POST family'](null, { family });
  return p.answer({ method, path: panelPath, query: '', headers, body: Buffer.alloc(0) });
};

// Xboard family: subscribe_url itself.
const xboard = p.control['POST session'](null, {});
const xboardReply = await ask('xboard', 'GET', '/user/getSubscribe', { authorization: xboard.auth_data });
const url = xboardReply.body?.data?.subscribe_url ?? '';
check('the Xboard family hands out the TLS origin', url.startsWith(`${secure}/api/subscribe?token=`), url);
const served = await get(url);
check('the account token gets the document', served.status === 200 && served.type.startsWith('text/yaml') &&
  served.body === subscriptionDocument() && served.body.includes('Loopback Tokyo'), served);
const wrong = await get(`${secure}/api/subscribe?token=nope`);
check('another token gets nothing', wrong.status === 403 && !wrong.body.includes('proxies'), wrong);
const plain = await fetch(`${plainPath}?${new URL(url).search.slice(1)}`);
check('the plain origin no longer serves subscriptions', plain.status === 404, plain.status);

// PPanel: the site's subscribe domain is the TLS listener, so the client's
// https:// + domain + path reaches it.
const config = await ask('ppanel', 'GET', '/v1/common/site/config');
const subscribe = config.body?.data?.subscribe;
check('PPanel names the TLS listener as the subscribe domain', subscribe?.subscribe_domain === secure.replace('https://', '') &&
  subscribe?.subscribe_path === '/api/subscribe', subscribe);
const list = await ask('ppanel', 'GET', '/v1/public/user/subscribe', { authorization: p.control['POST session'](null, {}).token });
const token = list.body?.data?.list?.[0]?.token;
const ppanelServed = await get(`https://${subscribe.subscribe_domain}${subscribe.subscribe_path}?token=${token}`);
check('the PPanel entry token gets the document', ppanelServed.status === 200 && ppanelServed.body === subscriptionDocument(), ppanelServed.status);

const journal = service.module && (await fetch(`${origin}/__fake/journal`).then((r) => r.json()));
const leaked = journal.filter((e) => JSON.stringify(e).includes(token) || JSON.stringify(e).includes(new URL(url).searchParams.get('token')));
check('the journal keeps no subscription token', journal.some((e) => e.subscription) && leaked.length === 0, leaked);

service.server.close();
service.secureServer.close();
rmSync(dir, { recursive: true, force: true });
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log('fake subscriptions: every check passed');
