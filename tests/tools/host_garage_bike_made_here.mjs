// Test hosts on one data folder, all signed in as rider A, changing a bike
// made on this PC and saving and taking in each other's writes of the
// garage file: a change one program made reaches A's server even when
// another program carried the bike there first; a member one program
// cleared stays cleared beside another's change of its sibling; and the
// wet weight follows the weight and basis two programs set.
//
//   GEARLOOM_HOST=... node host_garage_bike_made_here.mjs
import assert from 'node:assert/strict';

import { freshReader, listed, runScenarios, withBikeL } from './garage_programs.mjs';

// The field of a server bike at a namespace and dotted key.
function serverField(bike, ns, key) {
  let at = ns === 'bike' ? bike : bike.ext?.[ns];
  for (const piece of key.split('.')) at = at?.[piece];
  return at;
}

// Checks the fields on A's server, in each program after a save, and in a
// program that loads the file afresh. `want` maps "ns:key" to a value
// (undefined: the bike holds no such field).
async function expectFields(riders, programs, options, id, want, what) {
  const bike = riders.bike('A', id);
  for (const [field, value] of Object.entries(want)) {
    const [ns, key] = field.split(':');
    assert.deepEqual(serverField(bike, ns, key), value, `A's server: ${what}, ${field}`);
  }
  const readers = [...programs];
  for (const program of programs) await program.ok('garage_local_save');
  await freshReader(options, async (reader) => {
    readers.push(reader);
    for (const program of readers) {
      const values = await program.values(id);
      for (const [field, value] of Object.entries(want)) {
        assert.deepEqual(values[field] ?? undefined, value, `${program.name}: ${what}, ${field}`);
      }
    }
  });
}

// X syncs L; Y, which has not taken X's write in yet, renames L, and saves
// first or not; then Y syncs. The rename reaches A's server in Y's sync and
// is never undone; every program, and one that loads the file, lists it.
async function renamedAfterAnotherProgramsSync(saveFirst) {
  await withBikeL(['X', 'Y'], async (riders, [x, y], options, id) => {
    await x.ok('garage_sync');
    assert.equal(riders.bike('A', id).name, 'L', 'X did not carry L to A\'s server');
    await y.set(id, 'name', 'L-RENAMED');
    assert.deepEqual(await listed(y, id), { name: 'L-RENAMED', unsynced: 1, listed: true }, 'Y after its rename');
    if (saveFirst) {
      await y.ok('garage_local_save');
      assert.deepEqual(await listed(y, id), { name: 'L-RENAMED', unsynced: 1, listed: true }, 'Y after its save');
      await freshReader(options, async (reader) => {
        assert.deepEqual(await listed(reader, id), { name: 'L-RENAMED', unsynced: 1, listed: true },
          'a program loading the file Y saved');
      });
    }
    const writes = riders.writesOf('A', id);
    await y.ok('garage_sync');
    assert.equal(riders.bike('A', id).name, 'L-RENAMED', 'A\'s server after Y\'s sync');
    assert.equal(riders.writesOf('A', id), writes + 1, 'Y\'s sync did not write L once');
    assert.deepEqual(await listed(y, id), { name: 'L-RENAMED', unsynced: 0, listed: true }, 'Y after its sync');
    await x.ok('garage_local_save');
    assert.deepEqual(await listed(x, id), { name: 'L-RENAMED', unsynced: 0, listed: true }, 'X after its save');
    await freshReader(options, async (reader) => {
      assert.deepEqual(await listed(reader, id), { name: 'L-RENAMED', unsynced: 0, listed: true },
        'a program loading the file after both syncs');
      await reader.ok('garage_sync');
    });
    assert.equal(riders.writesOf('A', id), writes + 1, 'a later sync wrote L again');
  });
}

async function renamedAndSavedAfterAnotherProgramsSync() {
  await renamedAfterAnotherProgramsSync(true);
}

async function renamedAndSyncedAfterAnotherProgramsSync() {
  await renamedAfterAnotherProgramsSync(false);
}

