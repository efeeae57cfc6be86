// The loopback accounts server and the test-host programs that the garage
// file's host tests share: riders signing in by e-mail, a Garage per rider,
// and hosts on one data folder with their answers checked.
import assert from 'node:assert/strict';

import { Host } from '../browser/host.mjs';

const API = '/wp-json/corvantis/v1';

// The accounts server of riders "A", "B", ... ("a@shop" ...): a login by
// e-mail, the account read (the id is the rider letter's code, 65 for A)
// and a Garage per rider, each found by the request's token. A write keeps
// each bike it carries in place of the bike with its id. Every write is
// recorded with the account of its token.
export class Riders {
  garages = {};
  writes = [];
  #tokens = new Map();
  #logins = 0;

  constructor(fake, riders) {
    for (const rider of riders) this.garages[rider] = [];
    fake.script('POST', `${API}/auth/login`, (request) => {
      const rider = request.json.email[0].toUpperCase();
      const token = `${rider}${++this.#logins}`;
      this.#tokens.set(token, rider);
      return { body: { access_token: token, access_expires_at: 4102444800, refresh_token: `R${token}`, refresh_expires_at: 4102444800 } };
    });
    fake.script('GET', `${API}/me`, (request) => {
      const rider = this.#owner(request);
      return { body: { display_name: `Rider ${rider}`, id: rider.charCodeAt(0) } };
    });
    fake.script('GET', `${API}/garage`, (request) => ({ body: this.#garage(this.#owner(request)) }));
    fake.script('PUT', `${API}/garage`, (request) => {
      const rider = this.#owner(request);
      const sent = request.json.bikes ?? [request.json];
      this.writes.push({ rider, bikes: sent });
      const held = this.garages[rider].filter((bike) => !sent.some((s) => s.id === bike.id));
      this.garages[rider] = [...held, ...sent];
      return { body: this.#garage(rider) };
    });
  }

  #owner(request) {
    const rider = this.#tokens.get(request.headers.authorization.slice('Bearer '.length));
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
