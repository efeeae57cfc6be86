// Two test hosts on one data folder, both signed in as rider A, changing
// the same bike and saving and taking in each other's writes of the garage
// file: a field one program set survives the other's change of another
// field of that bike, through every merge and both syncs, whether the bike
// is in A's Garage or was made on this PC; and an entry of the file without
// an id keeps neither program's bikes from the merge.
//
//   GEARLOOM_HOST=... node host_garage_same_bike.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { FakeServer } from '../browser/fake-server.mjs';
import { Program, Riders, runScenarios } from './garage_programs.mjs';

const FILE = 'garage-local.json';

// Both programs signed in as A on a fresh data folder (holding `file`, a
// garage document, when one is given), each having loaded the file and
// pulled A's Garage.
async function withPrograms(garage, file, body) {
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A']);
  riders.garages.A = garage;
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-same-bike-'));
  if (file) writeFileSync(join(dataDir, FILE), JSON.stringify(file));
  const options = { accountsBase: fake.base, dataDir };
  const x = new Program('X', options);
  const y = new Program('Y', options);
  try {
    for (const program of [x, y]) {
      await program.ok('garage_local_load');
      await program.signIn('A');
      await program.ok('garage_pull');
    }
    await body(riders, x, y, options);
  } finally {
    await x.host.close();
    await y.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

// Whether X's name and Y's redline are both in the fields `where` shows.
function keptBoth(fields, where) {
  assert.equal(fields.name, 'Track A', `${where} lost X's name`);
  assert.equal(fields.redline, 14000, `${where} lost Y's redline`);
}

// X names a bike and Y sets its redline; each saves, taking the other's
// write in, then both sync. A's server bike, each program's Garage after
// its last save and a program that loads the file afterwards all have both
// fields.
async function bothFieldsOfOneBike(riders, x, y, options, id) {
  await x.set(id, 'name', 'Track A');
  await y.set(id, 'redline', 14000);
  await x.ok('garage_local_save');
  await y.ok('garage_local_save');
  await x.ok('garage_local_save');
  await x.ok('garage_sync');
  await y.ok('garage_sync');

  keptBoth(riders.fields('A', id), `A's server bike ${id}`);
  keptBoth(await x.fields(id), `X's Garage after its sync (${id})`);
  await x.ok('garage_local_save');
  await y.ok('garage_local_save');
  keptBoth(await x.fields(id), `X's Garage after its last save (${id})`);
  keptBoth(await y.fields(id), `Y's Garage after its last save (${id})`);
  const reader = new Program('Z', options);
  try {
    await reader.ok('garage_local_load');
    keptBoth(await reader.fields(id), `the garage file, loaded afresh (${id})`);
  } finally {
    await reader.host.close();
  }
}

// Two programs change different fields of one bike of A's Garage.
async function fieldsOfAServerBike() {
  await withPrograms([{ id: 's1', make: 'Honda', model: 'CBR600RR', year: 2009 }], null, async (riders, x, y, options) => {
    await bothFieldsOfOneBike(riders, x, y, options, 's1');
  });
}

// The same for a bike X made on this PC, which Y took in from X's save
// before either changed it.
async function fieldsOfABikeMadeHere() {
  await withPrograms([], null, async (riders, x, y, options) => {
    const id = await x.newBike('LB');
    await x.ok('garage_local_save');
    await y.ok('garage_local_save');
    assert.deepEqual(await y.fields(id), { name: 'LB', redline: undefined }, `Y did not take in X's bike ${id}`);
    await bothFieldsOfOneBike(riders, x, y, options, id);
  });
}

// A's garage file holds an entry made on this PC without an id. Both
// programs load it and make a bike each; both bikes reach A's Garage
// through the merges, and the load keeps a copy of the file with the entry.
async function anEntryWithoutAnId() {
  const file = {
    account: { id: 'id:65', name: 'Rider A' },
    active: null,
    bikes: [],
    last_sync: null,
    local: [{ make: 'KTM', name: 'NO-ID' }],
    pending: {},
    picked: null,
    pulled: false,
    schema: 'corvantis-loom-garage-local/1',
  };
  await withPrograms([], file, async (riders, x, y, { dataDir }) => {
    await x.newBike('L-X');
    await y.newBike('L-Y');
    await x.ok('garage_local_save');
    await y.ok('garage_local_save');
    await x.ok('garage_local_save');
    await x.ok('garage_sync');
    await y.ok('garage_sync');

    const held = riders.held('A');
    assert.ok(held.includes('L-X'), `A's server lost X's bike L-X: ${held}`);
    assert.ok(held.includes('L-Y'), `A's server lost Y's bike L-Y: ${held}`);
    const copies = readdirSync(dataDir).filter((name) => name.startsWith(`${FILE}.bad-`));
    assert.ok(
      copies.some((name) => readFileSync(join(dataDir, name), 'utf8').includes('NO-ID')),
      `no copy of the file kept the entry without an id: ${readdirSync(dataDir)}`,
    );
  });
}

await runScenarios([fieldsOfAServerBike, fieldsOfABikeMadeHere, anEntryWithoutAnId],
  'both programs\' changes of one bike reached A\'s Garage and the file');
