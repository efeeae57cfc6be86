// The loopback accounts server and the test-host programs that the garage
// file's host tests share: riders signing in by e-mail, a Garage per rider,
// and hosts on one data folder with their answers checked.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { FakeServer } from '../browser/fake-server.mjs';
import { Host } from '../browser/host.mjs';

const API = '/wp-json/corvantis/v1';
const GARAGE_FILE = 'garage-local.json';

// The accounts server of riders "A", "B", ... ("a@shop" ...): a login by
// e-mail, the account read (the id is the rider letter's code, 65 for A)
// and a Garage per rider, each found by the request's token (the n-th
// sign-in gets the rider's letter and n: "A1", "A2", ...). A write keeps
// each bike it carries in place of the bike with its id. Every write is
// recorded with the account of its token. A write may store its bikes and
// then lose its answer (loseNextAnswer); a read may answer a body of the
// test's (answerNextRead); a write may be refused without storing anything
// (refuseNextWrite); a request under one token may be held until the test
// lets it go (hold), or served at once with its answer held (holdAnswer).
// Options: `writeDelayMs`, how long a write's answer comes after its bikes
// are stored (delayWrites changes it); `observe`, called with each request
// as it comes in ({ method, path, token, json }) and with each write's
// answer as it goes out ({ answered: 'PUT', token }).
export class Riders {
  garages = {};
  writes = [];
  #tokens = new Map();
  #logins = 0;
  #losing = [];
  #reads = [];
  #holds = [];
  #refusals = 0;
  #answerHolds = [];
  #writeDelayMs = 0;
  #observe;

