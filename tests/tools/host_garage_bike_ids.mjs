// A garage file, hand-edited or written by a faulty build, lists a bike as
// made on this PC under an id that is not one Gearloom gives such bikes:
// a server bike's id, free text, or a local bike id in upper case; in the
// account's own changes or in another account's waiting ones. The load
// sets the bike aside (its bytes kept in the copy of the file) and says so;
// the account's sync sends nothing of it, so the server's bike under that
// id stays as it is.
//
//   GEARLOOM_HOST=... node host_garage_bike_ids.mjs
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { FakeServer } from '../browser/fake-server.mjs';
import { Program, Riders, runScenarios } from './garage_programs.mjs';

const FILE = 'garage-local.json';
const S1 = { id: 's1', make: 'Honda', model: 'CBR1000RR-R', name: 'Track' };
const SET_ASIDE = 'bike listed as made on this PC under an id that is not one Gearloom gives such bikes';

// The garage file's text: A holds the Garage; the odd bike stands in A's
// "local" or in B's waiting entry.
function fileText(id, where) {
  const odd = { id, make: 'KTM', model: 'Duke', name: 'EVIL-COPY', redline: 11000 };
  const document = {
    account: { id: 'id:65', name: 'Rider A' },
    active: null,
    bikes: where === 'own' ? [S1] : [],
    last_sync: null,
    local: where === 'own' ? [odd] : [],
    pending: {},
    picked: null,
    pulled: where === 'own',
    schema: 'corvantis-loom-garage-local/1',
  };
  if (where === 'waiting') {
    document.waiting = { 'id:66': { last_sync: null, local: [odd], name: 'Rider B', pending: {}, sending: {} } };
  }
  return JSON.stringify(document);
}

async function anOddIdIsSetAside(id, where) {
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A', 'B']);
  const rider = where === 'own' ? 'A' : 'B';
  riders.garages[rider] = [structuredClone(S1)];
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-bike-ids-'));
  const options = { accountsBase: fake.base, dataDir };
  const text = fileText(id, where);
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(join(dataDir, FILE), text, { mode: 0o600 });
  const x = new Program('X', options);
  try {
    const loaded = await x.ok('garage_local_load');
    assert.ok((loaded.note ?? '').includes(`1 ${SET_ASIDE}`), `the load says nothing of the bike: ${JSON.stringify(loaded.note)}`);
    const copies = readdirSync(dataDir).filter((name) => name.startsWith(`${FILE}.bad-`));
    assert.equal(copies.length, 1, 'no copy of the file was kept');
    assert.ok(loaded.note.includes(join(dataDir, copies[0])), `the note does not name the copy: ${loaded.note}`);
    assert.equal(readFileSync(join(dataDir, copies[0]), 'utf8'), text, 'the copy is not the file as it was');

    await x.signIn(rider);
    const synced = await x.ok('garage_sync');
    assert.equal(riders.writesOf(rider, id), 0, `a write carried the bike under "${id}"`);
    assert.deepEqual(riders.held(rider), ['Track'], `${rider}'s server`);
    assert.deepEqual(riders.bike(rider, 's1'), S1, `${rider}'s server changed s1`);
    assert.equal(synced.sent, 0, `the sync: ${JSON.stringify(synced)}`);
    assert.equal(synced.garage.unsynced, 0, 'X has changes left after its sync');
    assert.deepEqual(await x.listed(), ['Track'], 'X lists the bike set aside');
    await x.ok('garage_local_save');

    const reader = new Program('Z', options);
    try {
      const fresh = await reader.ok('garage_local_load');
      assert.equal(fresh.note, undefined, `a later load still leaves something out: ${fresh.note}`);
      await reader.signIn(rider);
      await reader.ok('garage_pull');
      assert.deepEqual(await reader.listed(), ['Track'], 'a program loading the file');
      assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
      assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent something');
      assert.equal(riders.writesOf(rider, id), 0);
    } finally {
      await reader.host.close();
    }
  } finally {
    await x.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

const scenarios = [];
for (const id of ['s1', 'zzz', 'GL-LOYW3V28-2']) {
  for (const where of ['own', 'waiting']) {
    const scenario = () => anOddIdIsSetAside(id, where);
    Object.defineProperty(scenario, 'name', { value: `a bike made here under "${id}" (${where})` });
    scenarios.push(scenario);
  }
}
await runScenarios(scenarios, 'a bike made here was read only under a local bike id');
