// A test host signed in as rider A edits server bike s1 twice: first a
// field in Bike setup, saved on this PC (a pending edit), then the same
// field from the gearing box straight to the Garage (garage_edit). The
// server stored the direct edit, so it is the newer value: the sync after
// it must not send the older pending one over it. A pending edit of
// another field stays and is sent, and so does an edit of its field made
// again while its answer waited, whatever its value. A direct edit the
// server refused leaves every pending edit as it was.
//
//   GEARLOOM_HOST=... node host_garage_direct_edit.mjs
import assert from 'node:assert/strict';

import { clockOffset, expectSetAside, freshReader, Program, restarted, runScenarios, withDataFolder } from './garage_programs.mjs';

// Each field: where Bike setup keeps it, the gearing box's name for it,
// the value set in Bike setup and the one saved from the gearing box.
const FIELDS = {
  redline: { ns: 'bike', key: 'redline', edit: 'redline', older: 12000, direct: 12500 },
  front: { ns: 'bike', key: 'front', edit: 'front', older: 15, direct: 16 },
  octane: { ns: 'loom', key: 'octane', edit: 'octane', older: 91, direct: 95 },
};

const S1 = { id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track', front: 17, redline: 13000 };

// The field's value as A's server holds s1.
function atServer(riders, field) {
  const bike = riders.bike('A', 's1');
  return field.ns === 'loom' ? bike.ext?.loom?.[field.key] : bike[field.key];
}

// X signed in as A, having pulled A's Garage (s1).
async function withX(body) {
  await withDataFolder(['A'], async (riders, options, programs) => {
    const x = await restarted(options, 'X');
    programs.push(x);
    await x.ok('garage_pull');
    await body(riders, x, options, programs);
  }, { garages: { A: [S1] } });
}

// Bike setup sets the field and renames s1, both saved; with `restart`
// the program starts again from the file; then the gearing box saves the
// field's other value to the Garage, and a sync follows.
async function directEditOutranksTheOlderEdit(name, restart) {
  const field = FIELDS[name];
  await withX(async (riders, first, options, programs) => {
    await first.edit('s1', field.ns, field.key, field.older);
    await first.edit('s1', 'bike', 'name', 'Track-RENAMED');
    await first.ok('garage_local_save');
    let x = first;
    if (restart) {
      await first.host.kill();
      programs.length = 0;
      x = await restarted(options, 'X again');
      programs.push(x);
    }
    assert.equal((await x.list()).unsynced, 2, 'Bike setup\'s edits are not pending');
    const edited = await x.ok('garage_edit', { id: 's1', edits: { [field.edit]: field.direct } });
    assert.equal(edited.edited, 's1');
    assert.equal(atServer(riders, field), field.direct, 'A\'s server after the direct edit');
    assert.equal(edited.garage.unsynced, 1, `the older edit still counts: ${JSON.stringify(edited.garage)}`);
    assert.equal((await x.values('s1'))[`${field.ns}:${field.key}`], field.direct, 'X after the direct edit');

    const synced = await x.ok('garage_sync');
    assert.equal(synced.sent, 1, `the sync of the rename: ${JSON.stringify(synced)}`);
    assert.equal(synced.garage.unsynced, 0, 'X has changes left after its sync');
    assert.equal(atServer(riders, field), field.direct, 'A\'s server after the sync');
    assert.equal(riders.bike('A', 's1').name, 'Track-RENAMED', 'A\'s server lost the rename');

    await x.ok('garage_local_save');
    await freshReader(options, async (reader) => {
      assert.equal((await reader.values('s1'))[`${field.ns}:${field.key}`], field.direct, 'a program loading the file');
      assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
      const writes = riders.writes.length;
      assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent again');
      assert.equal(riders.writes.length, writes);
    });
  });
}

// The server refuses the direct edit: both of Bike setup's edits stay
// pending and go with the next sync.
async function aRefusedDirectEditSettlesNothing() {
  const field = FIELDS.front;
  await withX(async (riders, x, options) => {
    await x.edit('s1', field.ns, field.key, field.older);
    await x.edit('s1', 'bike', 'name', 'Track-RENAMED');
    await x.ok('garage_local_save');
    riders.refuseNextWrite();
    const refused = await x.host.invoke('garage_edit', { id: 's1', edits: { front: field.direct } });
    assert.ok('error' in refused, `the refused edit answered ${JSON.stringify(refused)}`);
    assert.equal(atServer(riders, field), S1.front, 'A\'s server took the refused edit');
    assert.equal((await x.list()).unsynced, 2, 'a refused direct edit settled a pending edit');
    const synced = await x.ok('garage_sync');
    assert.equal(synced.garage.unsynced, 0);
    assert.deepEqual([atServer(riders, field), riders.bike('A', 's1').name], [field.older, 'Track-RENAMED'], 'A\'s server after the sync');
    await x.ok('garage_local_save');
    await freshReader(options, async (reader) => {
      assert.equal((await reader.values('s1'))['bike:front'], field.older, 'a program loading the file');
      assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
    });
  });
}

// A pending redline of 12000 is saved; the gearing box's edit sets 13000,
// which the server stores while its answer is held. Meanwhile the rider
// sets the redline again in X or in Y (to 14000 and back to 12000, or to
// 12000 once more) and saves. That edit was made after the direct edit, so
// its answer settles nothing of it, whatever its value: it stays pending
// and the next sync sends it.
async function anEditMadeAgainWhileTheDirectEditWaitedGoesOut(where, how) {
  await withX(async (riders, x, options, programs) => {
    await x.set('s1', 'redline', 12000);
    await x.ok('garage_local_save');
    let rider = x;
    if (where === 'Y') {
      rider = await restarted(options, 'Y');
      programs.push(rider);
    }
    const held = riders.holdAnswer('PUT', 'A1');
    const editing = x.host.invoke('garage_edit', { id: 's1', edits: { redline: 13000 } });
    await held.arrived;
    assert.equal(riders.bike('A', 's1').redline, 13000, 'A\'s server did not store the direct edit');
    for (const redline of how === 'to 14000 and back' ? [14000, 12000] : [12000]) {
      await rider.set('s1', 'redline', redline);
    }
    await rider.ok('garage_local_save');
    held.release();
    const edited = await editing;
    assert.ok('ok' in edited, `the direct edit: ${JSON.stringify(edited)}`);
    assert.equal((await x.list()).unsynced, 1, 'the later edit was settled');

    const synced = await x.ok('garage_sync');
    assert.equal(synced.sent, 1, `X's sync: ${JSON.stringify(synced)}`);
    assert.equal(synced.garage.unsynced, 0, 'X has changes left after its sync');
    assert.equal(riders.bike('A', 's1').redline, 12000, 'A\'s server lost the rider\'s last redline');
    if (rider !== x) assert.equal((await rider.ok('garage_sync')).sent, 0, 'Y sent the edit again');
    await x.ok('garage_local_save');
    await freshReader(options, async (reader) => {
      assert.equal((await reader.fields('s1')).redline, 12000, 'a program loading the file');
      assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
    });
  });
}

// A's server holds s1 at 12500 after the direct edit, nothing waits in
// `program`, its sync sends nothing, and a program loading the file agrees.
async function expectDirectEditStands(riders, program, options) {
  assert.equal(riders.bike('A', 's1').redline, 12500, 'A\'s server after the direct edit');
  const synced = await program.ok('garage_sync');
  assert.equal(synced.sent, 0, `${program.name}'s sync sent an older redline: ${JSON.stringify(synced)}`);
  assert.equal(synced.garage.unsynced, 0, `${program.name} has changes left after its sync`);
  assert.equal(riders.bike('A', 's1').redline, 12500, 'A\'s server after the sync');
  await program.ok('garage_local_save');
  await freshReader(options, async (reader) => {
    assert.equal((await reader.fields('s1')).redline, 12500, 'a program loading the file');
    assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
  });
}

// The garage file holds a waiting redline of 12000 for s1, stamped by a
// clock that ran `ahead` (an hour, a year) or with a stamp no clock gives
// (2^63 - 1, which the load sets aside, naming the bike). The gearing box
// then saves 12500: the press comes after every stamp the program loaded,
// so the older edit is settled and no sync sends it over the direct edit.
async function aDirectEditOutranksAnEditStampedAhead(ahead) {
  const made = ahead === '2^63 - 1' ? '9223372036854775807' : String((Date.now() + ahead * 1000) * 1000);
  const text = JSON.stringify({
    account: { id: 'id:65', name: 'Rider A' },
    active: null,
    bikes: [S1],
    last_sync: null,
    local: [],
    pending: { s1: [{ key: 'redline', made: 'MADE', ns: 'bike', value: 12000 }] },
    picked: null,
    pulled: true,
    schema: 'corvantis-loom-garage-local/1',
  }).replace('"MADE"', made);
  await withDataFolder(['A'], async (riders, options, programs) => {
    const x = new Program('X', options);
    programs.push(x);
    const loaded = await x.ok('garage_local_load');
    if (ahead === '2^63 - 1') {
      expectSetAside(loaded, options.dataDir, text, 'the changes waiting to be sent for the bike “Track” (id “s1”)');
    } else {
      assert.equal(loaded.note, undefined, `the load left something out: ${loaded.note}`);
      assert.equal((await x.list()).unsynced, 1, 'the waiting edit was not loaded');
    }
    await x.signIn('A');
    const edited = await x.ok('garage_edit', { id: 's1', edits: { redline: 12500 } });
    assert.equal(edited.garage.unsynced, 0, `the older edit still waits: ${JSON.stringify(edited.garage)}`);
    await expectDirectEditStands(riders, x, options);
  }, { garages: { A: [S1] }, file: text });
}

// X (rider A) saves a waiting redline of 12000; then Y, whose clock is
// `yClock` seconds apart from X's, saves 12500 from the gearing box. Y's
// press comes after every edit saved in the file, whatever the clocks say:
// its answer settles X's edit, and X's sync sends nothing over it.
async function aDirectEditAfterAnotherProgramSavedItsEdit(yClock) {
  await withX(async (riders, x, options, programs) => {
    const y = await restarted({ ...options, args: [...options.args, ...clockOffset(yClock)] }, 'Y');
    programs.push(y);
    await y.ok('garage_pull');
    await x.set('s1', 'redline', 12000);
    await x.ok('garage_local_save');
    const edited = await y.ok('garage_edit', { id: 's1', edits: { redline: 12500 } });
    assert.equal(edited.garage.unsynced, 0, `X's older edit still waits in Y: ${JSON.stringify(edited.garage)}`);
    await expectDirectEditStands(riders, x, options);
    assert.equal((await y.ok('garage_sync')).sent, 0, 'Y sent an older redline');
  });
}

// X saves a waiting redline of 12000 and is started again with its clock
// an hour back; the gearing box then saves 12500. The press comes after
// every stamp the program loaded, so the older edit never goes out.
async function aDirectEditAfterARestartWithTheClockBack() {
  await withX(async (riders, first, options, programs) => {
    await first.set('s1', 'redline', 12000);
    await first.ok('garage_local_save');
    await first.host.kill();
    programs.length = 0;
    const x = await restarted({ ...options, args: [...options.args, ...clockOffset(-3600)] }, 'X again');
    programs.push(x);
    assert.equal((await x.list()).unsynced, 1, 'the waiting edit was not loaded');
    await x.ok('garage_edit', { id: 's1', edits: { redline: 12500 } });
    await expectDirectEditStands(riders, x, options);
  });
}

const scenarios = [];
for (const ahead of [3600, 366 * 24 * 3600, '2^63 - 1']) {
  const scenario = () => aDirectEditOutranksAnEditStampedAhead(ahead);
  Object.defineProperty(scenario, 'name', { value: `a direct edit after loading an edit stamped ${typeof ahead === 'number' ? `${ahead} s ahead` : ahead}` });
  scenarios.push(scenario);
}
for (const clock of [-3600, 3600]) {
  const scenario = () => aDirectEditAfterAnotherProgramSavedItsEdit(clock);
  Object.defineProperty(scenario, 'name', { value: `a direct edit after another program saved its edit, clocks ${clock} s apart` });
  scenarios.push(scenario);
}
scenarios.push(aDirectEditAfterARestartWithTheClockBack);
for (const where of ['X', 'Y']) {
  for (const how of ['to 14000 and back', 'to 12000 again']) {
    const scenario = () => anEditMadeAgainWhileTheDirectEditWaitedGoesOut(where, how);
    Object.defineProperty(scenario, 'name', { value: `redline ${how} in ${where} while the direct edit waited` });
    scenarios.push(scenario);
  }
}
for (const name of Object.keys(FIELDS)) {
  for (const restart of [false, true]) {
    const scenario = () => directEditOutranksTheOlderEdit(name, restart);
    Object.defineProperty(scenario, 'name', { value: `${name}${restart ? ' after a restart' : ''}` });
    scenarios.push(scenario);
  }
}
scenarios.push(aRefusedDirectEditSettlesNothing);
await runScenarios(scenarios, 'a direct edit the server stored outranked the older pending edits of its fields');
