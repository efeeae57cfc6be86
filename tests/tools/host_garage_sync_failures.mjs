// Test hosts signed in as rider A whose garage file cannot be written when
// a sync needs it (another process holding its lock, a folder standing at
// its name, a Garage past the file's 80 MiB), cannot be read as a Garage
// when a sync takes it in (unreadable to the program, cut short, past 80
// MiB), whose sync's read lists no bikes readably, or whose file holds a
// record under a key that is not the id of a bike made here; and another
// program that saved to a file another program set aside and wrote anew
// while it ran. No change the
// rider made is lost, nothing leaves A's server that the rider did not
// remove, and every answer says what happened to the file.
//
//   GEARLOOM_HOST=... node host_garage_sync_failures.mjs
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { FakeServer } from '../browser/fake-server.mjs';
import {
  expectSetAside, freshReader, keptCopies, listed, Program, restarted, Riders, runScenarios, withBikeL, withDataFolder,
} from './garage_programs.mjs';

const FILE = 'garage-local.json';
const MOST_FILE_BYTES = 80 * 1024 * 1024;
// A save waits this long for another program's hold of the file.
const SHORT_WAIT = ['--lock-wait-ms=300'];

const NOT_SENT = /^Nothing was sent to your Corvantis Garage, because this PC's Garage file could not be written first: /;
const NOT_WRITTEN = /^This PC's Garage file could not be written: /;

