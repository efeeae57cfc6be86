// Programs on one data folder, signed in as rider A, pull while another's
// sync carries a bike made here (L-0) to the server: one pull reads the
// server after the write stored L-0, another read the server before it and
// takes its answer in after the first pull wrote the garage file. L-0 must
// stay on the server and in every program's list, whatever order the
// answers come in. Every step waits for the request or the answer it
// follows.
//
//   GEARLOOM_HOST=... node host_garage_pull_during_write.mjs [rounds]
import assert from 'node:assert/strict';

import { freshReader, restarted, runScenarios, withDataFolder } from './garage_programs.mjs';

const SERVER_BIKE = { id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track' };

// Programs (by name, tokens "A1", "A2", ... in that order) on a fresh data
// folder, each having pulled A's Garage (s1); the first has made L-0 and
// saved, and every other one has saved after it, taking L-0 in.
async function programsWithL0(names, body) {
  await withDataFolder(['A'], async (riders, options, programs) => {
    for (const name of names) {
      const program = await restarted(options, name);
      programs.push(program);
      await program.ok('garage_pull');
    }
    const id = await programs[0].newBike('L-0');
    for (const program of programs) await program.ok('garage_local_save');
    for (const program of programs) assert.deepEqual(await program.listed(), ['L-0', 'Track'], `${program.name} took L-0 in`);
    await body(riders, programs, id, options);
  }, { garages: { A: [SERVER_BIKE] } });
}

// The writes so far, each as its token and the models it carried.
function writesSoFar(riders) {
  return JSON.stringify(riders.writes.map((w) => [w.token, w.bikes.map((b) => `${b.model}${b.deleted ? ' deleted' : ''}`)]));
}

// The server holds L-0, not removed.
function serverHoldsL0(riders, id) {
  const held = riders.garages.A.find((bike) => bike.id === id);
  assert.ok(held, 'the server lost L-0');
  assert.notEqual(held.deleted, true, `a write removed L-0 from the server: ${writesSoFar(riders)}`);
}

// Every program syncs and saves twice, removing nothing; then the server
// holds L-0 (not removed), every program lists it with nothing left
// unsent, and so does a program that loads the garage file afresh.
async function settledWithL0(riders, programs, id, options) {
  for (let round = 0; round < 2; round += 1) {
    for (const program of programs) {
      const synced = await program.ok('garage_sync');
      assert.equal(synced.removed, 0, `${program.name}'s sync removed a bike: ${writesSoFar(riders)}`);
      await program.ok('garage_local_save');
    }
  }
  serverHoldsL0(riders, id);
  for (const program of programs) {
    const list = await program.list();
    assert.ok(list.bikes.some((bike) => bike.id === id), `${program.name} does not list L-0`);
    assert.equal(list.unsynced, 0, `${program.name} has changes left`);
  }
  await freshReader(options, async (reader) => {
    await reader.ok('garage_pull');
    assert.deepEqual(await reader.listed(), ['L-0', 'Track'], 'a program loading the file');
    assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
    const writes = riders.writes.length;
    assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent something');
    assert.equal(riders.writes.length, writes);
  });
}

// X's sync carried L-0 once and removed nothing; its answer lists L-0.
function xSyncedL0(synced, riders, id) {
  assert.equal(synced.sent, 1, `X's sync: ${JSON.stringify(synced)}`);
  assert.equal(synced.removed, 0, 'X\'s sync');
  assert.ok(synced.garage.bikes.some((bike) => bike.id === id), 'X\'s sync does not list L-0');
  serverHoldsL0(riders, id);
}

// A pull read the server before X's sync wrote L-0 and takes its answer in
// after Y's pull (reading after the write) has made L-0 a server bike in the
// garage file; then X's write is answered. The late pull is X's own, or a
// third program's (Z, token "A3").
async function aPullAnswersLate(late) {
  const names = late === 'X' ? ['X', 'Y'] : ['X', 'Y', 'Z'];
  await programsWithL0(names, async (riders, programs, id, options) => {
    const [x, y] = programs;
    const lateRead = riders.holdAnswer('GET', `A${names.indexOf(late) + 1}`);
    const latePull = programs[names.indexOf(late)].ok('garage_pull');
    await lateRead.arrived;
    const xWrite = riders.holdAnswer('PUT', 'A1');
    const xSync = x.ok('garage_sync');
    await xWrite.arrived;
    await y.ok('garage_pull');
    lateRead.release();
    await latePull;
    xWrite.release();
    xSyncedL0(await xSync, riders, id);
    await settledWithL0(riders, programs, id, options);
  });
}

const rounds = Number(process.argv[2] ?? 1);
const scenarios = [];
for (let round = 1; round <= rounds; round += 1) {
  for (const late of ['X', 'Z']) {
    const scenario = () => aPullAnswersLate(late);
    Object.defineProperty(scenario, 'name', { value: `${late}'s pull answers late (round ${round})` });
    scenarios.push(scenario);
  }
}
await runScenarios(scenarios, 'a pull taking an older read in after another program\'s newer one kept the bike made here');