// Three programs: X syncs L while Y sets L's intake lift and W its
// torque; each saves and syncs. Both changes reach A's server and stay.
async function twoChangesWhileAThirdSynced() {
  await withBikeL(['X', 'Y', 'W'], async (riders, [x, y, w], options, id) => {
    await x.ok('garage_sync');
    await y.edit(id, 'ravolt', 'engine.cams.intake.liftMm', 10.5);
    await w.edit(id, 'bike', 'tq', 50);
    await y.ok('garage_local_save');
    await w.ok('garage_local_save');
    await y.ok('garage_sync');
    await w.ok('garage_sync');
    await expectFields(riders, [x, y, w], options, id,
      { 'ravolt:engine.cams.intake.liftMm': 10.5, 'bike:tq': 50 }, 'Y\'s lift and W\'s torque');
    for (const program of [x, y, w]) {
      assert.equal((await program.list()).unsynced, 0, `${program.name} still has changes to send`);
    }
  });
}

// X syncs L; Y removes L and syncs: the removal reaches A's server.
async function removedAfterAnotherProgramsSync() {
  await withBikeL(['X', 'Y'], async (riders, [x, y], options, id) => {
    await x.ok('garage_sync');
    await y.engine('garage.local_delete', { id });
    assert.equal((await listed(y, id)).listed, false, 'Y lists L after removing it');
    await y.ok('garage_local_save');
    await y.ok('garage_sync');
    assert.equal(riders.bike('A', id).deleted, true, 'A\'s server still holds L after Y removed it');
    assert.equal((await listed(y, id)).listed, false, 'Y lists L again after its sync');
    await x.ok('garage_pull');
    assert.equal((await listed(x, id)).listed, false, 'X lists L after its pull');
  });
}

// Y syncs L; X, which loaded before that sync, removes L; Y, for which L
// is now a bike of A's Garage, renames it after that removal, and each
// saves (X first, or Y's rename made before X's save). The rename came
// after the removal, so it keeps the bike: the merge drops the removal,
// X's sync sends the renamed L, and nothing removes it. With Y's clock
// `yClock` seconds apart from X's, X saves first: Y's rename comes after
// every act saved in the file, the removal among them, whatever Y's clock
// says.
async function aRenameAfterARemovalKeepsTheBike(order, yClock = 0) {
  await withBikeL(['Y', 'X'], async (riders, [y, x], options, id) => {
    assert.equal((await y.ok('garage_sync')).sent, 1, 'Y did not carry L to A\'s server');
    await x.engine('garage.local_delete', { id });
    if (order === 'X saves first') await x.ok('garage_local_save');
    await y.set(id, 'name', 'L-RENAMED');
    if (order === 'Y renames first') await x.ok('garage_local_save');
    await y.ok('garage_local_save');
    const xSync = await x.ok('garage_sync');
    assert.equal(xSync.removed, 0, `X's sync removed L: ${JSON.stringify(xSync)}`);
    const ySync = await y.ok('garage_sync');
    assert.equal(ySync.sent, 0, `Y's sync: ${JSON.stringify(ySync)}`);
    assert.equal(riders.bike('A', id).deleted, undefined, 'A\'s server removed L');
    assert.equal(riders.bike('A', id).name, 'L-RENAMED', 'A\'s server lost the rename');
    for (const program of [x, y]) {
      await program.ok('garage_local_save');
      assert.deepEqual(await listed(program, id), { name: 'L-RENAMED', unsynced: 0, listed: true }, program.name);
    }
    await freshReader(options, async (reader) => {
      assert.deepEqual(await listed(reader, id), { name: 'L-RENAMED', unsynced: 0, listed: true }, 'a program loading the file');
      assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent again');
    });
  }, [], { Y: yClock });
}

// Y syncs L and renames it, and saves; then X, whose clock is `xClock`
// seconds apart from Y's, removes L and saves. The removal came after the
// rename (X's save took it in), so it stays: the sync removes L from A's
// Garage, and no program lists it again.
async function aRemovalAfterARenameRemovesTheBike(xClock) {
  await withBikeL(['Y', 'X'], async (riders, [y, x], options, id) => {
    assert.equal((await y.ok('garage_sync')).sent, 1, 'Y did not carry L to A\'s server');
    await y.set(id, 'name', 'L-RENAMED');
    await y.ok('garage_local_save');
    await x.engine('garage.local_delete', { id });
    await x.ok('garage_local_save');
    assert.equal((await listed(x, id)).listed, false, 'X lists L after removing it');
    await y.ok('garage_local_save');
    const ySync = await y.ok('garage_sync');
    assert.equal(ySync.removed, 1, `Y's sync did not remove L: ${JSON.stringify(ySync)}`);
    assert.equal(riders.bike('A', id).deleted, true, 'A\'s server kept L after its removal');
    assert.equal((await x.ok('garage_sync')).sent, 0, 'X sent L again');
    for (const program of [x, y]) {
      await program.ok('garage_local_save');
      assert.equal((await listed(program, id)).listed, false, `${program.name} lists L`);
      assert.equal((await program.list()).unsynced, 0, `${program.name} has changes left`);
    }
    await freshReader(options, async (reader) => {
      assert.equal((await listed(reader, id)).listed, false, 'a program loading the file lists L');
      assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent again');
    });
  }, [], { X: xClock });
}

