// A scripted loopback server standing in for the accounts server and the
// tuning service in the page suites. It listens on 127.0.0.1 on a port the
// system picks, over TLS with a certificate from a test CA made by the
// openssl command at test time (the host trusts it through --ca-file), or
// over plain HTTP when asked. Replies are scripted per method and path
// (the path without its query); each scripted list is used in order and
// its last reply repeats. Every request is recorded; unscripted ones get
// 404 with a JSON message.
import { execFileSync } from 'node:child_process';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { waitNoting } from './waiting.mjs';

const EC_KEY = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

// A test CA and a certificate for 127.0.0.1 signed by it, in a new folder.
// Answers { folder, caFile, cert, key } (cert and key as PEM text).
export function makeTestCertificates() {
  const folder = mkdtempSync(join(tmpdir(), 'gearloom-test-ca-'));
  openssl(
    ['req', '-x509', ...EC_KEY, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
      '-subj', '/CN=Gearloom-Test-CA',
      '-addext', 'basicConstraints=critical,CA:TRUE',
      '-addext', 'keyUsage=critical,keyCertSign,cRLSign'],
    folder,
  );
  writeFileSync(join(folder, 'loopback.ext'), 'subjectAltName=IP:127.0.0.1\n');
  openssl(['req', ...EC_KEY, '-keyout', 'loopback.key', '-out', 'loopback.csr',
    '-subj', '/CN=loopback'], folder);
  openssl(['x509', '-req', '-in', 'loopback.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
    '-CAcreateserial', '-out', 'loopback.pem', '-days', '2', '-extfile', 'loopback.ext'], folder);
  return {
    folder,
    caFile: join(folder, 'ca.pem'),
    cert: readFileSync(join(folder, 'loopback.pem'), 'utf8'),
    key: readFileSync(join(folder, 'loopback.key'), 'utf8'),
  };
}

// A reply: { status = 200, body, headers = {}, delayMs = 0 }. A body that is
// not a string is sent as JSON. A function reply is called with the
// recorded request and answers a reply (or a promise of one), so a test can
// hold a request open or answer from what was sent. { hangUp: true } drops
// the connection with no answer.
function normalise(reply) {
  const status = reply.status ?? 200;
  const headers = { ...(reply.headers ?? {}) };
  let body = reply.body ?? '';
  if (typeof body !== 'string' && !Buffer.isBuffer(body)) {
    body = JSON.stringify(body);
    if (!Object.keys(headers).some((name) => name.toLowerCase() === 'content-type')) {
      headers['Content-Type'] = 'application/json; charset=utf-8';
    }
  }
  return { status, headers, body, delayMs: reply.delayMs ?? 0 };
}

// The releases of the replies held now, each let go by releaseHeldReplies.
const held = new Set();

// A reply the fake holds until release() is called: script `reply` as the
// reply, and the work that waits on it stays in progress, observably, for as
// long as the test needs. `reply` may be a function of the recorded request,
// called once released.
export function heldReply(reply) {
  let open;
  const gate = new Promise((resolve) => {
    open = resolve;
  });
  const release = () => {
    held.delete(release);
    open();
  };
  held.add(release);
  return {
    reply: async (request) => (await gate, typeof reply === 'function' ? reply(request) : reply),
    release,
  };
}

