// The test host (gearloom-host, path in GEARLOOM_HOST) as a child process:
// JSON lines in, JSON lines out, each reply matched to its request by id.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export function hostPath() {
  const path = process.env.GEARLOOM_HOST;
  if (!path) throw new Error('GEARLOOM_HOST is not set: give the path of the built gearloom-host');
  if (!existsSync(path)) throw new Error(`GEARLOOM_HOST does not exist: ${path}`);
  return path;
}

export class Host {
  #child;
  #nextId = 1;
  #pending = new Map();
  #exited;
  #stderr = '';

  #scratch;
  #ended = false;

  // Options: `path` of the host program; `accountsBase` and `tuneBase`,
  // the server origins (a loopback fake's base); `caFile`, a PEM file of
  // CAs the host trusts besides the system's; `dataDir`, an application data
  // folder the caller owns (several hosts may share one); `args`, more of
  // the host's options ("--lock-wait-ms=200"); `wrap`, a command and its
  // arguments that start the host ("setpriv", ..., "--").
  constructor({ path = hostPath(), accountsBase, tuneBase, caFile, dataDir: sharedDataDir, args: more = [], wrap = [] } = {}) {
    // Otherwise the host's application data folder lives in a folder of our
    // own, removed again by close().
    this.#scratch = mkdtempSync(join(tmpdir(), 'gearloom-browser-'));
    const dataDir = sharedDataDir ?? join(this.#scratch, 'data');
    const args = [`--data-dir=${dataDir}`];
    if (accountsBase) args.push(`--accounts-base=${accountsBase}`);
    if (tuneBase) args.push(`--tune-base=${tuneBase}`);
    if (caFile) args.push(`--ca-file=${caFile}`);
    args.push(...more);
    const [command, ...before] = wrap.length > 0 ? [...wrap, path] : [path];
    this.#child = spawn(command, [...before, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.#child.stderr.setEncoding('utf8');
    this.#child.stderr.on('data', (chunk) => {
      this.#stderr += chunk;
    });
    const lines = createInterface({ input: this.#child.stdout });
    lines.on('line', (line) => this.#receive(line));
    this.#exited = new Promise((resolve) => {
      this.#child.on('exit', (code, signal) => {
        this.#ended = true;
        const why = new Error(
          `gearloom-host ended (code ${code}, signal ${signal}) with requests unanswered` +
            (this.#stderr ? `; stderr: ${this.#stderr}` : ''),
        );
        for (const { reject } of this.#pending.values()) reject(why);
        this.#pending.clear();
        resolve({ code, signal });
      });
    });
    this.#child.on('error', (error) => {
      for (const { reject } of this.#pending.values()) reject(error);
      this.#pending.clear();
    });
  }

  // The host process's id.
  get pid() {
    return this.#child.pid;
  }

  #receive(line) {
    let reply;
    try {
      reply = JSON.parse(line);
    } catch {
      const why = new Error(`gearloom-host wrote a line that is not JSON: ${line}`);
      for (const { reject } of this.#pending.values()) reject(why);
      this.#pending.clear();
      return;
    }
    const waiter = this.#pending.get(reply.id);
    if (!waiter) return;
    this.#pending.delete(reply.id);
    waiter.resolve(reply);
  }

  // Sends one request (without its id) and answers the whole reply object.
  request(body) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#child.stdin.write(JSON.stringify({ id, ...body }) + '\n');
    });
  }

  // A command through the host's own invoke, as {ok} or {error}.
  async invoke(cmd, args) {
    const { id, ...rest } = await this.request({ invoke: { cmd, args } });
    return rest;
  }

  // The raw channel of the injected page script: invocation text in,
  // reply envelope text out.
  async envelope(text) {
    return (await this.request({ envelope: text })).reply;
  }

  async asset(path) {
    return this.request({ asset: path });
  }

  async shellScript() {
    return (await this.request({ shell_script: true })).script;
  }

  async clipboard(control) {
    await this.request({ clipboard: control });
  }

  async peek(what) {
    const reply = await this.request({ peek: what });
    if ('error' in reply) throw new Error(reply.error);
    return reply.ok;
  }

  // Ends the host by closing its input and waits for it to exit (at once
  // when it has ended already).
  async close() {
    if (!this.#ended) this.#child.stdin.end();
    const exit = await this.#exited;
    rmSync(this.#scratch, { recursive: true, force: true });
    return exit;
  }

  // Kills the host as a crash would (SIGKILL: nothing of its own runs) and
  // waits for it to end; its unanswered requests are rejected.
  async kill() {
    this.#child.stdin.on('error', () => {});
    this.#child.kill('SIGKILL');
    return this.#exited;
  }
}

// An engine operation through the host's invoke: its answer, or a thrown
// error naming the operation.
export async function engine(host, cmd, args = {}) {
  const reply = await host.invoke('engine', { cmd, args });
  if ('error' in reply) throw new Error(`${cmd}: ${reply.error}`);
  return reply.ok;
}
