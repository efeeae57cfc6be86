// Test hosts on one data folder, all signed in as rider A, whose sync of a
// bike made on this PC reached A's server but never heard back: the program
// killed while the write waited, or the connection dropped after the server
// stored the bike. A change made to that bike afterwards, here or in another
// program, is saved, reaches A's server with the next sync and is never
// counted as sent before it is. And a change of a bike that another PC
// removed from A's Garage settles at the sync that shows it gone, in words,
// instead of waiting for ever.
//
//   GEARLOOM_HOST=... node host_garage_unanswered_writes.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { FakeServer } from '../browser/fake-server.mjs';
import { freshReader, listed, restarted, Riders, runScenarios, withBikeL } from './garage_programs.mjs';

// A program's sync whose write the server stores and then answers no more:
// the program is killed while the write waits. Answers once the write's
// bikes are in A's Garage and the program has ended.
async function killedWhileTheWriteWaits(riders, program) {
  const lost = riders.loseNextAnswer('held');
  const syncing = program.host.invoke('garage_sync', {}).catch(() => null);
  await lost.stored;
  await program.host.kill();
  lost.release();
  await syncing;
}

// A program's sync whose write the server stores, then the connection
// drops: the sync says it failed.
async function answerLostAfterTheWrite(riders, program) {
  riders.loseNextAnswer('hang-up');
  const reply = await program.host.invoke('garage_sync', {});
  assert.ok('error' in reply, `${program.name}'s sync with its answer lost: ${JSON.stringify(reply)}`);
}

// A sync's answer, checked: how many bikes it sent, and that nothing is
// left to send.
async function syncSending(program, sent, what) {
  const reply = await program.ok('garage_sync');
  assert.equal(reply.sent, sent, `${program.name}'s sync ${what}: ${JSON.stringify(reply)}`);
  assert.equal(reply.garage.unsynced, 0, `${program.name} has changes left after its sync ${what}`);
  return reply;
}

// L as A's server holds it, as the program that synced lists it, as each
// other program still running lists it once it has saved (taking that
// sync's write of the file in), and as a program loading the file afresh
// lists it; that program's sync then sends nothing.
async function expectRenamed(riders, program, options, id, name, others = []) {
  assert.equal(riders.bike('A', id).name, name, 'A\'s server');
  assert.deepEqual(await listed(program, id), { name, unsynced: 0, listed: true }, `${program.name} after its sync`);
  await program.ok('garage_local_save');
  for (const other of others) {
    await other.ok('garage_local_save');
    assert.deepEqual(await listed(other, id), { name, unsynced: 0, listed: true }, `${other.name} after its save`);
  }
  await freshReader(options, async (reader) => {
    assert.deepEqual(await listed(reader, id), { name, unsynced: 0, listed: true }, 'a program loading the file');
    const writes = riders.writes.length;
    await syncSending(reader, 0, 'after everything was sent');
    assert.equal(riders.writes.length, writes, 'a sync with nothing to send wrote');
  });
}

// X syncs L and is killed while the write waits (the server stored L).
// Started again, X renames L or removes it, the page saves, and X syncs:
// the change reaches A's server.
async function killedThenChangedAfterTheRestart(change) {
  await withBikeL(['X'], async (riders, [x], options, id) => {
    await killedWhileTheWriteWaits(riders, x);
    assert.equal(riders.bike('A', id).name, 'L', 'the killed sync did not store L');
    const again = await restarted(options, 'X again');
    try {
      if (change === 'rename') {
        await again.set(id, 'name', 'L-RENAMED');
        await again.ok('garage_local_save');
        await syncSending(again, 1, 'after the restart');
        await expectRenamed(riders, again, options, id, 'L-RENAMED');
      } else {
        await again.engine('garage.local_delete', { id });
        await again.ok('garage_local_save');
        const reply = await syncSending(again, 1, 'after the restart');
        assert.equal(reply.removed, 1, `X's sync did not send the removal: ${JSON.stringify(reply)}`);
        assert.equal(riders.bike('A', id).deleted, true, 'A\'s server still holds L');
        assert.equal((await listed(again, id)).listed, false, 'X lists L again');
        await again.ok('garage_local_save');
        await freshReader(options, async (reader) => {
          assert.deepEqual(await listed(reader, id), { name: undefined, unsynced: 0, listed: false },
            'a program loading the file');
        });
      }
    } finally {
      await again.host.close();
    }
  });
}

async function killedThenRenamedAfterTheRestart() {
  await killedThenChangedAfterTheRestart('rename');
}

async function killedThenRemovedAfterTheRestart() {
  await killedThenChangedAfterTheRestart('remove');
}

// X made L; Y syncs it and is killed while the write waits. X, which never
// restarted, renames L, saves (taking Y's write of the file in) and syncs:
// the rename reaches A's server.
async function anotherProgramKilledWhileItsWriteWaited() {
  await withBikeL(['X', 'Y'], async (riders, [x, y], options, id) => {
    await killedWhileTheWriteWaits(riders, y);
    await x.set(id, 'name', 'L-RENAMED');
    await x.ok('garage_local_save');
    await syncSending(x, 1, 'after Y was killed');
    await expectRenamed(riders, x, options, id, 'L-RENAMED');
  });
}

