// A garage file, hand-edited or written by a faulty build, holds a waiting
// edit whose stamp no load takes, or what no bike made on this PC can be: a bike listed as made here under an id that
// is not one Gearloom gives such bikes (a server bike's id, free text, a
// local bike id in upper case, 10,000 characters, a NUL), a second bike
// under one id, or the record of a write of a bike made here with neither
// the bike nor a pending removal beside it; in the account's own changes
// or in another account's waiting ones. The load sets each aside (its
// bytes kept in the copy of the file) and names the bike, by its name and
// its id shown as an outside text is shown; the account's sync sends
// nothing of it, and removes nothing: the server's bike under that id
// stays as it is.
//
//   GEARLOOM_HOST=... node host_garage_bike_ids.mjs
import assert from 'node:assert/strict';

import { expectSetAside, Program, runScenarios, withDataFolder } from './garage_programs.mjs';

const S1 = { id: 's1', make: 'Honda', model: 'CBR1000RR-R', name: 'Track' };
const FOREIGN = 'listed as made on this PC under an id that is not one Gearloom gives such bikes';
const TAKEN = 'made on this PC without an id of its own';
const LOCAL_ID = 'gl-loyw3v28-2';

// A text as the rider is shown one from outside: control characters as
// spaces, cut after 300 characters with "…".
function shown(text) {
  const chars = [...text].map((c) => (c.codePointAt(0) < 0x20 || (c.codePointAt(0) >= 0x7f && c.codePointAt(0) <= 0x9f) ? ' ' : c));
  return chars.length > 300 ? `${chars.slice(0, 300).join('')}…` : chars.join('');
}

// The words that name a bike set aside: “name” (id “id”).
function named(name, id) {
  return `the bike “${shown(name)}” (id “${shown(id)}”)`;
}

// The garage file's text: A holds the Garage (s1 at the server); the
// bikes made here stand in A's "local" or in B's waiting entry.
function fileText(local, where) {
  const document = {
    account: { id: 'id:65', name: 'Rider A' },
    active: null,
    bikes: where === 'own' ? [S1] : [],
    last_sync: null,
    local: where === 'own' ? local : [],
    pending: {},
    picked: null,
    pulled: where === 'own',
    schema: 'corvantis-loom-garage-local/1',
  };
  if (where === 'waiting') {
    document.waiting = { 'id:66': { last_sync: null, local, name: 'Rider B', pending: {}, sending: {} } };
  }
  return JSON.stringify(document);
}

// Loads the file, checks the note names what was set aside and the copy
// kept; then syncs as the bikes' account: the server keeps its own bikes
// (`held`, s1 untouched), no write carries `id` unless `sent` says what
// the sync carries, and a program loading the file afresh leaves nothing
// out and sends nothing.
async function expectSetAsideAndNothingSent({ text, rider, words, id, held = ['Track'], sent = [] }) {
  await withDataFolder(['A', 'B'], async (riders, options, programs) => {
    const x = new Program('X', options);
    programs.push(x);
    expectSetAside(await x.ok('garage_local_load'), options.dataDir, text, words);

    await x.signIn(rider);
    const synced = await x.ok('garage_sync');
    assert.deepEqual(riders.carried(rider), sent, `what ${rider}'s writes carried`);
    assert.deepEqual(riders.held(rider), held, `${rider}'s server`);
    assert.deepEqual(riders.bike(rider, 's1'), S1, `${rider}'s server changed s1`);
    assert.equal(synced.sent, sent.length, `the sync: ${JSON.stringify(synced)}`);
    assert.equal(synced.removed, 0, `the sync removed a bike: ${JSON.stringify(synced)}`);
    assert.equal(synced.garage.unsynced, 0, 'X has changes left after its sync');
    assert.deepEqual(await x.listed(), held, 'X lists the bike set aside');
    await x.ok('garage_local_save');

    const reader = new Program('Z', options);
    programs.push(reader);
    const fresh = await reader.ok('garage_local_load');
    assert.equal(fresh.note, undefined, `a later load still leaves something out: ${fresh.note}`);
    await reader.signIn(rider);
    await reader.ok('garage_pull');
    assert.deepEqual(await reader.listed(), held, 'a program loading the file');
    assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
    assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent something');
    assert.equal(riders.writesOf(rider, id), sent.length);
  }, { garages: { [rider]: [S1] }, file: text });
}

// A bike made here under an id of the wrong form.
async function anOddIdIsSetAside(id, where) {
  const odd = { id, make: 'KTM', model: 'Duke', name: 'EVIL-COPY', redline: 11000 };
  await expectSetAsideAndNothingSent({
    text: fileText([odd], where),
    rider: where === 'own' ? 'A' : 'B',
    words: `${named('EVIL-COPY', id)}, ${FOREIGN}`,
    id,
  });
}

