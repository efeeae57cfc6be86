// Test hosts signed in as rider A on one data folder, each sync starting
// from the garage file as it stands. Y sets a bike's redline to 11111 and
// saves; X takes that in (it starts after the save, or saves a change of
// its own); Y sets 22222, saves and syncs. X's sync, which does not have to
// wait for its turn, must not send 11111 back: Y's sync settled it. The
// bike is A's server bike s1, or a bike made here that a sync already
// carried to the server. And a garage file whose waiting list holds two
// edits of one field loads with the rider's latest act of it only, which
// one sync sends.
//
//   GEARLOOM_HOST=... node host_garage_settled_edits.mjs
import assert from 'node:assert/strict';

import { freshReader, Program, restarted, runScenarios, withDataFolder } from './garage_programs.mjs';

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

// The garage file's waiting list holds two edits of s1's redline, 12000
// and then 14000, the second stamped `apart` µs after the first (0: the
// same stamp; negative: before it). A field has one waiting edit, the
// rider's latest act: the later stamp, or of equal stamps the later in the
// list. One sync sends it, and no later sync sends the other.
async function twoWaitingEditsOfOneField(apart) {
  const made = Date.now() * 1000;
  const latest = apart >= 0 ? 14000 : 12000;
  const text = JSON.stringify({
    account: { id: 'id:65', name: 'Rider A' },
    active: null,
    bikes: [{ id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track', redline: 13000 }],
    last_sync: null,
    local: [],
    pending: {
      s1: [
        { key: 'redline', made, ns: 'bike', value: 12000 },
        { key: 'redline', made: made + apart, ns: 'bike', value: 14000 },
      ],
    },
    picked: null,
    pulled: true,
    schema: 'corvantis-loom-garage-local/1',
  });
  const s1 = { id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track', redline: 13000 };
  await withDataFolder(['A'], async (riders, options, programs) => {
    const x = new Program('X', options);
    programs.push(x);
    const loaded = await x.ok('garage_local_load');
    assert.equal(loaded.note, undefined, `the load left something out: ${loaded.note}`);
    assert.equal((await x.list()).unsynced, 1, 'the field has more than one waiting edit');
    assert.equal((await x.fields('s1')).redline, latest, 'X shows another redline than the rider\'s last');
    await x.signIn('A');
    const synced = await x.ok('garage_sync');
    assert.equal(synced.sent, 1, `the sync: ${JSON.stringify(synced)}`);
    assert.equal(synced.garage.unsynced, 0, 'X has changes left after its sync');
    assert.equal(riders.bike('A', 's1').redline, latest, 'A\'s server after the sync');
    assert.equal((await x.ok('garage_sync')).sent, 0, 'a second sync sent the other edit');
    assert.equal(riders.bike('A', 's1').redline, latest, 'A\'s server after a second sync');
    await x.ok('garage_local_save');
    await freshReader(options, async (reader) => {
      assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
      assert.equal((await reader.fields('s1')).redline, latest, 'a program loading the file');
    });
  }, { garages: { A: [s1] }, file: text });
}

const scenarios = [];
for (const apart of [0, 5, -5]) {
  const scenario = () => twoWaitingEditsOfOneField(apart);
  Object.defineProperty(scenario, 'name', { value: `two waiting edits of one field, the second ${apart} µs after the first` });
  scenarios.push(scenario);
}
for (const bike of ['server bike', 'made here']) {
  for (const takeIn of ['at its start', 'by its own save']) {
    const scenario = () => olderEditStaysSettled(bike, takeIn);
    const what = bike === 'made here' ? 'a bike made here and synced' : 'a server bike';
    Object.defineProperty(scenario, 'name', { value: `${what} whose older redline X took in ${takeIn}` });
    scenarios.push(scenario);
  }
}
await runScenarios(scenarios, 'a sync sent no edit another sync had settled, nor an older edit of a field after a newer one');
