// Two test hosts on one data folder, each signed in as its own rider,
// saving and taking in each other's writes of the garage file: every change
// stays with the account it was made under, through every merge in either
// program. Nothing of one account goes out with another's token, each
// account's server gets exactly its own changes, and nothing is left
// waiting once its account has synced.
//
//   GEARLOOM_HOST=... node host_garage_two_accounts.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { FakeServer } from '../browser/fake-server.mjs';
import { Program, Riders } from './garage_programs.mjs';

async function withPrograms(garages, body) {
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A', 'B', 'C']);
  Object.assign(riders.garages, garages);
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-two-accounts-'));
  const options = { accountsBase: fake.base, dataDir };
  const x = new Program('X', options);
  const y = new Program('Y', options);
  try {
    await x.ok('garage_local_load');
    await y.ok('garage_local_load');
    await body(riders, x, y);
  } finally {
    await x.host.close();
    await y.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

// X, as A, makes bike L and renames A's s1 and saves; Y, as B, pulls and
// saves (taking X's write in), then syncs. A's changes wait in Y for A,
// B's sync sends none of them, X stays A's and sends them with A's token.
async function changesOfTheOtherProgramsAccount() {
  await withPrograms({ A: [{ id: 's1', make: 'Honda', model: 'CBR600RR', year: 2009 }], B: [{ id: 't1', make: 'Yamaha', model: 'R6', year: 2010 }] }, async (riders, x, y) => {
    await x.signIn('A');
    await x.ok('garage_pull');
    await y.ok('garage_local_load');
    await y.signIn('B');
    await y.ok('garage_pull');

    await x.newBike('L');
    await x.engine('garage.spec_set', { id: 's1', edits: [['bike', 'name', 'Track A']], now_ms: 1700000000001 });
    await x.ok('garage_local_save');
    await y.ok('garage_pull');
    assert.deepEqual(await y.listed(), ['R6'], 'Y lists B\'s Garage only');
    assert.deepEqual(await y.waiting(), [{ changes: 2, name: 'Rider A' }], 'A\'s changes wait in Y for A');
    await y.ok('garage_sync');

    await x.ok('garage_local_save');
    assert.deepEqual(await x.listed(), ['L', 'Track A'], 'X still lists A\'s Garage');
    await x.ok('garage_sync');
    await y.ok('garage_local_save');

    assert.deepEqual(riders.held('A'), ['L', 'Track A']);
    assert.deepEqual(riders.held('B'), ['R6']);
    assert.deepEqual(riders.carried('B'), [], 'nothing went out with B\'s token');
    assert.deepEqual(await y.waiting(), [], 'nothing waits once A has synced');
    assert.deepEqual(await x.waiting(), []);
  });
}

// X, as A, makes L2 and signs in as B; Y, as A, makes L3 and signs in as C.
// Both of A's bikes wait for A in both programs, through both merges, and
// reach A's Garage once A syncs; B's and C's syncs send neither.
async function changesSetAsideInEachProgram() {
  await withPrograms({}, async (riders, x, y) => {
    await x.signIn('A');
    await x.ok('garage_pull');
    await y.ok('garage_local_load');
    await y.signIn('A');
    await y.ok('garage_pull');

    await x.newBike('L2');
    await x.signIn('B');
    await x.ok('garage_pull');
    await y.newBike('L3');
    await y.signIn('C');
    await y.ok('garage_pull');
    await x.ok('garage_sync');
    await y.ok('garage_sync');
    await x.ok('garage_local_save');
    assert.deepEqual(await x.waiting(), [{ changes: 2, name: 'Rider A' }], 'both of A\'s bikes wait in X');
    assert.deepEqual(await y.waiting(), [{ changes: 2, name: 'Rider A' }], 'both of A\'s bikes wait in Y');

    await x.signIn('A');
    await x.ok('garage_sync');
    await y.ok('garage_local_save');

    assert.deepEqual(riders.held('A'), ['L2', 'L3']);
    assert.deepEqual(riders.held('B'), []);
    assert.deepEqual(riders.held('C'), []);
    assert.deepEqual([...riders.carried('B'), ...riders.carried('C')], []);
    assert.deepEqual(await y.waiting(), []);
  });
}

await changesOfTheOtherProgramsAccount();
await changesSetAsideInEachProgram();
console.log('every change reached its own account, and only its own');
