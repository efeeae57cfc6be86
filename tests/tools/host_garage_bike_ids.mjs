// A garage file, hand-edited or written by a faulty build, lists a bike as
// made on this PC under an id that is not one Gearloom gives such bikes:
// a server bike's id, free text, or a local bike id in upper case; in the
// account's own changes or in another account's waiting ones. The load
// sets the bike aside (its bytes kept in the copy of the file) and says so;
// the account's sync sends nothing of it, so the server's bike under that
// id stays as it is.
//
//   GEARLOOM_HOST=... node host_garage_bike_ids.mjs
import assert from 'node:assert/strict';

import { expectSetAside, Program, runScenarios, withDataFolder } from './garage_programs.mjs';

const S1 = { id: 's1', make: 'Honda', model: 'CBR1000RR-R', name: 'Track' };
const SET_ASIDE = 'bike listed as made on this PC under an id that is not one Gearloom gives such bikes';

// The garage file's text: A holds the Garage; the odd bike stands in A's
// "local" or in B's waiting entry.
function fileText(id, where) {
  const odd = { id, make: 'KTM', model: 'Duke', name: 'EVIL-COPY', redline: 11000 };
  const document = {
    account: { id: 'id:65', name: 'Rider A' },
    active: null,
    bikes: where === 'own' ? [S1] : [],
    last_sync: null,
    local: where === 'own' ? [odd] : [],
    pending: {},
    picked: null,
    pulled: where === 'own',
    schema: 'corvantis-loom-garage-local/1',
  };
  if (where === 'waiting') {
    document.waiting = { 'id:66': { last_sync: null, local: [odd], name: 'Rider B', pending: {}, sending: {} } };
  }
  return JSON.stringify(document);
}

async function anOddIdIsSetAside(id, where) {
  const rider = where === 'own' ? 'A' : 'B';
  const text = fileText(id, where);
  await withDataFolder(['A', 'B'], async (riders, options, programs) => {
    const x = new Program('X', options);
    programs.push(x);
    expectSetAside(await x.ok('garage_local_load'), options.dataDir, text, `1 ${SET_ASIDE}`);

    await x.signIn(rider);
    const synced = await x.ok('garage_sync');
    assert.equal(riders.writesOf(rider, id), 0, `a write carried the bike under "${id}"`);
    assert.deepEqual(riders.held(rider), ['Track'], `${rider}'s server`);
    assert.deepEqual(riders.bike(rider, 's1'), S1, `${rider}'s server changed s1`);
    assert.equal(synced.sent, 0, `the sync: ${JSON.stringify(synced)}`);
    assert.equal(synced.garage.unsynced, 0, 'X has changes left after its sync');
    assert.deepEqual(await x.listed(), ['Track'], 'X lists the bike set aside');
    await x.ok('garage_local_save');

    const reader = new Program('Z', options);
    programs.push(reader);
    const fresh = await reader.ok('garage_local_load');
    assert.equal(fresh.note, undefined, `a later load still leaves something out: ${fresh.note}`);
    await reader.signIn(rider);
    await reader.ok('garage_pull');
    assert.deepEqual(await reader.listed(), ['Track'], 'a program loading the file');
    assert.equal((await reader.list()).unsynced, 0, 'a program loading the file has changes left');
    assert.equal((await reader.ok('garage_sync')).sent, 0, 'a program loading the file sent something');
    assert.equal(riders.writesOf(rider, id), 0);
  }, { garages: { [rider]: [S1] }, file: text });
}

const scenarios = [];
for (const id of ['s1', 'zzz', 'GL-LOYW3V28-2']) {
  for (const where of ['own', 'waiting']) {
    const scenario = () => anOddIdIsSetAside(id, where);
    Object.defineProperty(scenario, 'name', { value: `a bike made here under "${id}" (${where})` });
    scenarios.push(scenario);
  }
}
await runScenarios(scenarios, 'a bike made here was read only under a local bike id');