  constructor(fake, riders, { writeDelayMs = 0, observe } = {}) {
    for (const rider of riders) this.garages[rider] = [];
    this.#writeDelayMs = writeDelayMs;
    this.#observe = observe;
    const seen = (request) => {
      const token = request.headers.authorization?.slice('Bearer '.length);
      this.#observe?.({ method: request.method, path: request.path, token, json: request.json });
    };
    fake.script('POST', `${API}/auth/login`, (request) => {
      seen(request);
      const rider = request.json.email[0].toUpperCase();
      const token = `${rider}${++this.#logins}`;
      this.#tokens.set(token, rider);
      return { body: { access_token: token, access_expires_at: 4102444800, refresh_token: `R${token}`, refresh_expires_at: 4102444800 } };
    });
    fake.script('GET', `${API}/me`, (request) => {
      seen(request);
      const rider = this.#owner(request);
      return { body: { display_name: `Rider ${rider}`, id: rider.charCodeAt(0) } };
    });
    fake.script('GET', `${API}/garage`, async (request) => {
      seen(request);
      const rider = this.#owner(request);
      await this.#held('GET', request);
      const read = this.#reads.shift();
      const body = read === undefined ? this.#garage(rider) : read;
      await this.#answerHeld('GET', request);
      return { body };
    });
    fake.script('PUT', `${API}/garage`, async (request) => {
      seen(request);
      const rider = this.#owner(request);
      await this.#held('PUT', request);
      const sent = request.json.bikes ?? [request.json];
      if (this.#refusals > 0) {
        this.#refusals -= 1;
        return { status: 500, body: { message: 'The Garage is down for maintenance' } };
      }
      this.writes.push({ rider, token: this.#token(request), bikes: sent });
      const held = this.garages[rider].filter((bike) => !sent.some((s) => s.id === bike.id));
      this.garages[rider] = [...held, ...sent];
      const losing = this.#losing.shift();
      if (losing) return losing.lose();
      const body = this.#garage(rider);
      await this.#answerHeld('PUT', request);
      if (this.#writeDelayMs > 0) await new Promise((resolve) => setTimeout(resolve, this.#writeDelayMs));
      this.#observe?.({ answered: 'PUT', token: this.#token(request) });
      return { body };
    });
  }

  // From now on a write's answer comes `ms` after its bikes are stored.
  delayWrites(ms) {
    this.#writeDelayMs = ms;
  }

  // The next write stores its bikes and then loses its answer: with
  // 'hang-up' the connection drops at once; with 'held' nothing is answered
  // until release() (a program killed meanwhile never hears back), then it
  // drops. Answers { stored, release }: `stored` settles once the write's
  // bikes are in the Garage.
  loseNextAnswer(how) {
    let stored;
    let release;
    const storedNow = new Promise((resolve) => {
      stored = resolve;
    });
    const gate = new Promise((resolve) => {
      release = resolve;
    });
    const losing = {
      lose: async () => {
        stored();
        if (how === 'held') await gate;
        return { hangUp: true };
      },
    };
    this.#losing.push(losing);
    // A sync that sent nothing leaves the next write its answer.
    const keep = () => {
      this.#losing = this.#losing.filter((entry) => entry !== losing);
    };
    return { stored: storedNow, release, keep };
  }

  // The next write is answered 500 and stores nothing.
  refuseNextWrite() {
    this.#refusals += 1;
  }

  // The next read answers `body` (any JSON) instead of the rider's Garage.
  answerNextRead(body) {
    this.#reads.push(body);
  }

  // The next request of `method` under `token` waits until release(); then
  // it goes on as any request. Answers { arrived, done, release }: `arrived`
  // settles when it comes in, `done` once it has been answered (a write has
  // stored its bikes by then).
  hold(method, token) {
    return addHold(this.#holds, method, token);
  }

  // The next request of `method` under `token` is served at once (a read
  // takes the Garage as it stands then, a write stores its bikes) and its
  // answer waits until release(). Answers { arrived, done, release }:
  // `arrived` settles once it has been served, `done` once its answer has
  // gone out.
  holdAnswer(method, token) {
    return addHold(this.#answerHolds, method, token);
  }

  // Waits while the answer is held.
  #answerHeld(method, request) {
    return waitIfHeld(this.#answerHolds, method, this.#token(request));
  }

  // Waits while the request is held; a held write has stored its bikes
  // once `done` settles (the store runs right after this returns).
  #held(method, request) {
    return waitIfHeld(this.#holds, method, this.#token(request));
  }

  // Another PC removes the bike from the account's Garage.
  removeElsewhere(rider, id) {
    this.garages[rider] = this.garages[rider].filter((bike) => bike.id !== id);
  }

  #token(request) {
    return request.headers.authorization.slice('Bearer '.length);
  }

  #owner(request) {
    const rider = this.#tokens.get(this.#token(request));
    assert.ok(rider, `a request with an unknown token: ${request.headers.authorization}`);
    return rider;
  }

  #garage(rider) {
    return { schema: 'corvantis-garage-v1', bikes: this.garages[rider] };
  }

  // The models (or names) of the bikes an account's server holds.
  held(rider) {
    return this.garages[rider].map((bike) => bike.name ?? bike.model).sort();
  }

  // The models and names every write under the account's token carried.
  carried(rider) {
    return this.writes
      .filter((write) => write.rider === rider)
      .flatMap((write) => write.bikes.map((bike) => bike.name ?? bike.model));
  }

  // The bike with this id as the account's server holds it.
  bike(rider, id) {
    const bike = this.garages[rider].find((held) => held.id === id);
    assert.ok(bike, `${rider}'s Garage lost bike ${id}: ${JSON.stringify(this.garages[rider])}`);
    return bike;
  }

  // How many writes under the account's token carried the bike.
  writesOf(rider, id) {
    return this.writes.filter((write) => write.rider === rider && write.bikes.some((bike) => bike.id === id)).length;
  }

  // The name and redline of the bike with this id in the account's server.
  fields(rider, id) {
    const bike = this.garages[rider].find((held) => held.id === id);
    assert.ok(bike, `${rider}'s Garage lost bike ${id}: ${JSON.stringify(this.garages[rider])}`);
    return { name: bike.name, redline: bike.redline };
  }
}

// A hold of the next request of `method` under `token`, added to `holds`:
// { arrived, done, release }.
function addHold(holds, method, token) {
  const hold = { method, token };
  hold.arrived = new Promise((resolve) => {
    hold.come = resolve;
  });
  hold.gate = new Promise((resolve) => {
    hold.release = resolve;
  });
  hold.done = new Promise((resolve) => {
    hold.finish = resolve;
  });
  holds.push(hold);
  return { arrived: hold.arrived, done: hold.done, release: hold.release };
}

// Waits, when `holds` holds the request, until the test lets it go; its
// `done` settles once the caller has gone on.
async function waitIfHeld(holds, method, token) {
  const index = holds.findIndex((hold) => hold.method === method && hold.token === token);
  if (index < 0) return;
  const [hold] = holds.splice(index, 1);
  hold.come();
  await hold.gate;
  setImmediate(hold.finish);
}

// A host on the shared data folder, with its answers checked.
export class Program {
  constructor(name, options) {
    this.name = name;
    this.host = new Host(options);
  }

  async ok(cmd, args = {}) {
    const reply = await this.host.invoke(cmd, args);
    assert.ok('ok' in reply, `${this.name} ${cmd}: ${JSON.stringify(reply)}`);
    return reply.ok;
  }

  engine(cmd, args = {}) {
    return this.ok('engine', { cmd, args });
  }

  signIn(rider) {
    return this.ok('sign_in', { email: `${rider.toLowerCase()}@shop`, password: 'pw' });
  }

  // Makes a bike on this PC and answers its id.
  async newBike(model) {
    const made = await this.engine('garage.local_new', { make: 'Suzuki', model, now_ms: 1700000000000, salt: model.length * 97 + model.charCodeAt(model.length - 1) });
    return made.created;
  }

  // Sets one field of the namespace "bike".
  set(id, key, value) {
    return this.engine('garage.spec_set', { id, edits: [['bike', key, value]], now_ms: 1700000000001 });
  }

  // Sets (or with null clears) one field of a namespace.
  edit(id, ns, key, value) {
    return this.engine('garage.spec_set', { id, edits: [[ns, key, value]], now_ms: 1700000000002 });
  }

  // The bike's field values as this program shows them, by "ns:key".
  async values(id) {
    return (await this.engine('garage.spec_get', { id })).values;
  }

  // The Garage list: its bikes and how many changes are not sent.
  list() {
    return this.engine('garage.remote_list');
  }

  // The models (or names) of the bikes this program lists.
  async listed() {
    const list = await this.engine('garage.remote_list');
    return list.bikes.map((bike) => bike.name ?? bike.model).sort();
  }

  // The names and counts of other accounts' changes waiting here.
  async waiting() {
    const state = await this.engine('state');
    return state.garage_waiting ?? [];
  }

  // The name and redline of the bike as this program shows it.
  async fields(id) {
    const { values } = await this.engine('garage.spec_get', { id });
    return { name: values['bike:name'], redline: values['bike:redline'] };
  }
}

// The host options that set a program's clock `seconds` ahead of the
// system's (behind when negative), as on a PC whose clock is set wrong.
export function clockOffset(seconds) {
  return [`--clock-offset-s=${seconds}`];
}

// Programs (by name) signed in as A on a fresh data folder, each having
// loaded the file and pulled A's empty Garage; the first has made bike L
// and every program has taken it in from its save. `body` gets the riders,
// the programs, the data folder's options and L's id. `args` are more host
// options for every program; `clocks` sets a program's clock apart, by its
// name, in seconds (clockOffset).
export async function withBikeL(names, body, args = [], clocks = {}) {
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A']);
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-made-here-'));
  const options = { accountsBase: fake.base, dataDir, args };
  const programs = names.map((name) => new Program(name, {
    ...options,
    args: [...args, ...(name in clocks ? clockOffset(clocks[name]) : [])],
  }));
  try {
    for (const program of programs) {
      await program.ok('garage_local_load');
      await program.signIn('A');
      await program.ok('garage_pull');
    }
    const id = await programs[0].newBike('L');
    for (const program of programs) await program.ok('garage_local_save');
    await body(riders, programs, options, id);
  } finally {
    for (const program of programs) await program.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

// A loopback accounts server of `riderNames` (their Garages as `garages`
// gives them, by rider) and a fresh data folder; `body` gets the riders,
// the hosts' options and a list of programs, every one of which is closed
// at the end. With `file`, the garage file holds that text first.
export async function withDataFolder(riderNames, body, { garages = {}, file, args = [] } = {}) {
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, riderNames);
  for (const [rider, bikes] of Object.entries(garages)) riders.garages[rider] = structuredClone(bikes);
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-garage-'));
  const options = { accountsBase: fake.base, dataDir, args };
  if (file !== undefined) writeFileSync(join(dataDir, GARAGE_FILE), file, { mode: 0o600 });
  const programs = [];
  try {
    await body(riders, options, programs);
  } finally {
    for (const program of programs) await program.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

// The copies of the garage file a load kept beside it.
export function keptCopies(dataDir) {
  return readdirSync(dataDir).filter((name) => name.startsWith(`${GARAGE_FILE}.bad-`));
}

// A load that left part of the file out says `words` and names the one
// copy kept of the file, whose bytes are `text`.
export function expectSetAside(loaded, dataDir, text, words) {
  assert.ok((loaded.note ?? '').includes(words), `the load does not say "${words}": ${JSON.stringify(loaded.note)}`);
  const copies = keptCopies(dataDir);
  assert.equal(copies.length, 1, `the load kept ${copies.length} copies of the file`);
  assert.ok(loaded.note.includes(join(dataDir, copies[0])), `the note does not name the copy: ${loaded.note}`);
  assert.equal(readFileSync(join(dataDir, copies[0]), 'utf8'), text, 'the copy is not the file as it was');
}

// The same program started again on the data folder: loaded, signed in.
export async function restarted(options, name, rider = 'A') {
  const program = new Program(name, options);
  await program.ok('garage_local_load');
  await program.signIn(rider);
  return program;
}

// A program that loads the garage file afresh, signed in as A.
export async function freshReader(options, body, name = 'Z') {
  const reader = new Program(name, options);
  try {
    await reader.ok('garage_local_load');
    await reader.signIn('A');
    await body(reader);
  } finally {
    await reader.host.close();
  }
}

// The bike's entry in a program's list, and the list's count of unsent changes.
export async function listed(program, id) {
  const list = await program.list();
  const entry = list.bikes.find((bike) => bike.id === id);
  return { name: entry?.name, unsynced: list.unsynced, listed: Boolean(entry) };
}

// Runs each scenario (an async function) in turn, says which failed and
// why, and ends the process non-zero if any did; else prints `passed`.
export async function runScenarios(scenarios, passed) {
  let failed = 0;
  for (const scenario of scenarios) {
    try {
      await scenario();
    } catch (error) {
      failed += 1;
      console.error(`${scenario.name}: ${error.message}`);
    }
  }
  if (failed) process.exit(1);
  console.log(passed);
}