// Two bikes under one id: the first is the account's bike made here, and
// the sync carries it; the second is set aside and named.
async function aSecondBikeUnderOneIdIsSetAside(where) {
  const first = { id: LOCAL_ID, make: 'Suzuki', model: 'SV', name: 'First' };
  const second = { id: LOCAL_ID, make: 'KTM', model: 'Duke', name: 'EVIL-COPY' };
  await expectSetAsideAndNothingSent({
    text: fileText([first, second], where),
    rider: where === 'own' ? 'A' : 'B',
    words: `${named('EVIL-COPY', LOCAL_ID)}, ${TAKEN}`,
    id: LOCAL_ID,
    held: ['First', 'Track'],
    sent: ['First'],
  });
}

// The record of a write of L, a bike made here, with neither L nor a
// pending removal of it in the file; A's server holds L, and the file
// lists L among A's server bikes, or not. Only the rider's removal removes
// a bike: the load drops the record and names L, and L stays at A's server.
async function aRecordWithoutItsBikeRemovesNothing(listedHere) {
  const bike = { id: LOCAL_ID, make: 'Suzuki', model: 'L', name: 'L' };
  const text = JSON.stringify({
    account: { id: 'id:65', name: 'Rider A' },
    active: null,
    bikes: listedHere ? [S1, bike] : [S1],
    last_sync: null,
    local: [],
    pending: {},
    picked: null,
    pulled: true,
    schema: 'corvantis-loom-garage-local/1',
    sending: { [LOCAL_ID]: bike },
  });
  await withDataFolder(['A'], async (riders, options, programs) => {
    riders.garages.A.push(structuredClone(bike));
    const x = new Program('X', options);
    programs.push(x);
    expectSetAside(await x.ok('garage_local_load'), options.dataDir, text,
      `the record of ${named('L', LOCAL_ID)} on its way to your Corvantis Garage`);
    await x.signIn('A');
    await x.ok('garage_pull');
    assert.deepEqual(await x.listed(), ['L', 'Track'], 'X after its pull');
    assert.equal((await x.list()).unsynced, 0, 'X counts a change to send');
    const synced = await x.ok('garage_sync');
    assert.deepEqual([synced.sent, synced.removed], [0, 0], `the sync: ${JSON.stringify(synced)}`);
    assert.equal(riders.bike('A', LOCAL_ID).deleted, undefined, 'A\'s server removed L');
    assert.deepEqual(riders.held('A'), ['L', 'Track'], 'A\'s server');
  }, { garages: { A: [S1] }, file: text });
}

// The account's waiting changes for s1 hold an edit whose stamp no load
// can take (`made`, as the file's text writes it): the load sets the list
// aside and names the bike it was for, by its name and id; nothing of it
// is sent.
async function anUnreadableStampNamesItsBike(made) {
  const text = fileText([], 'own').replace('"pending":{}',
    `"pending":{"s1":[{"key":"redline","made":${made},"ns":"bike","value":12000}]}`);
  await expectSetAsideAndNothingSent({
    text,
    rider: 'A',
    words: `the changes waiting to be sent for ${named('Track', 's1')}`,
    id: 's1',
  });
}

const scenarios = [];
for (const made of ['-1', '1.5', '"5"', '9007199254740993', '9223372036854775807', '1e30']) {
  const scenario = () => anUnreadableStampNamesItsBike(made);
  Object.defineProperty(scenario, 'name', { value: `a waiting edit stamped ${made}` });
  scenarios.push(scenario);
}
const LONG = 'x'.repeat(10000);
for (const id of ['s1', 'zzz', 'GL-LOYW3V28-2', LONG, `gl-${'\u0000'}nul-2`]) {
  for (const where of ['own', 'waiting']) {
    const scenario = () => anOddIdIsSetAside(id, where);
    const label = id === LONG ? '10,000 characters' : JSON.stringify(id);
    Object.defineProperty(scenario, 'name', { value: `a bike made here under ${label} (${where})` });
    scenarios.push(scenario);
  }
}
for (const where of ['own', 'waiting']) {
  const scenario = () => aSecondBikeUnderOneIdIsSetAside(where);
  Object.defineProperty(scenario, 'name', { value: `a second bike made here under one id (${where})` });
  scenarios.push(scenario);
}
for (const listedHere of [true, false]) {
  const scenario = () => aRecordWithoutItsBikeRemovesNothing(listedHere);
  Object.defineProperty(scenario, 'name', {
    value: `a record without its bike, L ${listedHere ? '' : 'not '}among the file's server bikes`,
  });
  scenarios.push(scenario);
}
await runScenarios(scenarios, 'every bike set aside was named, and none was sent or removed');