// Lets every held reply go: the suites run it after each check, so that
// one that fails while a reply is held never leaves the next check waiting
// on the work behind it.
export function releaseHeldReplies() {
  [...held].forEach((release) => release());
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export class FakeServer {
  #server;
  #scripts = new Map();
  #requests = [];
  #waiters = [];
  #certificates;
  #ownCertificates = false;
  #scheme;

  // Starts a server; `tls` false serves plain HTTP. `certificates` (from
  // makeTestCertificates) lets two servers share one CA.
  static async start({ tls = true, certificates } = {}) {
    const fake = new FakeServer();
    await fake.#listen(tls, certificates);
    return fake;
  }

  async #listen(tls, certificates) {
    const handler = (request, response) => this.#receive(request, response);
    if (tls) {
      this.#certificates = certificates ?? makeTestCertificates();
      this.#ownCertificates = !certificates;
      this.#server = createHttpsServer(
        { cert: this.#certificates.cert, key: this.#certificates.key },
        handler,
      );
      this.#scheme = 'https';
    } else {
      this.#server = createHttpServer(handler);
      this.#scheme = 'http';
    }
    await new Promise((resolve, reject) => {
      this.#server.once('error', reject);
      this.#server.listen(0, '127.0.0.1', resolve);
    });
  }

  // "https://127.0.0.1:PORT" (or http).
  get base() {
    return `${this.#scheme}://127.0.0.1:${this.#server.address().port}`;
  }

  // The CA file the host must trust (TLS mode only).
  get caFile() {
    return this.#certificates?.caFile;
  }

  get certificates() {
    return this.#certificates;
  }

  // Adds replies for METHOD PATH (replacing none: they queue after earlier ones).
  script(method, path, ...replies) {
    const key = `${method.toUpperCase()} ${path}`;
    const list = this.#scripts.get(key) ?? [];
    list.push(...replies);
    this.#scripts.set(key, list);
    return this;
  }

  // Drops every scripted reply (recorded requests stay).
  reset() {
    this.#scripts.clear();
  }

  // Recorded requests: { method, path, query, headers (lower-case names), body, json }.
  get requests() {
    return this.#requests.slice();
  }

  // Requests to one path, in order.
  requestsTo(path) {
    return this.#requests.filter((request) => request.path === path);
  }

  // Waits until `count` requests have been recorded, however long that
  // takes, saying every minute how many came (CTest's limit ends a suite
  // that waits for good).
  waitForRequests(count) {
    if (this.#requests.length >= count) return Promise.resolve(this.requests);
    return waitNoting(
      () => `${count} requests to the fake server; ${this.#requests.length} came`,
      new Promise((resolve) => this.#waiters.push({ count, resolve })),
    );
  }

  #record(request) {
    this.#requests.push(request);
    const ready = this.#waiters.filter((waiter) => this.#requests.length >= waiter.count);
    this.#waiters = this.#waiters.filter((waiter) => this.#requests.length < waiter.count);
    for (const waiter of ready) waiter.resolve(this.requests);
  }

  #take(method, path) {
    const list = this.#scripts.get(`${method} ${path}`);
    if (!list || list.length === 0) return undefined;
    return list.length > 1 ? list.shift() : list[0];
  }

  #receive(request, response) {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', async () => {
      const url = new URL(request.url, 'http://127.0.0.1');
      const body = Buffer.concat(chunks).toString('utf8');
      let json;
      try {
        json = body ? JSON.parse(body) : undefined;
      } catch {
        json = undefined;
      }
      const recorded = {
        method: request.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        headers: { ...request.headers },
        body,
        json,
      };
      this.#record(recorded);
      const scripted = this.#take(request.method, url.pathname);
      let answer;
      try {
        answer =
          scripted === undefined
            ? { status: 404, body: { message: `no reply scripted for ${request.method} ${url.pathname}` } }
            : typeof scripted === 'function'
              ? await scripted(recorded)
              : scripted;
      } catch (error) {
        answer = { status: 500, body: { message: String(error) } };
      }
      if (answer?.hangUp) {
        request.socket.destroy();
        return;
      }
      const reply = normalise(answer);
      if (reply.delayMs > 0) await sleep(reply.delayMs);
      response.writeHead(reply.status, reply.headers);
      response.end(reply.body);
    });
  }

  async close() {
    this.#server.closeAllConnections?.();
    await new Promise((resolve) => this.#server.close(() => resolve()));
    if (this.#ownCertificates) rmSync(this.#certificates.folder, { recursive: true, force: true });
  }
}