// X made L; Y (having renamed L first, or not) syncs it, and the
// connection drops once the server stored it. X renames L, or sets its
// redline, saves and syncs twice: X's change reaches A's server beside
// Y's rename, and the second sync sends nothing.
async function anotherProgramsAnswerLost(yRenames) {
  await withBikeL(['X', 'Y'], async (riders, [x, y], options, id) => {
    if (yRenames) await y.set(id, 'name', 'L-Y');
    await answerLostAfterTheWrite(riders, y);
    if (yRenames) {
      await x.set(id, 'redline', 14000);
    } else {
      await x.set(id, 'name', 'L-RENAMED');
    }
    await x.ok('garage_local_save');
    await syncSending(x, 1, 'after Y\'s answer was lost');
    await syncSending(x, 0, 'a second time');
    const name = yRenames ? 'L-Y' : 'L-RENAMED';
    await expectRenamed(riders, x, options, id, name, [y]);
    if (yRenames) assert.equal(riders.bike('A', id).redline, 14000, 'A\'s server lost X\'s redline');
  });
}

async function anotherProgramsAnswerLostThenRenamedHere() {
  await anotherProgramsAnswerLost(false);
}

async function anotherProgramRenamedAndLostItsAnswerThenAFieldHere() {
  await anotherProgramsAnswerLost(true);
}

// X renames s1 of A's Garage; another PC removes s1 meanwhile. Each of
// three syncs (the last after a restart) answers ok with nothing sent, and
// nothing stays unsynced once the first has shown s1 gone; its answer
// names the bike whose change was not sent.
async function aChangeOfABikeRemovedElsewhere() {
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A']);
  riders.garages.A = [{ id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track', year: 2009 }];
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-removed-elsewhere-'));
  const options = { accountsBase: fake.base, dataDir };
  const programs = [];
  try {
    const x = await restarted(options, 'X');
    programs.push(x);
    await x.ok('garage_pull');
    await x.set('s1', 'name', 'Track-RENAMED');
    await x.ok('garage_local_save');
    assert.equal((await x.list()).unsynced, 1, 'X before its sync');
    riders.removeElsewhere('A', 's1');
    const first = await syncSending(x, 0, 'once s1 was removed elsewhere');
    assert.deepEqual(first.gone, [{ id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track-RENAMED', year: 2009 }],
      `the sync does not name s1: ${JSON.stringify(first)}`);
    await syncSending(x, 0, 'a second time');
    await x.ok('garage_local_save');
    const again = await restarted(options, 'X again');
    programs.push(again);
    assert.equal((await again.list()).unsynced, 0, 'X after the restart');
    const last = await syncSending(again, 0, 'after the restart');
    assert.equal(last.gone, undefined, 'a later sync names s1 again');
    assert.equal(riders.writes.length, 0, 'a sync wrote s1 back');
  } finally {
    for (const program of programs) await program.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

// X made L and synced it, and W took that in; Y, before taking it in,
// removes L and syncs (the removal reaches A's server), while W renames L,
// a bike of A's Garage to W, and saves. W's sync shows L gone and settles
// the rename; then every program, and one loading the file, has nothing
// left to send.
async function aRenameOfABikeAnotherProgramRemoved() {
  await withBikeL(['X', 'Y', 'W'], async (riders, [x, y, w], options, id) => {
    await syncSending(x, 1, 'of L');
    await w.ok('garage_local_save');
    assert.equal((await listed(w, id)).unsynced, 0, 'W did not take X\'s sync of L in');
    await y.engine('garage.local_delete', { id });
    await y.ok('garage_local_save');
    await syncSending(y, 1, 'of L\'s removal');
    assert.equal(riders.bike('A', id).deleted, true, 'Y\'s removal did not reach A\'s server');
    await w.set(id, 'name', 'L-RENAMED');
    await w.ok('garage_local_save');
    const reply = await syncSending(w, 0, 'once L was removed');
    assert.deepEqual((reply.gone ?? []).map((bike) => bike.id), [id], `W's sync does not name L: ${JSON.stringify(reply)}`);
    for (const program of [x, y, w]) {
      await program.ok('garage_local_save');
      await program.ok('garage_sync');
      assert.equal((await program.list()).unsynced, 0, `${program.name} still has changes to send`);
    }
    await freshReader(options, async (reader) => {
      assert.deepEqual(await listed(reader, id), { name: undefined, unsynced: 0, listed: false }, 'a program loading the file');
    });
    assert.equal(riders.bike('A', id).deleted, true, 'L came back to A\'s server');
  });
}

await runScenarios([
  killedThenRenamedAfterTheRestart,
  killedThenRemovedAfterTheRestart,
  anotherProgramKilledWhileItsWriteWaited,
  anotherProgramsAnswerLostThenRenamedHere,
  anotherProgramRenamedAndLostItsAnswerThenAFieldHere,
  aChangeOfABikeRemovedElsewhere,
  aRenameOfABikeAnotherProgramRemoved,
], 'every change of a bike whose write went unanswered reached A\'s Garage, and none waits for ever');