// Another process holds the garage file's lock (flock(1)) until release().
async function holdFileLock(dataDir) {
  const holder = spawn('flock', [join(dataDir, `${FILE}.lock`), 'sh', '-c', 'echo held; exec cat >/dev/null'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const [line] = await Promise.race([once(holder.stdout, 'data'), once(holder, 'exit').then(() => ['exited'])]);
  assert.equal(String(line).trim(), 'held', 'flock did not take the lock');
  return {
    release: async () => {
      holder.stdin.end();
      if (holder.exitCode === null) await once(holder, 'exit');
    },
  };
}

// A folder stands at the file's name until undone; the file then is back.
function folderAtTheName(dataDir) {
  const path = join(dataDir, FILE);
  const bytes = readFileSync(path);
  rmSync(path);
  mkdirSync(path);
  return {
    release: async () => {
      rmSync(path, { recursive: true });
      writeFileSync(path, bytes, { mode: 0o600 });
    },
  };
}

async function makeCause(kind, options) {
  return kind === 'lock' ? holdFileLock(options.dataDir) : folderAtTheName(options.dataDir);
}

// A sync whose write the server would store and then never answer: with
// the fix, the sync answers first that nothing was sent; without it, the
// write is stored and the program is killed while it waits. Either way
// the program ends. Answers the sync's reply, or null when it was killed.
async function syncThenKill(riders, program) {
  const lost = riders.loseNextAnswer('held');
  const syncing = program.host.invoke('garage_sync', {});
  const first = await Promise.race([lost.stored.then(() => null), syncing]);
  if (first === null) {
    await program.host.kill();
    lost.release();
    await syncing.catch(() => null);
    return null;
  }
  lost.keep();
  await program.host.kill();
  return first;
}

// What the program had to say of a sync that could not record its write:
// a sentence saying nothing was sent.
async function expectNothingSent(reply, what) {
  assert.ok(reply, `${what}: the write went out without its record in the garage file`);
  assert.ok('error' in reply, `${what}: ${JSON.stringify(reply)}`);
  assert.match(reply.error, NOT_SENT, what);
}

// After the restart, the change reached A's server: L removed (never
// there, or marked deleted), or its redline cleared with its name kept.
async function expectChangeAtServer(riders, program, options, id, change) {
  const held = riders.garages.A.find((bike) => bike.id === id);
  if (change === 'remove') {
    assert.ok(!held || held.deleted === true, `A's server still holds L: ${JSON.stringify(held)}`);
    assert.equal((await listed(program, id)).listed, false, `${program.name} lists L again`);
  } else {
    assert.ok(held, 'L never reached A\'s server');
    assert.equal(held.redline, undefined, `A's server kept L's redline: ${JSON.stringify(held)}`);
    assert.equal(held.name ?? held.model, 'L', 'A\'s server lost L\'s name');
  }
  assert.equal((await program.list()).unsynced, 0, `${program.name} has changes left`);
  await program.ok('garage_local_save');
  await freshReader(options, async (reader) => {
    const entry = await listed(reader, id);
    assert.equal(entry.listed, change !== 'remove', 'a program loading the file');
    assert.equal(entry.unsynced, 0, 'a program loading the file has changes left');
    if (change !== 'remove') assert.equal((await reader.fields(id)).redline ?? null, null, 'the file kept L\'s redline');
    const writes = riders.writes.length;
    assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent again');
    assert.equal(riders.writes.length, writes, 'a sync with nothing to send wrote');
  });
}

// Item: a sync of L (made here, redline set) whose record cannot be written
// (lock held, folder at the name) sends nothing; once the cause is gone the
// program restarts, removes L or clears its redline, saves and syncs.
async function aWriteWhoseRecordCannotBeWritten(kind, change) {
  await withBikeL(['X'], async (riders, [x], options, id) => {
    await x.set(id, 'redline', 14000);
    await x.ok('garage_local_save');
    const cause = await makeCause(kind, options);
    let reply;
    try {
      reply = await syncThenKill(riders, x);
    } finally {
      await cause.release();
    }
    const writes = riders.writes.length;
    const again = await restarted(options, 'X again', 'A');
    try {
      const entry = await listed(again, id);
      assert.ok(entry.listed && entry.unsynced >= 1, `X after the restart: ${JSON.stringify(entry)}`);
      if (change === 'remove') {
        await again.engine('garage.local_delete', { id });
      } else {
        await again.edit(id, 'bike', 'redline', null);
      }
      await again.ok('garage_local_save');
      const synced = await again.ok('garage_sync');
      assert.equal(synced.file_error, undefined, `the file could not be written: ${synced.file_error}`);
      await expectChangeAtServer(riders, again, options, id, change);
      // The first sync said nothing was sent, and sent nothing.
      assert.equal(writes, 0, 'the first sync wrote');
      await expectNothingSent(reply, `the sync with ${kind}`);
    } finally {
      await again.host.close();
    }
  }, SHORT_WAIT);
}

// The garage file's text of a Garage that A holds (L made here) beside
// another account's bike made here padded with `pad` characters.
function nearTheCapText(l, pad) {
  const document = {
    account: { id: 'id:65', name: 'Rider A' },
    active: null,
    bikes: [],
    last_sync: null,
    local: [l],
    pending: {},
    picked: null,
    pulled: true,
    schema: 'corvantis-loom-garage-local/1',
    waiting: {
      'id:66': {
        last_sync: null,
        local: [{ id: 'gl-pad-1', make: 'Pad', model: 'Pad', notes: 'x'.repeat(pad) }],
        name: 'Rider B',
        pending: {},
        sending: {},
      },
    },
  };
  return JSON.stringify(document);
}

// Item: the record of L's copy would push the file past its 80 MiB (it
// stands 100 bytes under): the sync sends nothing. After a restart the
// rider removes L, saves and syncs.
async function aRecordPastTheFilesLimit() {
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A']);
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-near-the-cap-'));
  const options = { accountsBase: fake.base, dataDir, args: SHORT_WAIT };
  const l = { id: 'gl-l-1', make: 'Suzuki', model: 'L', name: 'L', redline: 14000, updatedAt: 1 };
  const path = join(dataDir, FILE);
  // The file as the program writes it once it has pulled, at `pad`.
  const writtenAt = async (pad) => {
    writeFileSync(path, nearTheCapText(l, pad), { mode: 0o600 });
    const program = await restarted(options, 'X');
    await program.ok('garage_pull');
    return program;
  };
  const programs = [];
  try {
    programs.push(await writtenAt(1000));
    const size = statSync(path).size;
    await programs.pop().host.close();
    const x = await writtenAt(1000 + MOST_FILE_BYTES - 100 - size);
    programs.push(x);
    assert.equal(statSync(path).size, MOST_FILE_BYTES - 100, 'the file does not stand 100 bytes under its limit');
    const reply = await syncThenKill(riders, x);
    programs.pop();
    const writes = riders.writes.length;
    const again = await restarted(options, 'X again');
    programs.push(again);
    await again.engine('garage.local_delete', { id: l.id });
    await again.ok('garage_local_save');
    await again.ok('garage_sync');
    await expectChangeAtServer(riders, again, options, l.id, 'remove');
    assert.equal(writes, 0, 'the first sync wrote');
    await expectNothingSent(reply, 'the sync past the limit');
    assert.match(reply.error, /80 MiB/);
  } finally {
    for (const program of programs) await program.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

// Item: the garage file's lock is held by another process for a whole
// sync. A sync of L (made here) sends nothing and says why; a sync of an
// edit of a server bike goes out and says the file could not be written.
// After a restart with no save between, a clear of the bike's redline
// reaches A's server, and nothing is lost.
async function theLockHeldThroughAWholeSync() {
  await withBikeL(['X'], async (riders, [x], options, id) => {
    riders.garages.A.push({ id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track', redline: 13000 });
    await x.set(id, 'redline', 14000);
    await x.ok('garage_pull');
    await x.set('s1', 'name', 'Track-RENAMED');
    await x.ok('garage_local_save');
    const lock = await holdFileLock(options.dataDir);
    let reply;
    try {
      reply = await x.host.invoke('garage_sync', {});
      assert.ok('error' in reply, `the sync with L while the file was held: ${JSON.stringify(reply)}`);
      assert.match(reply.error, NOT_SENT);
      assert.equal(riders.writes.length, 0, 'a write reached the server');
      await x.engine('garage.local_delete', { id });  // L waits no more: the edit of s1 alone
      reply = await x.ok('garage_sync');
      assert.equal(reply.sent, 1, `the sync of s1's edit: ${JSON.stringify(reply)}`);
      assert.match(reply.file_error ?? '', NOT_WRITTEN, `the sync's answer says nothing of the file: ${JSON.stringify(reply)}`);
      assert.match(reply.file_error, /Another Gearloom holds the garage file/);
      assert.equal(riders.bike('A', 's1').name, 'Track-RENAMED', 'A\'s server');
    } finally {
      await lock.release();
    }
    await x.host.kill();  // closed with no save after the sync
    const again = await restarted(options, 'X again');
    try {
      // The file still holds L and the rename: L's removal was never
      // written, and the rename goes again, which changes nothing.
      assert.equal((await listed(again, id)).listed, true, 'L after the restart');
      await again.edit(id, 'bike', 'redline', null);
      await again.edit('s1', 'bike', 'redline', null);
      await again.ok('garage_local_save');
      const synced = await again.ok('garage_sync');
      assert.equal(synced.file_error, undefined);
      assert.equal(synced.garage.unsynced, 0, 'X has changes left after its sync');
      assert.equal(riders.bike('A', id).redline, undefined, 'A\'s server kept L\'s redline');
      assert.deepEqual(riders.fields('A', 's1'), { name: 'Track-RENAMED', redline: undefined }, 'A\'s server s1');
      await again.ok('garage_local_save');
      await freshReader(options, async (reader) => {
        assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
        const fields = await reader.fields('s1');
        assert.equal(fields.name, 'Track-RENAMED', 'a program loading the file');
        assert.equal(fields.redline ?? null, null, 'a program loading the file');
      });
    } finally {
      await again.host.close();
    }
  }, SHORT_WAIT);
}

// Item: the sync's read answers 200 with "bikes" missing, null, an object,
// or only bikes with numeric ids. Nothing is sent, nothing settles, both
// edits stay counted, and the next proper sync sends them.
async function aReadWithoutAUsableBikeList() {
  const reads = {
    missing: { schema: 'corvantis-garage-v1' },
    null: { schema: 'corvantis-garage-v1', bikes: null },
    object: { schema: 'corvantis-garage-v1', bikes: { s1: { id: 's1' } } },
    'numeric ids': { schema: 'corvantis-garage-v1', bikes: [{ id: 1 }, { id: 2 }] },
  };
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A']);
  riders.garages.A = [{ id: 's1', make: 'Honda', model: 'CBR600RR' }, { id: 's2', make: 'KTM', model: 'Duke' }];
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-broken-read-'));
  const options = { accountsBase: fake.base, dataDir };
  const x = await restarted(options, 'X');
  try {
    await x.ok('garage_pull');
    for (const [form, read] of Object.entries(reads)) {
      await x.set('s1', 'name', `One ${form}`);
      await x.set('s2', 'redline', 14000 + form.length);
      await x.ok('garage_local_save');
      riders.answerNextRead(read);
      const writes = riders.writes.length;
      const reply = await x.host.invoke('garage_sync', {});
      assert.deepEqual(reply.error, 'Unexpected garage response', `bikes ${form}: ${JSON.stringify(reply)}`);
      assert.equal(riders.writes.length, writes, `bikes ${form}: a write went out`);
      assert.equal((await x.list()).unsynced, 2, `bikes ${form}: the edits no longer count`);
      await x.ok('garage_local_save');
      const synced = await x.ok('garage_sync');
      assert.equal(synced.sent, 2, `bikes ${form}, then a proper read: ${JSON.stringify(synced)}`);
      assert.equal(synced.gone, undefined, `bikes ${form}: a bike was named gone`);
      assert.equal(riders.bike('A', 's1').name, `One ${form}`, `bikes ${form}: A's server s1`);
      assert.equal(riders.bike('A', 's2').redline, 14000 + form.length, `bikes ${form}: A's server s2`);
      assert.equal(synced.garage.unsynced, 0);
    }
    await x.ok('garage_local_save');
    await freshReader(options, async (reader) => {
      assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
      assert.deepEqual(await reader.listed(), ['Duke', 'One numeric ids']);
    });
  } finally {
    await x.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

// Item: a file holds a pending rename of server bike s1 and a "sending"
// record under "s1", in the account's own changes or in another account's
// waiting ones. The load sets the record aside (its bytes kept in the copy
// of the file), says so, and the account's sync sends the rename and never
// a removal of s1.
async function aRecordUnderAServerBikesId(where) {
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A', 'B']);
  const rider = where === 'own' ? 'A' : 'B';
  const s1 = { id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track' };
  riders.garages[rider] = [s1];
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-foreign-record-'));
  const options = { accountsBase: fake.base, dataDir };
  const changes = {
    pending: { s1: [{ key: 'name', ns: 'bike', value: 'Track-RENAMED' }] },
    sending: { s1: s1 },
  };
  const document =
    where === 'own'
      ? { account: { id: 'id:65', name: 'Rider A' }, bikes: [s1], pulled: true, schema: 'corvantis-loom-garage-local/1', ...changes }
      : {
          account: { id: 'id:65', name: 'Rider A' },
          schema: 'corvantis-loom-garage-local/1',
          waiting: { 'id:66': { last_sync: null, local: [], name: 'Rider B', ...changes } },
        };
  const text = JSON.stringify(document);
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(join(dataDir, FILE), text, { mode: 0o600 });
  const x = new Program('X', options);
  try {
    const loaded = await x.ok('garage_local_load');
    await x.signIn(rider);
    const reply = await x.ok('garage_sync');
    const held = riders.bike(rider, 's1');
    assert.equal(held.deleted, undefined, `${rider}'s server removed s1`);
    assert.equal(held.name, 'Track-RENAMED', `${rider}'s server lost the rename`);
    assert.equal(reply.removed, 0, `the sync removed a bike: ${JSON.stringify(reply)}`);
    assert.equal(reply.sent, 1);
    const part = where === 'own' ? '1 record of a bike on its way to your Corvantis Garage' : "1 part of another account's changes";
    expectSetAside(loaded, dataDir, text, part);
    await x.ok('garage_local_save');
    const reader = new Program('Z', options);
    try {
      const fresh = await reader.ok('garage_local_load');
      assert.equal(fresh.note, undefined, `a later load still leaves something out: ${fresh.note}`);
      await reader.signIn(rider);
      assert.deepEqual(await listed(reader, 's1'), { name: 'Track-RENAMED', unsynced: 0, listed: true }, 'a program loading the file');
    } finally {
      await reader.host.close();
    }
  } finally {
    await x.host.close();
    await fake.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

const NOT_TAKEN_IN = /^Nothing was sent to your Corvantis Garage, because this PC's Garage file could not be brought up to date first: /;

// Root reads any file: the program that must not read the garage file runs
// without the privileges that override a file's mode.
const WITHOUT_OVERRIDE = process.getuid?.() === 0
  ? ['setpriv', '--inh-caps=-dac_override,-dac_read_search', '--bounding-set=-dac_override,-dac_read_search', '--']
  : [];

// How the garage file is spoiled before the sync: made unreadable to the
// program (mode 000), cut to half its bytes, or padded past 80 MiB.
function spoil(path, how) {
  if (how === 'unreadable') {
    chmodSync(path, 0o000);
  } else if (how === 'cut short') {
    const bytes = readFileSync(path);
    writeFileSync(path, bytes.subarray(0, Math.floor(bytes.length / 2)));
  } else {
    const bytes = readFileSync(path);
    writeFileSync(path, Buffer.concat([bytes, Buffer.alloc(MOST_FILE_BYTES + 1 - bytes.length, 0x20)]));
  }
}

// Item: X makes L, sets a redline of A's server bike s1 and saves; Y (or
// nobody: X's own last write) renames s1 and saves. The garage file then
// cannot be read as a Garage, and X syncs: nothing is sent, and the answer
// says why. A file X may not read stays where it is, and the next sync
// once it reads takes it in and sends everything, Y's rename too; a file
// cut short or past the limit is moved aside, its copy named byte for
// byte, and the next sync sends X's own Garage.
async function aTakeInThatCannotReadTheFile(how, whose) {
  const s1 = { id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track', redline: 13000 };
  await withDataFolder(['A'], async (riders, options, programs) => {
    const x = await restarted({ ...options, wrap: WITHOUT_OVERRIDE }, 'X');
    programs.push(x);
    await x.ok('garage_pull');
    const id = await x.newBike('L');
    await x.set('s1', 'redline', 12000);
    await x.ok('garage_local_save');
    if (whose === 'Y\'s write') {
      const y = await restarted(options, 'Y');
      await y.set('s1', 'name', 'Track-RENAMED');
      await y.ok('garage_local_save');
      await y.host.close();
    }
    const path = join(options.dataDir, FILE);
    const before = readFileSync(path);
    spoil(path, how);
    const spoilt = how === 'unreadable' ? before : readFileSync(path);

    const refused = await x.host.invoke('garage_sync', {});
    assert.ok('error' in refused, `the sync of a file that cannot be read: ${JSON.stringify(refused)}`);
    assert.match(refused.error, NOT_TAKEN_IN);
    assert.equal(riders.writes.length, 0, 'a write reached the server');
    assert.equal((await x.list()).unsynced, 2, 'X\'s changes are no longer counted');
    let renamed = whose === 'Y\'s write';
    if (how === 'unreadable') {
      assert.ok(refused.error.endsWith(`The garage file ${path} could not be read: Permission denied (os error 13)`), refused.error);
      assert.deepEqual(keptCopies(options.dataDir), [], 'a file X may not read was moved aside');
      chmodSync(path, 0o600);
      assert.ok(readFileSync(path).equals(before), 'the file X may not read changed');
    } else {
      const copies = keptCopies(options.dataDir);
      assert.equal(copies.length, 1, `the copies kept: ${copies}`);
      assert.ok(refused.error.endsWith(`. The file was kept as ${join(options.dataDir, copies[0])}.`), refused.error);
      assert.ok(readFileSync(join(options.dataDir, copies[0])).equals(spoilt), 'the copy is not the file as it was');
      assert.equal(existsSync(path), false, 'the file is still at its name');
      renamed = false;  // in the copy only: the next sync starts from X's Garage
    }

    const synced = await x.ok('garage_sync');
    assert.equal(synced.sent, 2, `the next sync: ${JSON.stringify(synced)}`);
    assert.equal(synced.garage.unsynced, 0, 'X has changes left after its sync');
    assert.deepEqual(riders.fields('A', 's1'), { name: renamed ? 'Track-RENAMED' : 'Track', redline: 12000 }, 'A\'s server s1');
    assert.equal(riders.bike('A', id).name, 'L', 'A\'s server lacks L');
    await x.ok('garage_local_save');
    await freshReader(options, async (reader) => {
      assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
      assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent again');
    });
  }, { garages: { A: [s1] } });
}

// The words a program's Garage list says once another program wrote the
// garage file anew after the one it had read was lost.
const WRITTEN_ANEW = 'Another Gearloom on this PC wrote your garage file anew';

// X and Y run on one data folder; Y renames s1 (or makes bike L-BY-Y) and
// saves. The file is then cut to half its bytes; X syncs, which moves it
// aside, and X saves, which writes it anew from X's Garage. Then Y saves
// (or syncs): Y's record is of a file that is lost, so it keeps what it
// holds as its own change, saved again and waiting to be sent, and its
// list says the file was written anew until a sync has gone through.
async function aFileWrittenAnewWhileAnotherProgramRuns(change, then) {
  const s1 = { id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track' };
  await withDataFolder(['A'], async (riders, options, programs) => {
    const x = await restarted(options, 'X');
    const y = await restarted(options, 'Y');
    programs.push(x, y);
    await x.ok('garage_pull');
    await y.ok('garage_pull');
    let id = 's1';
    let name = 'Track-RENAMED';
    if (change === 'a rename') {
      await y.set('s1', 'name', name);
    } else {
      id = await y.newBike('L-BY-Y');
      name = 'L-BY-Y';
    }
    await y.ok('garage_local_save');
    const path = join(options.dataDir, FILE);
    const bytes = readFileSync(path);
    writeFileSync(path, bytes.subarray(0, Math.floor(bytes.length / 2)));

    const refused = await x.host.invoke('garage_sync', {});
    assert.ok('error' in refused, `X's sync of a file cut short: ${JSON.stringify(refused)}`);
    assert.equal(keptCopies(options.dataDir).length, 1, 'the file cut short was not kept aside');
    await x.ok('garage_local_save');
    assert.ok(existsSync(path), 'X did not write the file anew');

    let list;
    if (then === 'saves') {
      await y.ok('garage_local_save');
      assert.deepEqual(await listed(y, id), { name, unsynced: 1, listed: true }, 'Y after its save');
      await freshReader(options, async (reader) => {
        assert.deepEqual(await listed(reader, id), { name, unsynced: 1, listed: true }, 'a program loading the file');
      });
      list = await y.list();
      assert.ok((list.file_note ?? '').startsWith(WRITTEN_ANEW), `Y was not told: ${JSON.stringify(list.file_note)}`);
      list = (await y.ok('garage_sync')).garage;
    } else {
      const synced = await y.ok('garage_sync');
      assert.equal(synced.sent, 1, `Y's sync: ${JSON.stringify(synced)}`);
      assert.ok((synced.garage.file_note ?? '').startsWith(WRITTEN_ANEW), `Y was not told: ${JSON.stringify(synced)}`);
      list = synced.garage;
    }
    assert.equal(list.unsynced, 0, `Y has changes left after its sync: ${JSON.stringify(list)}`);
    assert.equal(riders.bike('A', id).name, name, 'A\'s server lacks Y\'s change');
    assert.equal((await y.list()).file_note, undefined, 'Y still says the file was written anew after its sync');
    assert.equal((await x.ok('garage_sync')).sent, 0, 'X sent Y\'s change again');
    await y.ok('garage_local_save');
    await freshReader(options, async (reader) => {
      assert.deepEqual(await listed(reader, id), { name, unsynced: 0, listed: true }, 'a program loading the file');
    });
  }, { garages: { A: [s1] } });
}

const scenarios = [];
for (const change of ['a rename', 'a new bike']) {
  for (const then of ['saves', 'syncs']) {
    const scenario = () => aFileWrittenAnewWhileAnotherProgramRuns(change, then);
    Object.defineProperty(scenario, 'name', { value: `${change} of Y's, the file cut short and written anew by X, then Y ${then}` });
    scenarios.push(scenario);
  }
}
for (const how of ['unreadable', 'cut short', 'past 80 MiB']) {
  for (const whose of ['Y\'s write', 'X\'s own write']) {
    const scenario = () => aTakeInThatCannotReadTheFile(how, whose);
    Object.defineProperty(scenario, 'name', { value: `a take-in of ${whose}, ${how}` });
    scenarios.push(scenario);
  }
}
for (const kind of ['lock', 'folder']) {
  for (const change of ['remove', 'clear']) {
    const scenario = () => aWriteWhoseRecordCannotBeWritten(kind, change);
    Object.defineProperty(scenario, 'name', { value: `a record that cannot be written (${kind}), then ${change}` });
    scenarios.push(scenario);
  }
}
scenarios.push(aRecordPastTheFilesLimit, theLockHeldThroughAWholeSync, aReadWithoutAUsableBikeList);
for (const where of ['own', 'waiting']) {
  const scenario = () => aRecordUnderAServerBikesId(where);
  Object.defineProperty(scenario, 'name', { value: `a record under a server bike's id (${where})` });
  scenarios.push(scenario);
}
if (!existsSync('/usr/bin/flock')) throw new Error('flock(1) is needed: apt install util-linux');
await runScenarios(scenarios, 'no change was lost to a garage file that could not be written, a broken read or a foreign record');