// X's change and Y's, each made after both took X's last write in; then
// X, Y and X save, each taking the other's write in, and both sync.
async function changeApartAndSync(x, y, xChange, yChange) {
  await x.ok('garage_local_save');
  await y.ok('garage_local_save');
  await xChange();
  await yChange();
  await x.ok('garage_local_save');
  await y.ok('garage_local_save');
  await x.ok('garage_local_save');
  await x.ok('garage_sync');
  await y.ok('garage_sync');
}

// X clears the only member of an object of L's extension while Y sets a
// sibling of it; each saves, taking the other's write in, and both sync.
async function clearBesideASibling(cleared, sibling) {
  await withBikeL(['X', 'Y'], async (riders, [x, y], options, id) => {
    await x.edit(id, 'ravolt', cleared.key, cleared.value);
    await changeApartAndSync(x, y,
      () => x.edit(id, 'ravolt', cleared.key, null),
      () => y.edit(id, 'ravolt', sibling.key, sibling.value));
    await expectFields(riders, [x, y], options, id,
      { [`ravolt:${cleared.key}`]: undefined, [`ravolt:${sibling.key}`]: sibling.value },
      `X's clear of ${cleared.key} beside Y's ${sibling.key}`);
  });
}

async function aClearedLiftStaysBesideTheDuration() {
  await clearBesideASibling({ key: 'engine.cams.intake.liftMm', value: 10.5 },
    { key: 'engine.cams.intake.durationDeg', value: 250 });
}

async function aClearedProgressiveStartStaysBesideTheShot() {
  await clearBesideASibling({ key: 'engine.nitrous.progressive.startPct', value: 20 },
    { key: 'engine.nitrous.shotHp', value: 75 });
}

// L weighs 350 lb, wet; X sets the weight to 400 while Y sets the basis to
// dry: the wet weight is the merged weight's, 430.
async function weightAndBasisFromTwoPrograms() {
  await withBikeL(['X', 'Y'], async (riders, [x, y], options, id) => {
    await x.edit(id, 'bike', 'weight', 350);
    await x.edit(id, 'bike', 'weightBasis', 'wet');
    await changeApartAndSync(x, y,
      () => x.edit(id, 'bike', 'weight', 400),
      () => y.edit(id, 'bike', 'weightBasis', 'dry'));
    await expectFields(riders, [x, y], options, id,
      { 'bike:weight': 400, 'bike:weightBasis': 'dry', 'bike:weightWetLb': 430 },
      'X\'s weight and Y\'s basis');
  });
}

await runScenarios([
  renamedAndSavedAfterAnotherProgramsSync,
  renamedAndSyncedAfterAnotherProgramsSync,
  twoChangesWhileAThirdSynced,
  removedAfterAnotherProgramsSync,
  Object.defineProperty(() => aRenameAfterARemovalKeepsTheBike('X saves first'), 'name',
    { value: 'a rename saved after another program saved its removal' }),
  Object.defineProperty(() => aRenameAfterARemovalKeepsTheBike('Y renames first'), 'name',
    { value: 'a rename made after a removal and saved after it' }),
  ...[-3600, 3600].flatMap((clock) => [
    Object.defineProperty(() => aRenameAfterARemovalKeepsTheBike('X saves first', clock), 'name',
      { value: `a rename saved after another program saved its removal, the renaming program's clock ${clock} s apart` }),
    Object.defineProperty(() => aRemovalAfterARenameRemovesTheBike(clock), 'name',
      { value: `a removal saved after another program saved its rename, the removing program's clock ${clock} s apart` }),
  ]),
  aClearedLiftStaysBesideTheDuration,
  aClearedProgressiveStartStaysBesideTheShot,
  weightAndBasisFromTwoPrograms,
], 'every program\'s change of a bike made here reached A\'s Garage and the file');
