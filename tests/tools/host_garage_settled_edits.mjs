// Test hosts signed in as rider A on one data folder, each sync starting
// from the garage file as it stands. Y sets a bike's redline to 11111 and
// saves; X takes that in (it starts after the save, or saves a change of
// its own); Y sets 22222, saves and syncs. X's sync, which does not have to
// wait for its turn, must not send 11111 back: Y's sync settled it. The
// bike is A's server bike s1, or a bike made here that a sync already
// carried to the server.
//
//   GEARLOOM_HOST=... node host_garage_settled_edits.mjs
import assert from 'node:assert/strict';

import { freshReader, restarted, runScenarios, withDataFolder } from './garage_programs.mjs';

// Y on a fresh data folder holding the bike (s1 at A's server, or L made
// by Y and synced); `body` gets the riders, Y, the options, the id and the
// list of programs to close.
async function withY(bike, body) {
  const garages = bike === 'server bike' ? { A: [{ id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track' }] } : {};
  await withDataFolder(['A'], async (riders, options, programs) => {
    const y = await restarted(options, 'Y');
    programs.push(y);
    await y.ok('garage_pull');
    let id = 's1';
    if (bike === 'made here') {
      id = await y.newBike('L');
      await y.ok('garage_local_save');
      assert.equal((await y.ok('garage_sync')).sent, 1, 'Y did not carry L to the server');
      riders.bike('A', id);
    }
    await body(riders, y, options, id, programs);
  }, { garages });
}

async function olderEditStaysSettled(bike, takeIn) {
  await withY(bike, async (riders, y, options, id, programs) => {
    const name = bike === 'made here' ? 'L' : 'Track';
    let x = null;
    if (takeIn === 'by its own save') {
      x = await restarted(options, 'X');
      programs.push(x);
    }
    await y.set(id, 'redline', 11111);
    await y.ok('garage_local_save');
    let xName = name;
    if (takeIn === 'at its start') {
      x = await restarted(options, 'X');
      programs.push(x);
    } else {
      xName = 'X-NAME';
      await x.set(id, 'name', xName);
      await x.ok('garage_local_save');
    }
    assert.equal((await x.fields(id)).redline, 11111, 'X did not take in Y\'s 11111');

    await y.set(id, 'redline', 22222);
    await y.ok('garage_local_save');
    const ySync = await y.ok('garage_sync');
    assert.equal(ySync.garage.unsynced, 0, 'Y has changes left after its sync');
    assert.equal(riders.bike('A', id).redline, 22222, 'A\'s server after Y\'s sync');

    const xSync = await x.ok('garage_sync');
    assert.deepEqual(riders.fields('A', id), { name: xName, redline: 22222 }, 'A\'s server after X\'s sync');
    assert.equal(xSync.garage.unsynced, 0, `X has changes left after its sync: ${JSON.stringify(xSync.garage)}`);
    assert.equal(xSync.file_error, undefined, xSync.file_error);
    assert.deepEqual(await x.fields(id), { name: xName, redline: 22222 }, 'X after its sync');

    const yAgain = await y.ok('garage_sync');
    assert.equal(yAgain.garage.unsynced, 0, 'Y has changes left after its second sync');
    assert.deepEqual(riders.fields('A', id), { name: xName, redline: 22222 }, 'A\'s server after Y synced again');
    for (const program of [x, y]) {
      await program.ok('garage_local_save');
      assert.equal((await program.list()).unsynced, 0, `${program.name} after its save`);
      assert.deepEqual(await program.fields(id), { name: xName, redline: 22222 }, `${program.name} after its save`);
    }
    await freshReader(options, async (reader) => {
      assert.deepEqual(await reader.fields(id), { name: xName, redline: 22222 }, 'a program loading the file');
      assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
      const writes = riders.writes.length;
      assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent again');
      assert.equal(riders.writes.length, writes);
    });
  });
}

const scenarios = [];
for (const bike of ['server bike', 'made here']) {
  for (const takeIn of ['at its start', 'by its own save']) {
    const scenario = () => olderEditStaysSettled(bike, takeIn);
    const what = bike === 'made here' ? 'a bike made here and synced' : 'a server bike';
    Object.defineProperty(scenario, 'name', { value: `${what} whose older redline X took in ${takeIn}` });
    scenarios.push(scenario);
  }
}
await runScenarios(scenarios, 'a sync that did not wait for its turn sent no edit another sync had settled');
