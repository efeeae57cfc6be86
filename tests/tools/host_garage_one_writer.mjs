// Two test hosts on one data folder, signed in as rider A, sync the same
// moment: X has set one field of a bike (made here, or A's server bike s1)
// and Y another, saved or not. One server write of a Garage runs at a time
// per data folder, so the later sync reads what the earlier one wrote and
// no write carries an older copy that undoes the other's field, whichever
// write the server would have stored last.
//
//   GEARLOOM_HOST=... node host_garage_one_writer.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as pause } from 'node:timers/promises';

import { FakeServer } from '../browser/fake-server.mjs';
import { freshReader, restarted, Riders, runScenarios } from './garage_programs.mjs';

// X and Y on a fresh data folder, signed in as A in that order (their
// tokens are "A1" and "A2"); with `madeHere`, X has made bike L and both
// have taken it in, else A's server holds s1. `body` gets the riders, X, Y,
// the options and the bike's id.
async function twoPrograms(madeHere, body) {
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A']);
  if (!madeHere) riders.garages.A = [{ id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track' }];
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-one-writer-'));
  const options = { accountsBase: fake.base, dataDir };
  const programs = [];
  try {
    for (const name of ['X', 'Y']) {
      const program = await restarted(options, name);
      programs.push(program);
      await program.ok('garage_pull');
    }
    const [x, y] = programs;
    const id = madeHere ? await x.newBike('L') : 's1';
    if (madeHere) {
      await x.ok('garage_local_save');
      await y.ok('garage_local_save');
      assert.equal((await y.listed()).length, 1, 'Y did not take L in');
    }
    await body(riders, x, y, options, id);
  } finally {
    for (const program of programs) await program.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

// Settles once the program has a Garage command waiting for its turn of
// the server writes, or once `stop()` answers true. Polls the host.
async function waitingForTheTurn(program, stop) {
  while (!stop()) {
    const waits = await program.host.peek('garage_server_waits').catch(() => 0);
    if (waits > 0) return;
    await pause(5);
  }
}

// Settles when the first of `events` settles, or Y waits for its turn.
async function untilYWaitsOr(y, ...events) {
  let settled = false;
  const event = Promise.race(events).finally(() => {
    settled = true;
  });
  await Promise.race([event, waitingForTheTurn(y, () => settled)]);
  settled = true;
}

// X's sync begins first, with its write held at the server; Y's sync
// begins. Where two syncs could run at once the server would store Y's
// write first and X's older copy last (`order` "x last"), or X's first and
// Y's last once Y had read before X wrote ("y last").
async function syncBoth(riders, x, y, order) {
  const xWrite = riders.hold('PUT', 'A1');
  const yRead = riders.hold('GET', 'A2');
  const yWrite = order === 'y last' ? riders.hold('PUT', 'A2') : null;
  const xSync = x.ok('garage_sync');
  await xWrite.arrived;
  const ySync = y.ok('garage_sync');
  if (order === 'x last') {
    yRead.release();
    await untilYWaitsOr(y, ySync);
  } else {
    await untilYWaitsOr(y, yRead.arrived);
    yRead.release();
  }
  xWrite.release();
  if (yWrite) {
    await xWrite.done;
    yWrite.release();
  }
  return Promise.all([xSync, ySync]);
}

async function bothFieldsKept(madeHere, saved, order) {
  await twoPrograms(madeHere, async (riders, x, y, options, id) => {
    await x.set(id, 'redline', 15000);
    await y.set(id, 'name', 'Y-NAME');
    if (saved) {
      await x.ok('garage_local_save');
      await y.ok('garage_local_save');
    }
    const [xReply, yReply] = await syncBoth(riders, x, y, order);
    // X's sync may have taken Y's saved change in from the file after its
    // write began; Y's, the later one, carried everything.
    assert.ok(xReply.garage.unsynced <= (saved ? 1 : 0), `X has changes left after its sync: ${JSON.stringify(xReply.garage)}`);
    assert.equal(yReply.garage.unsynced, 0, 'Y has changes left after its sync');
    assert.deepEqual(riders.fields('A', id), { name: 'Y-NAME', redline: 15000 }, 'A\'s server');
    for (const program of [x, y]) {
      await program.ok('garage_local_save');
      assert.equal((await program.list()).unsynced, 0, `${program.name} after its save`);
    }
    await freshReader(options, async (reader) => {
      assert.deepEqual(await reader.fields(id), { name: 'Y-NAME', redline: 15000 }, 'a program loading the file');
      const writes = riders.writes.length;
      assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent again');
      assert.equal(riders.writes.length, writes);
    });
  });
}

const scenarios = [];
for (const madeHere of [true, false]) {
  for (const saved of [true, false]) {
    for (const order of ['x last', 'y last']) {
      const scenario = () => bothFieldsKept(madeHere, saved, order);
      const what = `${madeHere ? 'a bike made here' : 'a server bike'}, ${saved ? 'saved' : 'not saved'}, ${order}`;
      Object.defineProperty(scenario, 'name', { value: what });
      scenarios.push(scenario);
    }
  }
}
await runScenarios(scenarios, 'two programs syncing one bike at once kept both fields');
