// The Garage screen in headless Chromium against the test host with the real
// engine: the Garage card, the Bike setup card with its form, the fuel-mix
// and tuning-impact tabs, and the local garage file at start.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { ACCOUNTS_API, GARAGE_PATH, LOGIN_PATH, ME_PATH, tokenPair, trackBike } from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { onAgain } from './focus-watch.mjs';
import { engine } from './host.mjs';
import { chooseBike, openReadyPage, screenshot, waitInPage } from './page.mjs';

const GARAGE_FILE = 'garage-local.json';

// Two bikes of the server's Garage: one with its gearing, one without.
const SERVER_BIKES = [
  trackBike(),
  {
    id: 'srv-b',
    make: 'Honda',
    model: 'CBR1000RR-R',
    year: 2020,
    updatedAt: 5000,
    ext: { trellan: { camHead: { bike: 'cbr1000rrr-20', grind: 'Stage <2>', port: 'street' } } },
  },
];

function serverGarage(bikes = SERVER_BIKES) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

// Answers chosen engine operations of the page with stand-ins: `answers`
// maps an operation name to a function of its arguments that answers the
// value, or undefined to let the engine answer.
function standIn(host, answers) {
  const real = host.envelope.bind(host);
  host.envelope = async (text) => {
    const invocation = JSON.parse(text);
    if (invocation.cmd === 'engine' && answers[invocation.args.cmd]) {
      const value = answers[invocation.args.cmd](invocation.args.args);
      if (value !== undefined) return JSON.stringify({ ok: true, value });
    }
    return real(text);
  };
}

// The page ready against a host (with `hostOptions`) once `prepare(host)`
// has run; its script errors are in `errors`.
const openGarage = (prepare, hostOptions) => openReadyPage({ host: hostOptions, prepare });

// The page with Dana signed in to the accounts server `fake`.
const openSignedIn = (fake) =>
  openGarage(
    async (h) => {
      const signedIn = await h.invoke('sign_in', { email: 'dana@example.com', password: 'pw' });
      assert.ok('ok' in signedIn, JSON.stringify(signedIn));
    },
    { accountsBase: fake.base, caFile: fake.caFile },
  );

// The page with the server's Garage ingested (and `answers` standing in for
// chosen engine operations, as standIn takes them), once the bike tabs are drawn.
async function openServerGarage(answers) {
  const session = await openGarage(async (host) => {
    await engine(host, 'garage.remote_ingest', { garage: serverGarage() });
    if (answers) standIn(host, answers);
  });
  try {
    // The start draws Bike setup, then the Garage card from the Garage;
    // Bike setup's card is busy until both are drawn.
    await session.page.locator('#bsTabs .tab').first().waitFor();
    await session.page.locator('#bsCard:not([aria-busy])').waitFor({ state: 'attached' });
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

// Notes every engine operation the page sends from now on, with its
// arguments, and the GL commands of the Garage; `__done` lists the names
// whose answers came, each with whether it was a success.
async function noteCalls(page) {
  await page.evaluate(() => {
    window.__sent = [];
    window.__done = [];
    if (window.__noting) return;
    window.__noting = true;
    const settle = (name, promise) =>
      promise.then(
        (value) => {
          window.__done.push({ name, ok: true });
          return value;
        },
        (error) => {
          window.__done.push({ name, ok: false });
          throw error;
        },
      );
    const engineCall = window.call;
    window.call = (name, args) => {
      window.__sent.push({ name, args: JSON.parse(JSON.stringify(args || {})) });
      return settle(name, engineCall(name, args));
    };
    for (const name of ['garageEdit', 'garageCreate', 'garageSync', 'garagePull', 'garageLocalSave']) {
      const real = window.GL[name];
      window.GL[name] = (...args) => {
        window.__sent.push({ name, args: JSON.parse(JSON.stringify(args)) });
        return settle(name, real(...args));
      };
    }
  });
}

// Waits until an answer to `name` has come since noteCalls; answers whether
// it was a success.
async function answered(page, name) {
  await page.waitForFunction((n) => window.__done.some((e) => e.name === n), name);
  return page.evaluate((n) => window.__done.find((e) => e.name === n).ok, name);
}

const sent = (page, name) =>
  page.evaluate((n) => window.__sent.filter((entry) => entry.name === n).map((entry) => entry.args), name);

async function openTab(page, key) {
  await page.locator(`#bsTabs [data-tab="${key}"]`).click();
  await page.locator(`#bsTabs [data-tab="${key}"].on`).waitFor();
}

// Types into a widget and leaves it; answers the value sent once the engine
// has answered (and, for an accepted value, once the file is saved).
async function commitText(page, id, text) {
  // Typed while a redraw is on its way, the text would be kept and told by
  // the page itself; this types once the page is still, as a rider at rest.
  await waitInPage(page, () => !keepingTexts(), null, 'no piece of work or redraw on its way');
  await noteCalls(page);
  await page.locator(`#${id}`).fill(text);
  await page.locator(`#${id}`).dispatchEvent('change');
  if (await answered(page, 'garage.spec_set')) await answered(page, 'garageLocalSave');
  const list = await sent(page, 'garage.spec_set');
  assert.equal(list.length, 1);
  return list[0].edits[0].value;
}

function readGarageFile(dataDir) {
  return JSON.parse(readFileSync(join(dataDir, GARAGE_FILE), 'utf8'));
}

// Presses Sync with Corvantis Garage on Bike setup and waits for its note
// (of the look `look`, ".ok" say, when given) once the sync is done: a
// field's change told as the press takes the focus from it may draw its
// own note while the sync works. Answers the note's words.
async function syncOnPage(page, look = '') {
  await page.evaluate(() => {
    document.getElementById('bsMsg').textContent = '';
  });
  await page.locator('#bsSync').click();
  await onAgain(page, '#bsSync');
  await page.locator(`#bsMsg .note${look}`).waitFor();
  return page.locator('#bsMsg').innerText();
}

async function addLocalBike(page, { name = 'Track bike', make = 'Honda', model = 'CBR1000RR-R SP', year = '2022' } = {}) {
  if (await page.locator('#bsNew').isHidden()) await page.locator('#bsNewToggle').click();
  await page.locator('#bnName').fill(name);
  await page.locator('#bnMake').fill(make);
  await page.locator('#bnModel').fill(model);
  await page.locator('#bnYear').fill(year);
  await page.evaluate(() => {
    document.getElementById('bsMsg').textContent = '';
  });
  await page.locator('#bnGo').click();
  await page.locator('#bsMsg .note').waitFor();
}

describe('a fresh start and bikes made on this PC', () => {
  let session;
  let page;
  let host;
  let dataDir;

  before(async () => {
    session = await openGarage();
    ({ page, host } = session);
    dataDir = await host.peek('data_dir');
  });

  after(async () => {
    await session?.close();
  });

  test('a fresh start has no bikes and no Garage', async () => {
    // index.html already holds the empty card's text: wait for the first
    // reload to draw the sync line.
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
    assert.equal(await page.locator('#bsSel').innerText(), 'No bikes yet: pull your Garage or add one');
    assert.equal(await page.locator('#bsBody').innerText(), 'Pull your Corvantis Garage above, or add a bike on this PC.');
    assert.equal(await page.locator('#bsTag').innerText(), 'no bike');
    assert.equal(await page.locator('#cgTag').innerText(), 'not pulled');
    assert.equal(await page.locator('#bsSyncState').innerText(), 'Garage not pulled: changes stay on this PC');
  });

  test('signed out, Pull asks for a sign-in', async () => {
    await page.locator('#cgPull').click();
    await page.locator('#cgMsg .note.bad').waitFor();
    assert.equal(await page.locator('#cgMsg').innerText(), 'Sign in with your Corvantis account first.');
  });

  test('"Add bike" makes a bike on this PC, opens Engine and saves the file', async () => {
    await addLocalBike(page);
    assert.equal(
      await page.locator('#bsMsg').innerText(),
      'Bike added on this PC. It goes to your Corvantis Garage on the next sync.',
    );
    const list = await engine(host, 'garage.remote_list');
    assert.equal(list.bikes.length, 1);
    const created = list.bikes[0].id;
    assert.match(created, /^gl-/);
    assert.equal(await page.locator('#bsSel').inputValue(), created);
    assert.equal(await page.locator('#bsTabs .tab.on').getAttribute('data-tab'), 'engine');
    assert.equal(await page.locator('#bsTag').innerText(), 'on this PC only');
    assert.equal(await page.locator('#bsSyncState').innerText(), '1 change not in your Garage yet');
    assert.equal(
      await page.locator('#bsSel option:checked').innerText(),
      '2022 Honda Track bike (CBR1000RR-R SP) · on this PC only',
    );
    const file = readGarageFile(dataDir);
    assert.ok(JSON.stringify(file).includes(created), 'the file holds the new bike');
  });

  test('signed out, Sync says so, still writes the garage file and reloads', async () => {
    const before = JSON.stringify(readGarageFile(dataDir));
    await noteCalls(page);
    await syncOnPage(page, '.bad');
    assert.equal(
      await page.locator('#bsMsg').innerText(),
      'Sign in with your Corvantis account to sync. Your changes stay on this PC.',
    );
    await answered(page, 'garage.spec_get');
    const names = await page.evaluate(() => window.__sent.map((e) => e.name));
    assert.deepEqual(names.slice(0, 3), ['garageSync', 'garageLocalSave', 'garage.remote_list']);
    // The file was written again after the refusal, with the failed sync.
    const file = readGarageFile(dataDir);
    assert.notEqual(JSON.stringify(file), before);
    assert.equal(file.last_sync.ok, false);
    assert.equal(file.last_sync.error, 'signed_out');
    assert.equal(file.local.length, 1);
    assert.match(await page.locator('#bsSyncState').innerText(), /^1 change not in your Garage yet · last sync .+ failed: nobody was signed in$/);
  });

  test('one tab per schema section, then the fuel mix and tuning impact', async () => {
    const schema = (await engine(host, 'garage.spec_schema')).fields;
    const titles = await page.locator('#bsTabs .tab').allInnerTexts();
    assert.deepEqual(titles, [...schema.sections.map((s) => s.title), 'Fuel mix trellan', 'Tuning impact']);
    await page.locator('#bsTabs').evaluate((element) => element.scrollIntoView());
    await screenshot(page, 'page-bike-setup');
  });

  test('a refused value shows the engine sentence under its field; a good one clears it; an empty one clears the value', async () => {
    // A tire the page passes on as typed, refused by the engine.
    await openTab(page, 'gearing');
    const tire = 'bsf-bike-tire';
    assert.equal(await commitText(page, tire, '20/55-17'), '20/55-17');
    await page.locator(`#${tire}-err:not(:empty)`).waitFor();
    assert.match(await page.locator(`#${tire}-err`).innerText(), /^Rear tire: /);
    assert.equal(await commitText(page, tire, '200/55-17'), '200/55-17');
    await page.locator(`#${tire}-err:empty`).waitFor({ state: 'attached' });

    await openTab(page, 'engine');
    const id = 'bsf-ravolt-engine_boreMm';
    assert.equal(await commitText(page, id, '76'), 76);
    await page.locator(`#${id}-err:empty`).waitFor({ state: 'attached' });
    const bikeId = await page.locator('#bsSel').inputValue();
    assert.equal((await engine(host, 'garage.spec_get', { id: bikeId })).values['ravolt:engine.boreMm'], 76);
    assert.equal(await commitText(page, id, ''), null);
    const values = (await engine(host, 'garage.spec_get', { id: bikeId })).values;
    assert.ok(values['ravolt:engine.boreMm'] === undefined || values['ravolt:engine.boreMm'] === null);
  });

  test('a gearbox written with decimal commas is read where blanks part the ratios, refused where a comma could part them, and the held ratios stay', async () => {
    await openTab(page, 'gearing');
    const id = 'bsf-bike-gears';
    assert.deepEqual(await commitText(page, id, '2.6 2.0 1.7'), [2.6, 2, 1.7]);
    const bikeId = await page.locator('#bsSel').inputValue();
    for (const [typed, piece] of [['2,6', '2,6'], ['2,6, 1,9', '2,6'], ['2.6, 1,9 1.7', '1,9']]) {
      await noteCalls(page);
      await page.locator(`#${id}`).fill(typed);
      await page.locator(`#${id}`).dispatchEvent('change');
      await page.locator(`#${id}-err`, { hasText: piece }).waitFor();
      assert.match(
        await page.locator(`#${id}-err`).innerText(),
        new RegExp(`: “${piece}”: the comma could part values or mark decimals; write decimals with a point, or put a blank after each comma that parts values$`),
      );
      assert.deepEqual(await sent(page, 'garage.spec_set'), [], typed);
      assert.deepEqual((await engine(host, 'garage.spec_get', { id: bikeId })).values['bike:gears'], [2.6, 2, 1.7]);
    }
    assert.deepEqual(await commitText(page, id, '2.615,2.058, 1.7'), [2.615, 2.058, 1.7]);
    assert.deepEqual(await commitText(page, id, '1,5 1,2'), [1.5, 1.2]);
    assert.deepEqual(await commitText(page, id, '2,615 2,058 1,700'), [2.615, 2.058, 1.7]);
    assert.deepEqual(await commitText(page, id, '2.6; 1,9 1.7'), [2.6, 1.9, 1.7]);
  });

  test('each widget reads back as the engine expects', async () => {
    const cases = [
      { tab: 'engine', id: 'bsf-ravolt-engine_boreMm', text: ' 76.5 ', value: 76.5 },
      { tab: 'engine', id: 'bsf-ravolt-engine_boreMm', text: '76,5', value: 76.5 },
      { tab: 'bike', id: 'bsf-bike-name', text: '  Red one  ', value: 'Red one' },
      { tab: 'bike', id: 'bsf-bike-years', text: '   ', value: null },
      { tab: 'gearing', id: 'bsf-bike-tire', text: '200/55-17', value: '200/55-17' },
      { tab: 'gearing', id: 'bsf-bike-tire', text: '200 55 17', value: [200, 55, 17] },
      { tab: 'gearing', id: 'bsf-bike-gears', text: '2.6, 2.0  1.7', value: [2.6, 2, 1.7] },
      { tab: 'gearing', id: 'bsf-bike-gears', text: '', value: null },
      {
        tab: 'power',
        id: 'bsf-ravolt-engine_forcedInduction_controller_boostByGear',
        text: '2.6, -, 1.9',
        value: [2.6, null, 1.9],
      },
    ];
    for (const c of cases) {
      await openTab(page, c.tab);
      assert.deepEqual(await commitText(page, c.id, c.text), c.value, `${c.id} "${c.text}"`);
    }
    // A number with a word is refused under its field and nothing is sent.
    await openTab(page, 'engine');
    await noteCalls(page);
    await page.locator('#bsf-ravolt-engine_boreMm').fill('76.5mm');
    await page.locator('#bsf-ravolt-engine_boreMm').dispatchEvent('change');
    assert.equal(await page.locator('#bsf-ravolt-engine_boreMm-err').innerText(), 'Bore: “76.5mm” is not a number (30 to 130)');
    assert.deepEqual(await sent(page, 'garage.spec_set'), []);
    const schema = (await engine(host, 'garage.spec_schema')).fields;
    const chamber = schema.sections.find((s) => s.id === 'engine').fields.find((f) => f.key === 'chamber');
    const pickers = [
      { tab: 'engine', id: 'bsf-loom-chamber', pick: { label: chamber.options[1][1] }, value: chamber.options[1][0] },
      { tab: 'engine', id: 'bsf-loom-chamber', pick: { label: 'Not set' }, value: null },
      { tab: 'power', id: 'bsf-ravolt-engine_nitrous_enabled', pick: { label: 'Yes' }, value: true },
      { tab: 'power', id: 'bsf-ravolt-engine_nitrous_enabled', pick: { label: 'No' }, value: false },
      { tab: 'power', id: 'bsf-ravolt-engine_nitrous_enabled', pick: { label: 'Not set' }, value: null },
    ];
    for (const c of pickers) {
      await openTab(page, c.tab);
      await noteCalls(page);
      await page.locator(`#${c.id}`).selectOption(c.pick);
      await answered(page, 'garage.spec_set');
      const value = (await sent(page, 'garage.spec_set'))[0].edits[0].value;
      assert.deepEqual(value, c.value, `${c.id} ${JSON.stringify(c.pick)}`);
    }
  });

  test('rows: "Add row" stops at the most rows; "Keep rows" with empty lines sends null', async () => {
    await openTab(page, 'aero');
    const id = 'bsf-ravolt-aero_mods';
    const schema = (await engine(host, 'garage.spec_schema')).fields;
    const field = schema.sections.find((s) => s.id === 'aero').fields.find((f) => f.key === 'aero.mods');
    await noteCalls(page);
    const add = page.locator(`#${id}`).locator('xpath=..').locator('[data-act="add"]');
    for (let i = 0; i < field.maxRows + 2; i += 1) await add.click();
    assert.equal(await page.locator(`#${id} tbody tr`).count(), field.maxRows);
    assert.deepEqual(await sent(page, 'garage.spec_set'), [], 'adding a line sends nothing');
    await page.locator(`#${id}`).locator('xpath=..').locator('[data-act="keep"]').click();
    await answered(page, 'garage.spec_set');
    assert.equal((await sent(page, 'garage.spec_set'))[0].edits[0].value, null);

    await noteCalls(page);
    const first = page.locator(`#${id} tbody tr`).first();
    await first.locator('input[data-k="part"]').fill('Winglets');
    await first.locator('input[data-k="dCd"]').fill('0.02');
    await page.locator(`#${id}`).locator('xpath=..').locator('[data-act="keep"]').click();
    await answered(page, 'garage.spec_set');
    assert.deepEqual((await sent(page, 'garage.spec_set'))[0].edits[0].value, [
      { part: 'Winglets', dCd: 0.02, dAreaM2: null },
    ]);
  });

  test('a text field commits on Enter', async () => {
    await openTab(page, 'engine');
    await noteCalls(page);
    await page.locator('#bsf-ravolt-engine_strokeMm').fill('55.1');
    await page.locator('#bsf-ravolt-engine_strokeMm').press('Enter');
    assert.equal(await answered(page, 'garage.spec_set'), true);
    assert.equal((await sent(page, 'garage.spec_set'))[0].edits[0].value, 55.1);
    await answered(page, 'garageLocalSave');
  });

  // The shell's save answers its reason bare: the page says it once, as
  // the sentence of this PC's Garage file, after the bike added.
  test('"Add bike" whose save fails says the bike was added, then why the file was not written', async () => {
    await page.evaluate(() => {
      window.__realSave = window.GL.garageLocalSave;
      window.GL.garageLocalSave = () => Promise.reject('The disk is full');
    });
    try {
      await addLocalBike(page, { name: 'Unsaved', make: 'Honda', model: 'CBR600RR', year: '2009' });
      // The new bike's mapping is drawn in the same step as the closing note.
      await page.waitForFunction(() => document.getElementById('cgOut').textContent.includes('2009 Honda CBR600RR'));
      assert.equal(
        await page.locator('#bsMsg').innerText(),
        'Bike added on this PC. It goes to your Corvantis Garage on the next sync. ' +
          "This PC's Garage file could not be written: The disk is full. Gearloom tries again with the next save.",
      );
      assert.equal(await page.locator('#bsMsg .note').getAttribute('class'), 'note warn file-failure');
    } finally {
      await page.evaluate(() => {
        window.GL.garageLocalSave = window.__realSave;
      });
    }
  });

  test('a bike the cam/head catalogue does not know gets the note and disabled pickers', async () => {
    await addLocalBike(page, { name: 'Shed', make: 'Acme', model: 'Zed 9', year: '1999' });
    await openTab(page, 'cams');
    const id = 'bsf-loom-camHead';
    await page.locator(`#${id}-cat:not(:empty)`).waitFor();
    assert.equal(
      await page.locator(`#${id}-cat`).innerText(),
      'No cam/head catalog entry for this bike (needs make, model and model year matching the Trellan / Ravolt / Sendaro list).',
    );
    for (const part of ['grind', 'cut', 'port']) assert.equal(await page.locator(`#${id}-${part}`).isDisabled(), true);
  });

  test('a catalogue bike lists its grinds, each label once, and sends its pick', async () => {
    await addLocalBike(page, { name: 'Old blade', make: 'Honda', model: 'CBR1000RR', year: '2006' });
    const honda = (await engine(host, 'garage.remote_list')).bikes.find((b) => b.name === 'Old blade');
    assert.equal(await page.locator('#bsSel').inputValue(), honda.id);
    await openTab(page, 'cams');
    const id = 'bsf-loom-camHead';
    await page.locator(`#${id}-cat:not(:empty)`).waitFor();
    assert.match(await page.locator(`#${id}-cat`).innerText(), /^Catalog: .*Vendor numbers; cams and a head cut can only pull timing\.$/);
    const texts = await page.locator(`#${id}-grind option`).allInnerTexts();
    assert.equal(new Set(texts).size, texts.length, texts.join(' | '));
    const options = await engine(host, 'garage.camhead_options', { id: honda.id });
    assert.equal(texts.length, options.grinds.length + 1);
    // The catalogue gives several grinds one label: the repeats carry their ids.
    assert.equal(options.grinds[1].label, options.grinds[0].label);
    assert.equal(texts[1], options.grinds[0].label);
    assert.equal(texts[2], `${options.grinds[1].label} (${options.grinds[1].id})`);
    await noteCalls(page);
    await page.locator(`#${id}-grind`).selectOption(options.grinds[0].id);
    await answered(page, 'garage.spec_set');
    assert.deepEqual((await sent(page, 'garage.spec_set'))[0].edits[0].value, {
      bike: options.bike,
      grind: options.grinds[0].id,
      cut: null,
      port: null,
    });
  });

  test('"impact" stays open across a bike choice', async () => {
    await openTab(page, 'impact');
    const shown = await page.locator('#bsSel').inputValue();
    const ids = (await engine(host, 'garage.remote_list')).bikes.map((b) => b.id);
    assert.ok(ids.length > 1);
    for (const id of ids.filter((x) => x !== shown).concat([shown])) {
      await page.locator('#bsSel').selectOption(id);
      await page.locator('#bsTabs [data-tab="impact"].on').waitFor();
      assert.match(await page.locator('#bsBody').innerText(), /Engine model inputs/);
    }
    assert.deepEqual(session.errors, []);
  });
});

describe('a stand-in schema', () => {
  let session;
  let page;

  // Types and limits the built-in schema does not have: an unknown type, a
  // rows field of two rows, marks and texts that must be escaped.
  const SCHEMA = {
    schema: 'corvantis-loom-garage-fields/1',
    sections: [
      {
        id: 'one',
        title: 'One <i>',
        note: 'Note <b>as text</b>',
        fields: [
          { ns: 'loom', key: 'odd', label: 'Odd', type: 'colour' },
          {
            ns: 'ravolt',
            key: 'x.pairs',
            label: 'Pairs',
            type: 'rows',
            cols: [
              { k: 'a', label: 'A', type: 'num' },
              { k: 'b', label: 'B <u>', type: 'text' },
            ],
            maxRows: 2,
            sortBy: 'a',
          },
          {
            ns: 'ravolt',
            key: 'x.n',
            label: 'N <b>',
            type: 'num',
            unit: 'mm',
            min: 1,
            max: 9,
            affects: ['spark', 'gear', 'wind'],
            help: 'Help <i>here</i>',
          },
        ],
      },
      { id: 'two', title: 'Two', fields: [{ ns: 'bike', key: 'k', label: 'K', type: 'nums', names: ['a', 'b'], nulls: true }] },
    ],
  };

  before(async () => {
    session = await openServerGarage({ 'garage.spec_schema': () => ({ fields: SCHEMA, max_ext_bytes: 16384 }) });
    ({ page } = session);
  });

  after(async () => {
    await session?.close();
  });

  test('an open tab the schema lacks shows its first section; texts stay text', async () => {
    assert.deepEqual(await page.locator('#bsTabs .tab').allInnerTexts(), ['One <i>', 'Two', 'Fuel mix trellan', 'Tuning impact']);
    assert.equal(await page.locator('#bsTabs .tab.on').getAttribute('data-tab'), 'one');
    assert.equal(await page.locator('#bsBody p.muted').first().innerText(), 'Note <b>as text</b>');
    const field = page.locator('#bsf-ravolt-x_n').locator('xpath=..');
    assert.equal(await field.locator('.bs-label').innerText(), 'N <b> (mm) SparkGearswind');
    const marks = await field.locator('.bs-label .fx').evaluateAll((all) => all.map((m) => [m.className, m.textContent]));
    assert.deepEqual(marks, [
      ['fx spark', 'Spark'],
      ['fx gear', 'Gears'],
      ['fx ', 'wind'],
    ]);
    assert.equal(await field.locator('.bs-help').innerText(), 'Help <i>here</i>');
    assert.equal(await page.locator('#bsf-ravolt-x_n').getAttribute('placeholder'), '1–9');
    assert.equal(await page.locator('#bsf-loom-odd').count(), 0, 'an unknown type draws nothing');
  });

  test('"Add row" stops at the field\'s most rows', async () => {
    const box = page.locator('#bsf-ravolt-x_pairs').locator('xpath=..');
    assert.equal(await box.locator('.row .muted').innerText(), 'Up to 2 rows, sorted by a.');
    for (let i = 0; i < 4; i += 1) await box.locator('[data-act="add"]').click();
    assert.equal(await page.locator('#bsf-ravolt-x_pairs tbody tr').count(), 2);
    assert.deepEqual(await page.locator('#bsf-ravolt-x_pairs thead th').allInnerTexts(), ['A', 'B <u>', '']);
  });

  test('a nums field names its members in the placeholder', async () => {
    await openTab(page, 'two');
    assert.equal(await page.locator('#bsf-bike-k').getAttribute('placeholder'), 'a, b (- = not set)');
    assert.deepEqual(session.errors, []);
  });
});

describe('Garage bikes from the server', () => {
  let session;
  let page;
  let host;

  before(async () => {
    session = await openServerGarage();
    ({ page, host } = session);
  });

  after(async () => {
    await session?.close();
  });

  test('both cards list the bikes; the one without gearing says so', async () => {
    assert.equal(await page.locator('#cgTag').innerText(), '2 bikes');
    assert.deepEqual(await page.locator('#cgSel option').allInnerTexts(), [
      '2022 Honda Track SP (CBR1000RR-R SP)',
      '2020 Honda CBR1000RR-R · no gearing',
    ]);
    assert.deepEqual(await page.locator('#bsSel option').allInnerTexts(), [
      '2022 Honda Track SP (CBR1000RR-R SP)',
      '2020 Honda CBR1000RR-R',
    ]);
    assert.equal(await page.locator('#bsTag').innerText(), 'in your Garage');
    assert.equal(await page.locator('#bsSyncState').innerText(), 'Everything is in your Garage');
  });

  test('"Tune this bike" draws the mapping, ticks the first step and marks the footer', async () => {
    await page.locator('#cgSel').selectOption('srv-a');
    await page.locator('#cgPick').click();
    await page.locator('#cgOut table').waitFor();
    await page.waitForFunction(() => document.getElementById('footRight').textContent.endsWith('· Garage bike picked'));
    assert.equal(await page.locator('#footRight').innerText(), 'Tables and logs work offline · Garage bike picked');
    assert.deepEqual(await page.locator('#cgOut thead th').allInnerTexts(), ['Garage field', 'Value', 'Used for']);
    const rows = await page.locator('#cgOut tbody tr').allInnerTexts();
    assert.equal(rows[0], 'Bike\t2022 Honda CBR1000RR-R SP\tSpark preset match, garage in sessions');
    assert.equal(
      rows[1],
      'Primary × gears × rear/front\t1.63 × [2.615, 2.058, 1.7, 1.478, 1.333, 1.214] × 40/16\tgear labels, torque proxy',
    );
    assert.match(rows[2], /^Rear tire\t200\/55-17/);
    assert.match(rows[3], /^Fuel octane\t93/);
    assert.match(await page.locator('#cgOut').innerText(), /Expected rpm per km\/h: 1: \d+\.\d · 2: /);
    assert.equal(await page.locator('#firstRun .step').first().getAttribute('class'), 'step done');
    assert.equal(await page.locator('#cgTag').innerText(), '2 bikes · tuning Track SP');
    assert.equal(await page.locator('#cgPrimary').inputValue(), '1.63');
    assert.equal(await page.locator('#cgTire').inputValue(), '200/55-17');
    assert.equal(await page.locator('#bsSel').inputValue(), 'srv-a');
    await page.locator('#cgEditBox summary').click();
    await page.locator('#cgCard').evaluate((element) => element.scrollIntoView());
    await screenshot(page, 'page-garage-bikes');
  });

  test('readTyped, readTypedList and tireOf', async () => {
    const cases = [
      ['readTyped', ['Primary', '1,630', {}], { refusal: 'Primary: “1,630”: did you mean 1630 or 1.63?' }],
      ['readTyped', ['Primary', '1,630', { min: 0.5, max: 5 }], { value: 1.63, plain: '1.63' }],
      ['readTyped', ['Primary', '1,65', {}], { value: 1.65 }],
      ['readTyped', ['Primary', '', {}], { value: null }],
      ['readTyped', ['Front', '  16 teeth', {}], { refusal: 'Front: “16 teeth” is not a number' }],
      ['readTyped', ['Front', 'teeth 16', { min: 8, max: 30 }], { refusal: 'Front: “teeth 16” is not a number (8 to 30)' }],
      ['readTyped', ['Front', null, {}], { value: null }],
      ['readTypedList', ['Gears', '2.615; 2.058 1.700, 1.478', { min: 0.3, max: 6 }], { value: [2.615, 2.058, 1.7, 1.478] }],
      ['readTypedList', ['Gears', '2.6; 2.0 1.7,,1.4', { min: 0.3, max: 6 }],
        { refusal: 'Gears: “2.6; 2.0 1.7,,1.4”: a value is missing beside a comma' }],
      ['readTypedList', ['Gears', '2,615', {}],
        { refusal: 'Gears: “2,615”: the comma could part values or mark decimals; write decimals with a point, or put a blank after each comma that parts values' }],
      ['readTypedList', ['Gears', '2,615 2,058; 1,7', { min: 0.3, max: 6 }], { value: [2.615, 2.058, 1.7], plain: '2.615, 2.058, 1.7' }],
      ['readTypedList', ['Gears', '2.615, 2.058,1.7', { min: 0.3, max: 6 }], { value: [2.615, 2.058, 1.7] }],
      ['readTypedList', ['Gears', '0, 0 0', { min: 0.3 }], { refusal: 'Gears: “0” is out of range (at least 0.3)' }],
      ['readTypedList', ['Gears', '', {}], { value: [] }],
      ['tireOf', ['200/55-17'], [200, 55, 17]],
      ['tireOf', ['200/55R17'], [200, 55, 17]],
      ['tireOf', ['200 / 55 - 17'], [200, 55, 17]],
      ['tireOf', ['190/50 R 17'], [190, 50, 17]],
      ['tireOf', ['rear 180/55zr17'], null],
      ['tireOf', ['200/55ZR17'], [200, 55, 17]],
      ['tireOf', ['190/5-17'], null],
      // A number drawn from the engine reads back as itself in its field.
      ['drawnNumber', [0.001, { min: -1, max: 1 }], '0.0010'],
      ['drawnNumber', [-0.001, { min: -1, max: 1 }], '-0.0010'],
      ['drawnNumber', [1.234, { min: 1, max: 2000 }], '1.2340'],
      ['drawnNumber', [12.345, { min: 0, max: 150 }], '12.345'],
      ['drawnNumber', [1000, { min: 1, max: 2000 }], '1000'],
      ['drawnNumber', [1, { min: -1, max: 1 }], '1'],
      ['drawnNumber', [2.615, { min: 0.3, max: 6 }], '2.615'],
      ['drawnNumber', [5000, { min: 1, max: 2000 }], '5000'],
      ['drawnNumber', [null, {}], ''],
    ];
    for (const [fn, args, expected] of cases) {
      const actual = await page.evaluate(([f, a]) => window[f](...a), [fn, args]);
      assert.deepEqual(actual, expected, `${fn}(${JSON.stringify(args)})`);
    }
  });

  test('"Save to my Garage" refuses zero gears and sends only the fields changed: an empty list left out, an emptied number as null', async () => {
    await noteCalls(page);
    await page.locator('#cgGears').fill('0, 0');
    await page.locator('#cgSave').click();
    await page.locator('#cgGearsErr:not(:empty)').waitFor();
    assert.equal(await page.locator('#cgGearsErr').innerText(), 'Gear ratios: “0” is out of range (0.3 to 6)');
    assert.deepEqual(await sent(page, 'garageEdit'), []);
    await page.locator('#cgGears').fill('');
    await page.locator('#cgOct').fill('');
    await page.locator('#cgCirc').fill('1985,5');
    await page.locator('#cgSave').click();
    assert.equal(await answered(page, 'garageEdit'), false);
    assert.deepEqual(await sent(page, 'garageEdit'), [['srv-a', { octane: null, tire_circ_mm: 1985.5 }]]);
    assert.equal(await page.locator('#cgSaveMsg').innerText(), 'Sign in with your Corvantis account first.');
  });

  test('"Create in my Garage" sends the new bike with the Bike and ECU card\'s texts', async () => {
    await noteCalls(page);
    await page.locator('#cgNewBox summary').click();
    await page.locator('#cnName').fill('  ');
    await page.locator('#cnGears').fill('2.615, 2.058');
    await page.locator('#ecuPn').fill(' 38770-MKR-A310 ');
    await page.locator('#cnGo').click();
    assert.equal(await answered(page, 'garageCreate'), false);
    assert.deepEqual(await sent(page, 'garageCreate'), [
      [
        {
          name: null,
          make: 'Honda',
          model: 'CBR1000RR-R SP',
          year: 2022,
          primary: 1.63,
          gears: [2.615, 2.058],
          front: 16,
          rear: 40,
          tire: [200, 55, 17],
          redline: 15500,
          octane: 93,
          ecu_part_number: '38770-MKR-A310',
          wrt_version: null,
          log_box: null,
        },
      ],
    ]);
    assert.equal(await page.locator('#cnGoMsg').innerText(), 'Sign in with your Corvantis account first.');
  });

  test('Trellan\'s own cam / head pick is shown read-only on the cams and head tabs', async () => {
    await page.locator('#bsSel').selectOption('srv-b');
    for (const tab of ['cams', 'head']) {
      await openTab(page, tab);
      assert.equal(
        await page.locator('#bsBody > .note').innerText(),
        "Trellan's own cam / head pick (set in Trellan, read-only here): cbr1000rrr-20 · Stage <2> · street. " +
          'Gearloom uses its own pick above when you set one, otherwise this one.',
      );
    }
    await openTab(page, 'engine');
    assert.equal(await page.locator('#bsBody > .note').count(), 0);
    await page.locator('#bsSel').selectOption('srv-a');
  });

  test('an accepted change counts as unsynced in the tag, the picker and the sync line', async () => {
    await openTab(page, 'gearing');
    assert.equal(await commitText(page, 'bsf-bike-rear', '41'), 41);
    assert.equal(await page.locator('#bsTag').innerText(), '1 unsynced');
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent.startsWith('1 change'));
    assert.equal(await page.locator('#bsSyncState').innerText(), '1 change not in your Garage yet');
    const list = await engine(host, 'garage.remote_list');
    assert.equal(list.bikes.find((b) => b.id === 'srv-a').pending, 1);
    await page.locator('#bsSel').selectOption('srv-b');
    await page.locator('#bsSel').selectOption('srv-a');
    assert.equal(await page.locator('#bsSel option:checked').innerText(), '2022 Honda Track SP (CBR1000RR-R SP)');
    await page.evaluate(() => BS.reload(true));
    await page.waitForFunction(() => document.querySelector('#bsSel option:checked').textContent.endsWith('unsynced'));
    assert.equal(await page.locator('#bsSel option:checked').innerText(), '2022 Honda Track SP (CBR1000RR-R SP) · 1 unsynced');
    assert.deepEqual(session.errors, []);
  });
});

// The schema's rows fields, each number column with the small and odd
// numbers of its range that the engine holds as they are: "0.001" is a
// thousands group as much as a decimal, and the page's reader asks which
// is meant when the rider types it.
const FIELD_SCHEMA = JSON.parse(readFileSync(new URL('../../engine/models/data/garage-fields.json', import.meta.url)));
const ODD_NUMBERS = [-0.001, 0.001, 1, 1000, 1.234, 12.345, -1];
const ROWS_FIELDS = FIELD_SCHEMA.sections.flatMap((section) =>
  (section.fields ?? []).filter((field) => field.type === 'rows').map((field) => ({ tab: section.id, ...field })),
);

// The lines of `field` holding its odd numbers: one line a number of a
// column's range, the other columns at a value of their own (a text, or a
// number of two decimals inside the range by the line's place, so no two
// lines share an rpm).
function oddLines(field) {
  const lines = [];
  for (const col of field.cols.filter((c) => c.type === 'num')) {
    for (const number of ODD_NUMBERS.filter((n) => n >= col.min && n <= col.max)) {
      const at = lines.length;
      lines.push(
        Object.fromEntries(
          field.cols.map((c) => {
            if (c === col) return [c.k, number];
            if (c.type !== 'num') return [c.k, `Part ${at + 1}`];
            return [c.k, Number((c.min + ((c.max - c.min) * (at + 1)) / 64).toFixed(2))];
          }),
        ),
      );
    }
  }
  return lines;
}

// A bike of the server's holding the odd lines in each rows field.
const ODD_BIKE = trackBike({
  id: 'srv-odd',
  name: 'Odd SP',
  ext: {
    ravolt: ROWS_FIELDS.reduce((ext, field) => {
      const path = field.key.split('.');
      let at = ext;
      path.slice(0, -1).forEach((part) => {
        at[part] = at[part] ?? {};
        at = at[part];
      });
      at[path[path.length - 1]] = oddLines(field);
      return ext;
    }, {}),
  },
});

describe('rows the server holds with small and odd numbers', () => {
  let session;
  let page;
  let host;

  before(async () => {
    session = await openGarage(async (h) => {
      await engine(h, 'garage.remote_ingest', { garage: serverGarage([ODD_BIKE]) });
    });
    ({ page, host } = session);
    await page.locator('#bsTabs .tab').first().waitFor();
  });

  after(async () => {
    await session?.close();
  });

  const held = async (field) =>
    (await engine(host, 'garage.spec_get', { id: ODD_BIKE.id })).values[`${field.ns}:${field.key}`];
  const setLines = (field, lines) =>
    engine(host, 'garage.spec_set', {
      id: ODD_BIKE.id,
      edits: [{ ns: field.ns, key: field.key, value: lines }],
      now_ms: Date.now(),
    });
  const table = (field) => `#bsf-${field.ns}-${field.key.replace(/\./g, '_')}`;

  // Each rows field drawn from the server's bike: every number drawn reads
  // back through the page's reader as the engine's number; Keep rows on
  // the lines as drawn keeps the engine's numbers; a line's Remove takes
  // that line alone; a cell typed into is read, and the rest stay the
  // engine's (a part renamed, a number typed, "1.000" typed still asked
  // about where both its readings fit).
  test('a rows table drawn from the engine reads back as the engine holds it: kept, a line removed, a cell typed', async () => {
    // The engine's lines of each field, as the server's bike brought them
    // and as the engine keeps them once set (by rpm, where sorted).
    const engineLines = new Map();
    const sorted = (lines) => lines.map((line) => JSON.stringify(Object.entries(line).sort())).sort();
    for (const field of ROWS_FIELDS) {
      assert.deepEqual(sorted(await held(field)), sorted(oddLines(field)), `${field.label}: the engine holds the server's lines`);
      await setLines(field, oddLines(field));
      engineLines.set(field, await held(field));
      assert.deepEqual(sorted(engineLines.get(field)), sorted(oddLines(field)), `${field.label}: the engine's lines once set`);
    }
    const numCols = (field) => field.cols.filter((c) => c.type === 'num');
    const text = (field) => field.cols.find((c) => c.type === 'text');
    for (const size of [
      { width: 1440, height: 900 },
      { width: 1100, height: 700 },
    ]) {
      await page.setViewportSize(size);
      for (const field of ROWS_FIELDS) {
        const lines = engineLines.get(field);
        const id = table(field);
        const slot = `${id}-err`;
        const where = (what) => `${field.label}, ${what}, at ${size.width} × ${size.height}`;
        // The field as the server holds it, drawn anew on its tab.
        const drawn = async () => {
          await setLines(field, lines);
          await page.evaluate(() => BS.reload());
          await chooseBike(page, ODD_BIKE.id);
          await openTab(page, 'engine');
          await openTab(page, field.tab);
          await page.locator(`${id} tbody tr`).nth(lines.length - 1).waitFor();
        };
        const press = async (control) => {
          await page.locator(control).click();
          await onAgain(page, '#bsSync');
        };
        const keep = `${id} ~ .row [data-act="keep"]`;
        const cell = (line, k) => `${id} tbody tr:nth-child(${line + 1}) input[data-k="${k}"]`;

        await drawn();
        const readBack = await page.evaluate(
          ([id, cols]) =>
            [...document.querySelectorAll(`${id} tbody tr`)].map((line) =>
              Object.fromEntries(
                cols.map((col) => {
                  const read = readTyped(col.label, line.querySelector(`input[data-k="${col.k}"]`).value, {
                    min: col.min,
                    max: col.max,
                  });
                  return [col.k, 'value' in read ? read.value : read.refusal];
                }),
              ),
            ),
          [id, numCols(field)],
        );
        const numbersOf = (line) => Object.fromEntries(numCols(field).map((col) => [col.k, line[col.k]]));
        assert.deepEqual(readBack, lines.map(numbersOf), where('the numbers drawn, read back'));

        await press(keep);
        assert.equal(await page.locator(slot).innerText(), '', where('Keep rows on the lines as drawn'));
        assert.deepEqual(await held(field), lines, where("the engine's lines after Keep rows"));

        await drawn();
        await press(`${id} tbody tr:nth-child(2) [data-act="remove"]`);
        assert.equal(await page.locator(slot).innerText(), '', where('Remove of line 2'));
        assert.deepEqual(await held(field), lines.filter((_, i) => i !== 1), where("the engine's lines after Remove of line 2"));

        await drawn();
        const typed = text(field)
          ? { k: text(field).k, text: 'Renamed wing', value: 'Renamed wing' }
          : { k: numCols(field)[1].k, text: '2.5', value: 2.5 };
        await page.locator(cell(0, typed.k)).fill(typed.text);
        await press(keep);
        assert.equal(await page.locator(slot).innerText(), '', where(`"${typed.text}" typed and kept`));
        assert.deepEqual(
          await held(field),
          lines.map((line, i) => (i === 0 ? { ...line, [typed.k]: typed.value } : line)),
          where(`the engine's lines after "${typed.text}" typed`),
        );

        // The reader still asks about a text typed as a thousands group.
        const asked = numCols(field).find((col) => col.min <= 1 && col.max >= 1000);
        if (asked) {
          await drawn();
          const was = await page.locator(cell(0, asked.k)).inputValue();
          await page.locator(cell(0, asked.k)).fill('1.000');
          await press(keep);
          assert.equal(
            await page.locator(slot).innerText(),
            `${field.label} ${asked.label}: “1.000”: did you mean 1000 or 1?`,
            where('"1.000" typed'),
          );
          assert.deepEqual(await held(field), lines, where('the engine\'s lines after "1.000" typed'));
          // The cell as drawn again: nothing of the rider's is left unkept.
          await page.locator(cell(0, asked.k)).fill(was);
        }
      }
    }
    await page.setViewportSize({ width: 1440, height: 900 });
    assert.deepEqual(session.errors, []);
  });
});

// The fuel-mix tab's figures as "label value" texts.
const figures = (page) => page.locator('#fmOut .stat').allInnerTexts();

async function setAmount(page, row, text) {
  await page.locator(`#fmRows input[data-row="${row}"]`).fill(text);
}

async function setMixInput(page, key, text) {
  await page.locator(`#fm-${key}`).fill(text);
  await page.locator(`#fm-${key}`).dispatchEvent('change');
}

describe('the fuel mix', () => {
  let session;
  let page;
  let host;

  before(async () => {
    session = await openServerGarage();
    ({ page, host } = session);
    await page.locator('#bsSel').selectOption('srv-a');
    await openTab(page, 'fuelmix');
  });

  after(async () => {
    await session?.close();
  });

  // Reopens the tab from the bike's spec view, dropping the working mix:
  // the other bike's view is in before srv-a's is asked for, so the answer
  // waited for is srv-a's.
  async function reopen() {
    await noteCalls(page);
    await page.locator('#bsSel').selectOption('srv-b');
    await answered(page, 'garage.spec_get');
    await noteCalls(page);
    await page.locator('#bsSel').selectOption('srv-a');
    await answered(page, 'garage.spec_get');
    await page.locator('#fmRows').waitFor();
  }

  test('a bike without a saved mix starts with 4 gal of pump gas and 1 gal of E85, blended by the calculator', async () => {
    assert.equal(await page.locator('#fm-unit').inputValue(), 'gal');
    assert.deepEqual(await page.locator('#fmRows select').evaluateAll((all) => all.map((s) => s.value)), ['pump', 'e85']);
    assert.deepEqual(await page.locator('#fmRows input').evaluateAll((all) => all.map((i) => i.value)), ['4', '1']);
    const expected = await page.evaluate(() => {
      const FM = window.CorvantisFuelMix;
      const lib = FM.library({ pumpAki: 93, pumpEth: 0.1 });
      const gal = 3.785411784;
      const b = FM.blend([{ fuel: lib[0], vol: 4 * gal }, { fuel: lib[1], vol: gal }], { tempC: 20 });
      return [
        `Ethanol ${b.ethVolPct.toFixed(1)}%`,
        `AKI ${b.aki.toFixed(1)}`,
        `RON / MON ${b.ron.toFixed(1)} / ${b.mon.toFixed(1)}`,
        `Stoich AFR ${b.afr.toFixed(2)}:1`,
        `Density ${b.rho.toFixed(3)} kg/L`,
        `Energy ${b.mjL.toFixed(1)} MJ/L`,
        `Total ${b.volGal.toFixed(2)} gal / ${b.volL.toFixed(1)} L`,
      ];
    });
    assert.deepEqual(await figures(page), expected);
    assert.match(
      await page.locator('#fmOut p').first().innerText(),
      /^Fuel flow vs the E10 pump gas the map was tuned on, at lambda 0\.85 vs 0\.85: 1\.\d{3}× \(\+\d+\.\d% fuel volume\)\. Enter your injector numbers under Injectors & base fuel for a duty check\.$/,
    );
    assert.equal(await page.locator('#fmOut table tbody tr').count(), 6);
    await page.locator('#fmRows').evaluate((element) => element.scrollIntoView());
    await screenshot(page, 'page-fuel-mix');
  });

  test('an empty or unreadable temperature draws no density; 32 F is denser than 68 F', async () => {
    const density = async () => (await figures(page)).find((f) => f.startsWith('Density'));
    const at68 = await density();
    const cases = [
      ['', undefined],
      ['warm', undefined],
      ['68', at68],
    ];
    for (const [text, expected] of cases) {
      await setMixInput(page, 'tempF', text);
      assert.equal(await density(), expected, `temperature "${text}"`);
    }
    await setMixInput(page, 'tempF', '32');
    assert.notEqual(await density(), at68);
    await setMixInput(page, 'tempF', '68');
  });

  test('switching gal to L reads the same numbers as litres', async () => {
    await page.locator('#fm-unit').selectOption('L');
    assert.ok((await figures(page)).includes('Total 1.32 gal / 5.0 L'));
    assert.deepEqual(await page.locator('#fmRows input').evaluateAll((all) => all.map((i) => i.value)), ['4', '1']);
  });

  test('amounts that are all 0 blend nothing, and saving says so', async () => {
    await setAmount(page, 0, '0');
    await setAmount(page, 1, '');
    assert.equal(await page.locator('#fmOut').innerText(), 'Add at least one fuel with an amount.');
    await page.locator('[data-fm="save"]').click();
    await page.locator('#fmOut .note.bad').waitFor();
    assert.equal(await page.locator('#fmOut').innerText(), 'Add at least one fuel with an amount.');
    assert.equal((await engine(host, 'garage.spec_get', { id: 'srv-a' })).values['loom:fuelMix'], undefined);
  });

  test('a nitro blend has no octane, and its saved result carries none; save and remove answer with toasts', async () => {
    await page.locator('#fmRows select[data-row="0"]').selectOption('nitro5050');
    await setAmount(page, 0, '1');
    await setAmount(page, 1, '4');
    const shown = await figures(page);
    assert.ok(shown.includes('AKI not defined'), shown.join(' | '));
    assert.ok(shown.includes('RON / MON – / –'), shown.join(' | '));
    assert.ok(shown.some((f) => f.startsWith('Nitromethane ')));
    assert.ok(shown.some((f) => f.startsWith('Methanol ')));
    assert.match(await page.locator('#fmOut ul.flags').innerText(), /^SAFETY: nitromethane/);
    await page.locator('#fm-label').fill('Nitro day');
    await page.locator('[data-fm="save"]').click();
    await page.locator('#toast:has-text("Fuel mix saved to this bike")').waitFor();
    const saved = (await engine(host, 'garage.spec_get', { id: 'srv-a' })).values['loom:fuelMix'];
    assert.equal(saved.label, 'Nitro day');
    assert.equal(saved.unit, 'L');
    for (const key of ['aki', 'ron', 'mon']) assert.equal(key in saved.result, false, key);
    for (const key of ['afr', 'ethVolPct', 'nitroVolPct', 'flowVsBase']) assert.equal(typeof saved.result[key], 'number', key);
    assert.deepEqual(
      saved.components.map((c) => [c.id, c.amount]),
      [
        ['nitro5050', 1],
        ['e85', 4],
      ],
    );
    // Opened again, the tab starts from the saved mix.
    await reopen();
    assert.equal(await page.locator('#fm-unit').inputValue(), 'L');
    assert.equal(await page.locator('#fm-label').inputValue(), 'Nitro day');
    await page.locator('[data-fm="unsave"]').click();
    await page.locator('#toast:has-text("Fuel mix removed from this bike")').waitFor();
    assert.equal((await engine(host, 'garage.spec_get', { id: 'srv-a' })).values['loom:fuelMix'], undefined);
    await page.locator('[data-fm="unsave"]').waitFor({ state: 'detached' });
    assert.equal(await page.locator('#fm-unit').inputValue(), 'gal');
  });

  test('neat nitromethane alone is refused by the engine, shown in a bad note', async () => {
    await page.locator('#fmRows [data-fm="remove"][data-row="1"]').click();
    await page.locator('#fmRows select[data-row="0"]').selectOption('nitroneat');
    await setAmount(page, 0, '1');
    await page.locator('[data-fm="save"]').click();
    await page.locator('#fmOut .note.bad').waitFor();
    assert.match(await page.locator('#fmOut').innerText(), /^Fuel mix: flowVsBase = .+ is out of range/);
  });

  test('today\'s duty 80 % at a flow ratio of 1.3 is about 104 %, over the limit', async () => {
    await reopen();
    await openTab(page, 'fuelsys');
    assert.equal(await commitText(page, 'bsf-loom-injectors_dutyTodayPct', '80'), 80);
    await openTab(page, 'fuelmix');
    await page.locator('#fmRows [data-fm="remove"][data-row="1"]').click();
    await setAmount(page, 0, '1');
    await setMixInput(page, 'lambdaToday', '1.04');
    await setMixInput(page, 'lambdaNew', '0.8');
    assert.equal(
      await page.locator('#fmOut p').first().innerText(),
      'Fuel flow vs the E10 pump gas the map was tuned on, at lambda 0.8 vs 1.04: 1.300× (+30.0% fuel volume). ' +
        'Injector peak duty for the fuel change alone would be about 104% (your limit 85%; boost and airflow mods are added under Tuning impact): ' +
        'over the limit. Bigger injectors, more pressure or the upper injectors first.',
    );
  });

  test('"Add fuel" stops at 8 rows', async () => {
    const add = page.locator('[data-fm="add"]');
    while (await add.isEnabled()) await add.click();
    assert.equal(await page.locator('#fmRows tbody tr').count(), 8);
  });

  test('a saved row of a fuel the library lacks keeps its own option and is left out', async () => {
    await engine(host, 'garage.fuelmix_save', {
      id: 'srv-a',
      now_ms: 1800000000000,
      mix: {
        unit: 'gal',
        label: 'Peer mix',
        components: [
          { id: 'pump93', name: 'Pump 93', amount: 2 },
          { id: 'pump', name: 'Pump gas 93 AKI (E10)', amount: 3 },
        ],
        result: { afr: 14.1, ethVolPct: 6 },
      },
    });
    await reopen();
    await page.locator('#fmRows select[data-row="0"] option:checked', { hasText: 'pump93' }).waitFor({ state: 'attached' });
    assert.equal(
      await page.locator('#fmRows select[data-row="0"] option:checked').innerText(),
      'pump93 (not in this fuel list)',
    );
    assert.match(await page.locator('#fmOut').innerText(), /^pump93 is not in this fuel list, so its row is left out of the blend\./);
    assert.ok((await figures(page)).includes('Total 3.00 gal / 11.4 L'));
    assert.deepEqual(session.errors, []);
  });
});

describe('tuning impact', () => {
  let session;
  let page;
  let view = null;

  const BASE = { id: 'srv-a', local_only: false, pending: [], values: {} };

  before(async () => {
    session = await openServerGarage({ 'garage.spec_get': () => (view === null ? undefined : view) });
    ({ page } = session);
    await openTab(page, 'impact');
  });

  after(async () => {
    await session?.close();
  });

  async function showView(standInView) {
    view = standInView;
    await page.locator('#bsSel').selectOption('srv-b');
    await page.locator('#bsSel').selectOption('srv-a');
    await page.locator('#bsModel').waitFor();
    return page.locator('#bsModel tr').allInnerTexts();
  }

  test('the real spec view of a Garage bike', async () => {
    view = null;
    await page.locator('#bsSel').selectOption('srv-a');
    await page.locator('#bsModel').waitFor();
    const body = await page.locator('#bsBody').innerText();
    assert.match(body, /^Mods only ever pull timing and add fuel\. Ignition advance stays capped at \+0\.5° per pass/);
    assert.match(body, /Matches the SC82 profile \(/);
    assert.match(body, /Spark model, wide open throttle \(/);
    await page.locator('#bsModel').evaluate((element) => element.scrollIntoView());
    await screenshot(page, 'page-tuning-impact');
  });

  test('the figures of stand-in views', async () => {
    const cases = [
      {
        what: 'no modifications',
        effects: {},
        rows: [
          'Airflow (VE) change\t–',
          'Cam timing margin\t–',
          'Bore × stroke\t–',
          'Compression\t–',
          'Redline\t–',
          'Fuel\tpump gas default',
          'Boost\tnone',
          'Nitrous\tnone',
        ],
      },
      {
        what: 'stacked mods',
        effects: {
          ve_mul: 1.05,
          ve_parts: [
            { what: 'stacks', pct: 3 },
            { what: 'filter', pct: 2 },
          ],
          cam_retard: 1.5,
          bore: 81,
          stroke: 48.5,
          cyl: 4,
          cr: 13.8,
          cr_reference: 13,
          redline: 14500,
          fuel: { label: 'E30 <mix>', octane: 97, stoich: 12.9 },
          peak_boost_psi: 8,
          nitrous: { shot_hp: 50, activation_rpm: 6000 },
        },
        rows: [
          'Airflow (VE) change\t+5.0% (stacks +3.0, filter +2.0)',
          'Cam timing margin\t−1.5°',
          'Bore × stroke\t81.0 × 48.5 mm · 4 cyl',
          'Compression\t13.8:1 (timing held at 13.0:1 or less)',
          'Redline\t14500 rpm',
          'Fuel\tE30 <mix> · octane 97.0 · stoich 12.90',
          'Boost\t8.0 psi peak',
          'Nitrous\t50 hp from 6000 rpm',
        ],
      },
      {
        what: 'compression at its reference',
        effects: { ve_mul: 1, cr: 13.8, cr_reference: 13.8 },
        rows: [
          'Airflow (VE) change\t–',
          'Cam timing margin\t–',
          'Bore × stroke\t–',
          'Compression\t13.8:1',
          'Redline\t–',
          'Fuel\tpump gas default',
          'Boost\tnone',
          'Nitrous\tnone',
        ],
      },
    ];
    for (const c of cases) {
      assert.deepEqual(await showView({ ...BASE, effects: c.effects }), c.rows, c.what);
    }
    const body = await page.locator('#bsBody').innerText();
    assert.match(body, /No Gearloom table profile for this bike yet\./);
    assert.match(body, /No fuel changes from these specs\./);
    assert.match(body, /No Spark model preset for this bike, so there is no timing preview\./);
  });

  test('the spark preview, guidance, profile notes and model notes', async () => {
    await showView({
      ...BASE,
      effects: { warnings: ['Warn <b>one</b>'], notes: ['Note two'] },
      fuel_guidance: { lines: ['Add 4% fuel'] },
      profile: { matched: true, profile: '0.2.2', notes: ['Profile note'], warnings: ['Profile warning'] },
      spark_preview: {
        preset_name: 'Preset <x>',
        rows: [
          { rpm: 9000, without_mods: 35.8, with_mods: 33.8, held: false, mods_retard: 2 },
          { rpm: 11000, without_mods: 36.2, with_mods: 36.2, held: true, mods_retard: 0 },
        ],
        note: 'Educational estimate',
      },
    });
    assert.equal(await page.locator('#bsBody h3').last().innerText(), 'Spark model, wide open throttle (Preset <x>)');
    assert.deepEqual(await page.locator('#bsSpark tbody tr').allInnerTexts(), [
      '9000\t35.8°\t33.8°\t−2.0°',
      '11000\t36.2°\t36.2° (held at stock)\t–',
    ]);
    const body = await page.locator('#bsBody').innerText();
    assert.match(body, /Matches the SC82 profile \(0\.2\.2\)\.\n+Profile note\n+Profile warning\n/);
    assert.match(body, /Fuel guidance\n+Add 4% fuel\n/);
    assert.match(body, /Educational estimate\n+Warn <b>one<\/b>\n+Note two$/);
    view = null;
    assert.deepEqual(session.errors, []);
  });
});

describe('the local garage file at start', () => {
  // The page opened on a host whose data folder holds `document` as its garage file.
  const openWithFile = (document) =>
    openGarage(async (host) => {
      const dataDir = await host.peek('data_dir');
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(join(dataDir, GARAGE_FILE), JSON.stringify(document));
    });

  test('a saved file restores its bikes, picks and pending changes', async () => {
    const session = await openWithFile({
      schema: 'corvantis-loom-garage-local/1',
      active: 'srv-a',
      pulled: true,
      picked: 'srv-a',
      bikes: [SERVER_BIKES[0]],
      pending: { 'srv-a': [{ ns: 'bike', key: 'rear', value: 43 }] },
      local: [{ id: 'gl-abc-1', make: 'Honda', model: 'CBR600RR', name: 'Spare', year: 2009, updatedAt: 7000 }],
      last_sync: null,
    });
    try {
      const { page } = session;
      await page.locator('#cgOut table').waitFor();
      await page.locator('#bsTabs .tab').first().waitFor();
      assert.deepEqual(await page.locator('#bsSel option').allInnerTexts(), [
        '2022 Honda Track SP (CBR1000RR-R SP) · 1 unsynced',
        '2009 Honda Spare (CBR600RR) · on this PC only',
      ]);
      assert.equal(await page.locator('#bsSel').inputValue(), 'srv-a');
      assert.equal(await page.locator('#bsTag').innerText(), '1 unsynced');
      assert.equal(await page.locator('#cgTag').innerText(), '2 bikes · tuning Track SP');
      assert.equal(await page.locator('#bsSyncState').innerText(), '2 changes not in your Garage yet');
      assert.match(await page.locator('#cgOut tbody tr').nth(1).innerText(), / × 43\/16\t/);
      assert.equal(await page.locator('#bsMsg').innerText(), '');
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });

  // Another Gearloom on this PC wrote the garage file anew (the one this
  // page's program had read was lost): the bike made here and the change
  // waiting stay, and the sync line says what happened until a sync goes
  // through.
  test('a file written anew by another Gearloom keeps what was saved here, and says so', async () => {
    const saved = {
      schema: 'corvantis-loom-garage-local/1',
      active: 'srv-a',
      pulled: true,
      picked: 'srv-a',
      bikes: [SERVER_BIKES[0]],
      last_sync: null,
      line: 'the-first-line',
      pending: { 'srv-a': [{ ns: 'bike', key: 'rear', value: 43 }] },
      local: [{ id: 'gl-abc-1', make: 'Honda', model: 'CBR600RR', name: 'Spare', year: 2009, updatedAt: 7000 }],
    };
    const session = await openWithFile(saved);
    try {
      const { page, host } = session;
      const dataDir = await host.peek('data_dir');
      await page.locator('#bsTabs .tab').first().waitFor();
      writeFileSync(join(dataDir, GARAGE_FILE), JSON.stringify({ ...saved, line: 'another-line', pending: {}, local: [] }));
      await syncOnPage(page, '.bad');
      await waitInPage(page, () => document.getElementById('bsSyncState').textContent.includes('anew'), undefined,
        'the sync line to say the garage file was written anew');
      assert.match(
        await page.locator('#bsSyncState').innerText(),
        new RegExp('^2 changes not in your Garage yet · last sync .+ failed: nobody was signed in · Another Gearloom ' +
          'on this PC wrote your garage file anew after the one before it was set aside or removed: everything saved ' +
          'here is kept, and the changes made here wait to be sent to your Corvantis Garage with the next sync$'),
      );
      assert.deepEqual(await page.locator('#bsSel option').allInnerTexts(), [
        '2022 Honda Track SP (CBR1000RR-R SP) · 1 unsynced',
        '2009 Honda Spare (CBR600RR) · on this PC only',
      ]);
      const file = readGarageFile(dataDir);
      assert.equal(file.line, 'another-line');
      assert.deepEqual(file.local.map((bike) => bike.name), ['Spare']);
      assert.equal(file.pending['srv-a'][0].value, 43);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });

  // The pick restored makes the Garage bike's ECU texts the current bike's
  // again, which the tune session is made from: the Bike and ECU card shows
  // them, as the words of a refusal before sending say.
  test("a restored pick's ECU texts stand in the Bike and ECU card", async () => {
    const session = await openWithFile({
      schema: 'corvantis-loom-garage-local/1',
      active: 'srv-a',
      pulled: true,
      picked: 'srv-a',
      bikes: [trackBike({ ext: { loom: { octane: 93, ecuPartNumber: 'mkr a81', wrtVersion: '6.2', logBox: 'LB-1' } } })],
      pending: {},
      local: [],
      last_sync: null,
    });
    try {
      const { page } = session;
      await page.locator('#cgOut table').waitFor();
      await page.locator('#bsCard:not([aria-busy])').waitFor();
      const texts = await page.evaluate(() => ['ecuPn', 'wrtVer', 'logBox'].map((id) => document.getElementById(id).value));
      assert.deepEqual(texts, ['mkr a81', '6.2', 'LB-1']);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });

  test("another account's changes that wait on this PC are named with their account", async () => {
    const session = await openWithFile({
      schema: 'corvantis-loom-garage-local/1',
      account: { id: 'id:202', name: 'Rider B' },
      active: 'srv-b',
      pulled: true,
      picked: null,
      bikes: [SERVER_BIKES[1]],
      pending: {},
      local: [],
      last_sync: null,
      waiting: {
        'id:101': {
          name: 'Rider <A>',
          pending: { 'srv-a': [{ ns: 'bike', key: 'rear', value: 43 }, { ns: 'bike', key: 'front', value: 15 }] },
          local: [{ id: 'gl-abc-1', make: 'Honda', model: 'CBR600RR', updatedAt: 7000 }],
          sending: {},
          last_sync: null,
        },
      },
    });
    try {
      const { page } = session;
      await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
      // Rider A's bikes are not Rider B's Garage, and are not counted as B's.
      assert.deepEqual(await page.locator('#bsSel option').allInnerTexts(), ['2020 Honda CBR1000RR-R']);
      assert.equal(
        await page.locator('#bsSyncState').innerText(),
        'Everything is in your Garage · 3 changes of Rider <A> wait until Rider <A> signs in',
      );
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });

  // A record of a write on its way under a server bike's id would stand for
  // that bike's removal: the load leaves it out, says so and keeps the file.
  test("a record under a server bike's id is left out, said in a note, and the file kept", async () => {
    let dataDir;
    const document = {
      schema: 'corvantis-loom-garage-local/1',
      active: 'srv-a',
      pulled: true,
      bikes: [SERVER_BIKES[0]],
      pending: { 'srv-a': [{ ns: 'bike', key: 'rear', value: 43 }] },
      sending: { 'srv-a': SERVER_BIKES[0] },
      local: [],
      last_sync: null,
    };
    const session = await openGarage(async (host) => {
      dataDir = await host.peek('data_dir');
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(join(dataDir, GARAGE_FILE), JSON.stringify(document));
    });
    try {
      const { page } = session;
      await page.locator('#bsMsg .note.warn').waitFor();
      const note = await page.locator('#bsMsg').innerText();
      const kept = readdirSync(dataDir).filter((name) => name.startsWith(`${GARAGE_FILE}.bad-`));
      assert.equal(kept.length, 1, readdirSync(dataDir).join(', '));
      assert.equal(
        note,
        'Gearloom left out what it could not use of your garage file: 1 record of a bike on its way to your ' +
          `Corvantis Garage. The file as it was is kept as ${join(dataDir, kept[0])}.`,
      );
      assert.equal(readFileSync(join(dataDir, kept[0]), 'utf8'), JSON.stringify(document));
      // 'no bike' stands until the bike is read.
      await waitInPage(page, () => document.getElementById('bsTag').textContent === '1 unsynced', null, () =>
        page.locator('#bsTag').innerText().then((tag) => `the tag '1 unsynced', not '${tag}'`),
      );
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });

  test('a damaged file is named in a bad note and kept aside', async () => {
    let dataDir;
    const session = await openGarage(async (host) => {
      dataDir = await host.peek('data_dir');
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(join(dataDir, GARAGE_FILE), '{"schema": "corvantis-loom-garage-local/1", "bikes": [');
    });
    try {
      const { page } = session;
      await page.locator('#bsMsg .note.bad').waitFor();
      const note = await page.locator('#bsMsg').innerText();
      const kept = readdirSync(dataDir).filter((name) => ![GARAGE_FILE, `${GARAGE_FILE}.lock`].includes(name));
      assert.equal(kept.length, 1, readdirSync(dataDir).join(', '));
      assert.ok(note.includes(kept[0]), `${note} names ${kept[0]}`);
      assert.equal(readFileSync(join(dataDir, kept[0]), 'utf8'), '{"schema": "corvantis-loom-garage-local/1", "bikes": [');
      assert.equal(await page.locator('#bsSel').innerText(), 'No bikes yet: pull your Garage or add one');
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
});

describe('the Garage through the accounts server', () => {
  const GARAGE = GARAGE_PATH;
  let fake;
  let session;
  let page;
  let host;
  let dataDir;

  // The server's Garage after a write of `request`: what it held, with the
  // bikes the write carried (a push's list, or one edited bike) in place.
  const keepWritten = (held) => (request) => {
    const written = request.json.bikes || [request.json];
    const ids = new Set(written.map((b) => b.id));
    return { body: serverGarage([...held.filter((b) => !ids.has(b.id)), ...written]) };
  };

  // The writes since the last call of `fresh`.
  let seen = 0;
  const fresh = () => {
    fake.reset();
    seen = fake.requests.length;
  };
  const since = () => fake.requests.slice(seen).filter((r) => r.path === GARAGE);
  const puts = () => since().filter((r) => r.method === 'PUT');

  before(async () => {
    fake = await FakeServer.start();
    fake.script('POST', LOGIN_PATH, { body: tokenPair('A', 'R') });
    fake.script('GET', ME_PATH, { body: { display_name: 'Dana', id: 7 } });
    session = await openSignedIn(fake);
    ({ page, host } = session);
    dataDir = await host.peek('data_dir');
  });

  after(async () => {
    await session?.close();
    await fake?.close();
  });

  test('a pull lists the Garage in both cards and saves it on this PC', async () => {
    fresh();
    fake.script('GET', GARAGE, { body: serverGarage() });
    await page.locator('#cgPull').click();
    await page.locator('#toast:has-text("Garage pulled")').waitFor();
    await page.waitForFunction(() => document.getElementById('bsSel').options.length === 2);
    assert.equal(await page.locator('#cgTag').innerText(), '2 bikes');
    assert.deepEqual(await page.locator('#cgSel option').allInnerTexts(), [
      '2022 Honda Track SP (CBR1000RR-R SP)',
      '2020 Honda CBR1000RR-R · no gearing',
    ]);
    assert.equal(await page.locator('#bsSyncState').innerText(), 'Everything is in your Garage');
    const [get] = since();
    assert.equal(get.method, 'GET');
    assert.equal(get.headers.authorization, 'Bearer A');
    await page.waitForFunction(() => document.getElementById('bsTag').textContent === 'in your Garage');
    assert.deepEqual(
      readGarageFile(dataDir).bikes.map((b) => b.id),
      ['srv-a', 'srv-b'],
    );
  });

  test('"Save to my Garage" writes the picked bike\'s gearing and redraws it', async () => {
    await page.locator('#cgSel').selectOption('srv-a');
    await page.locator('#cgPick').click();
    await page.locator('#cgOut table').waitFor();
    fresh();
    fake.script('GET', GARAGE, { body: serverGarage() });
    fake.script('PUT', GARAGE, keepWritten(SERVER_BIKES));
    if (!(await page.locator('#cgEditBox').evaluate((d) => d.open))) await page.locator('#cgEditBox summary').click();
    await page.locator('#cgRear').fill('42');
    await page.locator('#cgSave').click();
    await page.locator('#toast:has-text("Saved to your Garage")').waitFor();
    const [put] = puts();
    assert.deepEqual(
      put.json.bikes.map((b) => [b.id, b.rear]),
      [['srv-a', 42]],
    );
    await page.waitForFunction(() => /× 42\/16/.test(document.getElementById('cgOut').textContent));
    assert.match(await page.locator('#cgOut tbody tr').nth(1).innerText(), / × 42\/16\t/);
  });

  test('"Create in my Garage" makes the bike on the server and tunes against it', async () => {
    fresh();
    fake.script('PUT', GARAGE, keepWritten(SERVER_BIKES));
    if (!(await page.locator('#cgNewBox').evaluate((d) => d.open))) await page.locator('#cgNewBox summary').click();
    await page.locator('#cnName').fill('Spare SP');
    await page.locator('#cnGo').click();
    await page.locator('#toast:has-text("Bike created in your Garage")').waitFor();
    const [put] = puts();
    assert.equal(put.json.bikes.length, 1, JSON.stringify(put.json));
    const created = put.json.bikes[0].id;
    assert.match(created, /^gl-/);
    assert.equal(put.json.bikes[0].name, 'Spare SP');
    assert.equal(await page.locator('#cgTag').innerText(), '3 bikes · tuning Spare SP');
    assert.equal(await page.locator('#cgSel').inputValue(), created);
    assert.match(await page.locator('#cgOut tbody tr').first().innerText(), /^Bike\t2022 Honda CBR1000RR-R SP\t/);
    // The setup card keeps the bike it showed and lists the new one.
    await page.waitForFunction(() => document.getElementById('bsSel').options.length === 3);
    assert.equal(await page.locator(`#bsSel option[value="${created}"]`).innerText(), '2022 Honda Spare SP (CBR1000RR-R SP)');
  });

  test('sync sends a bike made on this PC, then finds nothing to send', async () => {
    await addLocalBike(page, { name: 'Winter', make: 'Honda', model: 'CBR600RR', year: '2009' });
    const local = await page.locator('#bsSel').inputValue();
    const held = (await engine(host, 'garage.local_export')).bikes;
    fresh();
    fake.script('GET', GARAGE, { body: serverGarage(held) });
    fake.script('PUT', GARAGE, keepWritten(held));
    await syncOnPage(page, '.ok');
    assert.equal(await page.locator('#bsMsg').innerText(), 'Sent 1 bike to your Corvantis Garage.');
    assert.deepEqual(
      puts()[0].json.bikes.map((b) => b.id),
      [local],
    );
    await page.waitForFunction(() => document.getElementById('bsTag').textContent === 'in your Garage');
    assert.match(await page.locator('#bsSyncState').innerText(), /^Everything is in your Garage · last sync .+/);
    assert.equal(await page.locator('#cgTag').innerText(), '4 bikes · tuning Winter');
    assert.equal(readGarageFile(dataDir).local.length, 0);

    fresh();
    fake.script('GET', GARAGE, { body: serverGarage((await engine(host, 'garage.local_export')).bikes) });
    await syncOnPage(page, '.ok');
    assert.equal(await page.locator('#bsMsg').innerText(), 'Your Garage is up to date.');
    assert.equal(puts().length, 0);
  });

  test('a sync the server refuses keeps the change on this PC and says why', async () => {
    await openTab(page, 'gearing');
    assert.equal(await commitText(page, 'bsf-bike-front', '15'), 15);
    const held = (await engine(host, 'garage.local_export')).bikes;
    fresh();
    fake.script('GET', GARAGE, { body: serverGarage(held) });
    fake.script('PUT', GARAGE, { status: 503, body: {} });
    await syncOnPage(page, '.bad');
    assert.equal(
      await page.locator('#bsMsg').innerText(),
      'Sync failed: The Corvantis servers are having trouble (HTTP 503). Try again later. Your changes stay on this PC.',
    );
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent.includes('failed'));
    assert.match(
      await page.locator('#bsSyncState').innerText(),
      /^1 change not in your Garage yet · last sync .+ failed: The Corvantis servers are having trouble \(HTTP 503\)\. Try again later\.$/,
    );
    assert.equal(await page.locator('#bsTag').innerText(), '1 unsynced');
    const file = readGarageFile(dataDir);
    assert.equal(file.last_sync.error, 'garage http 503');
    assert.equal(Object.values(file.pending).flat().length, 1);
    assert.deepEqual(session.errors, []);
  });

  test('a sync that finds a changed bike removed elsewhere says its change was not sent, and nothing waits', async () => {
    const changed = await page.locator('#bsSel').inputValue();
    const shown = await page.locator(`#bsSel option[value="${changed}"]`).innerText();
    assert.match(shown, /Winter/);
    const held = (await engine(host, 'garage.local_export')).bikes.filter((b) => b.id !== changed);
    fresh();
    fake.script('GET', GARAGE, { body: serverGarage(held) });
    await syncOnPage(page, '.warn');
    assert.equal(
      await page.locator('#bsMsg').innerText(),
      'Your Garage is up to date. Winter was removed from your Corvantis Garage elsewhere, so the change made to it here was not sent.',
    );
    assert.equal(puts().length, 0);
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent.startsWith('Everything is in your Garage'));
    assert.deepEqual(readGarageFile(dataDir).pending, {});
    assert.deepEqual(session.errors, []);
  });

  // A folder stands where the garage file was: the sync of an edit goes
  // out and says, after what it sent, that the file could not be written;
  // a sync that carries a bike made here sends nothing and says why.
  test('a sync whose garage file cannot be written says so beside its own words', async () => {
    await openTab(page, 'gearing');
    assert.equal(await commitText(page, 'bsf-bike-front', '14'), 14);
    const file = join(dataDir, GARAGE_FILE);
    const bytes = readFileSync(file);
    rmSync(file);
    mkdirSync(file);
    try {
      const held = (await engine(host, 'garage.local_export')).bikes;
      fresh();
      fake.script('GET', GARAGE, { body: serverGarage(held) });
      fake.script('PUT', GARAGE, keepWritten(held));
      await syncOnPage(page, '.warn');
      assert.match(
        await page.locator('#bsMsg').innerText(),
        /^Sent 1 bike to your Corvantis Garage\. This PC's Garage file could not be written: .*garage-local\.json.* Gearloom tries again with the next save\.$/,
      );
      assert.equal(puts().length, 1);

      await addLocalBike(page, { name: 'Summer', make: 'Honda', model: 'CBR600RR', year: '2010' });
      fresh();
      fake.script('GET', GARAGE, { body: serverGarage((await engine(host, 'garage.local_export')).bikes) });
      await syncOnPage(page, '.bad');
      assert.match(
        await page.locator('#bsMsg').innerText(),
        /^Sync failed: Nothing was sent to your Corvantis Garage, because this PC's Garage file could not be written first: .*garage-local\.json.* Your changes stay on this PC\.$/,
      );
      assert.equal(puts().length, 0);
      assert.match(await page.locator('#bsTag').innerText(), /on this PC only|unsynced/);
    } finally {
      rmSync(file, { recursive: true });
      writeFileSync(file, bytes, { mode: 0o600 });
    }
    assert.deepEqual(session.errors, []);
  });

  test('"Create in my Garage" never takes another bike found under the id of its unanswered create', async () => {
    // The first press's answer is lost: the create stays unsettled under its id.
    fresh();
    fake.script('PUT', GARAGE, { status: 503, body: {} });
    if (!(await page.locator('#cgNewBox').evaluate((d) => d.open))) await page.locator('#cgNewBox summary').click();
    await page.locator('#cnName').fill('Spare Two');
    await page.locator('#cnGo').click();
    await page.locator('#cnGoMsg .note.bad').waitFor();
    const lost = puts()[0].json.bikes[0].id;
    // The server holds another bike under that id (two ids met).
    const held = [
      ...(await engine(host, 'garage.local_export')).bikes,
      { ...trackBike(), id: lost, name: 'Not this one', model: 'OTHER' },
    ];
    fresh();
    fake.script('GET', GARAGE, { body: serverGarage(held) });
    fake.script('PUT', GARAGE, keepWritten(held));
    await page.locator('#cnGo').click();
    await page.locator('#cnGoMsg .note.ok').waitFor();
    const [put] = puts();
    const created = put.json.bikes[0].id;
    assert.notEqual(created, lost);
    assert.equal(put.json.bikes[0].name, 'Spare Two');
    assert.equal(
      await page.locator('#cnGoMsg').innerText(),
      `Your Garage holds another bike under ${lost}, where an earlier create of this bike was recorded; it was created as ${created}.`,
    );
    assert.equal(await page.locator('#cgSel').inputValue(), created);
    assert.deepEqual(session.errors, []);
  });
});

// A folder stands at the data folder's garage-local.json from the middle of
// the session on. Every command that writes the garage file says, beside
// the control pressed, first what it did, then that this PC's Garage file
// could not be written and why, at both window sizes, pressed from the
// keyboard or with the pointer; once the folder goes, the next save that
// writes the file takes every such sentence away, wherever it stands.
describe('a garage file that cannot be written', () => {
  const SIZES = [
    { width: 1440, height: 900 },
    { width: 1100, height: 700 },
  ];
  const NOT_WRITTEN = "This PC's Garage file could not be written:";
  let fake;
  let session;
  let page;
  let dataDir;
  let file;
  // The server's Garage: what a read answers, as the writes left it.
  let held = [trackBike()];
  // What happens as a write comes in, before it is answered.
  let onWrite = null;
  // The bike Add bike made last, and the front sprocket typed last.
  let made = null;
  let front = 13;

  before(async () => {
    fake = await FakeServer.start();
    fake.script('POST', LOGIN_PATH, { body: tokenPair('A', 'R') });
    fake.script('GET', ME_PATH, { body: { display_name: 'Dana', id: 7 } });
    fake.script('GET', GARAGE_PATH, () => ({ body: serverGarage(held) }));
    fake.script('PUT', GARAGE_PATH, (request) => {
      onWrite?.();
      const written = request.json.bikes || [request.json];
      const ids = new Set(written.map((b) => b.id));
      held = [...held.filter((b) => !ids.has(b.id)), ...written];
      return { body: serverGarage(held) };
    });
    session = await openSignedIn(fake);
    ({ page } = session);
    dataDir = await session.host.peek('data_dir');
    file = join(dataDir, GARAGE_FILE);
    await page.locator('#cgPull').click();
    await workDone();
    await page.locator('#bsSel option[value="srv-a"]').waitFor({ state: 'attached' });
  });

  after(async () => {
    if (file) rmSync(file, { recursive: true, force: true });
    await session?.close();
    await fake?.close();
  });

  const folderAtFile = () => {
    rmSync(file, { recursive: true, force: true });
    mkdirSync(file);
  };
  const nothingAtFile = () => rmSync(file, { recursive: true, force: true });
  const fileSentence = () =>
    `${NOT_WRITTEN} The file ${file} could not be written: Is a directory (os error 21). Gearloom tries again with the next save.`;

  // Until no press's work runs on the page.
  const workDone = () => waitInPage(page, () => WORKING.length === 0, null, 'the work pressed to end');

  // A press from the keyboard (Enter on the control) or with the pointer.
  const PRESS = {
    keyboard: async (control) => {
      await page.locator(control).focus();
      await page.keyboard.press('Enter');
    },
    mouse: (control) => page.locator(control).click(),
  };

  // A new front sprocket typed into Bike setup's field and committed: by
  // Enter, or by a click on the rear sprocket's field.
  async function editFront(how) {
    const field = page.locator('#bsf-bike-front');
    front = front >= 18 ? 14 : front + 1;
    if (how === 'keyboard') await field.focus();
    else await field.click();
    await field.fill(String(front));
    if (how === 'keyboard') await page.keyboard.press('Enter');
    else await page.locator('#bsf-bike-rear').click();
  }

  async function openBox(id) {
    if (!(await page.locator(`#${id}`).evaluate((d) => d.open))) await page.locator(`#${id} summary`).click();
  }

  // Bike setup on `id`, its tab `tab` open.
  async function bikeSetup(id, tab) {
    if ((await page.locator('#bsSel').inputValue()) !== id) await chooseBike(page, id);
    await openTab(page, tab);
  }

  // Each command that writes the garage file: what readies it (`ready`,
  // given the way of the press), its control, the control its answer
  // stands beside once it is done where the pressed one went with its work
  // (`beside`), its own press when it is not a button's, and what it says
  // it did in each round. `atWrite`: the folder comes only once the server
  // takes the command's write.
  const COMMANDS = [
    {
      what: 'Add bike',
      ready: async () => {
        if (await page.locator('#bsNew').isHidden()) await page.locator('#bsNewToggle').click();
        await page.locator('#bnName').fill('Winter');
        await page.locator('#bnMake').fill('Honda');
        await page.locator('#bnModel').fill('CBR600RR');
        await page.locator('#bnYear').fill('2009');
      },
      control: '#bnGo',
      beside: '#bsSel',
      done: () => 'Bike added on this PC. It goes to your Corvantis Garage on the next sync.',
      after: async () => {
        made = await page.locator('#bsSel').inputValue();
      },
    },
    {
      what: 'Save to this bike on this PC',
      ready: async () => {
        await openBox('cgEditBox');
        await page.locator('#cgSel').selectOption(made);
        await page.locator('#cgRear').fill('44');
      },
      control: '#cgSave',
      done: () => 'Saved to this bike on this PC. It goes to your Corvantis Garage at the next sync.',
    },
    {
      what: 'Remove this bike',
      ready: async (how) => {
        if ((await page.locator('#bsSel').inputValue()) !== made) await chooseBike(page, made);
        await PRESS[how]('#bsRemove');
        await page.locator('#bsRemoveAsk').waitFor();
      },
      control: '#bsRemoveYes',
      beside: '#bsSel',
      done: () => 'Removed “2009 Honda Winter (CBR600RR)” from this PC.',
    },
    {
      what: 'Sync with Corvantis Garage',
      control: '#bsSync',
      // The front sprocket typed in the round before waits to be sent.
      done: (round) => (round === 0 ? 'Your Garage is up to date.' : 'Sent 1 bike to your Corvantis Garage.'),
    },
    { what: 'Pull my Garage', control: '#cgPull', done: () => 'Garage pulled.' },
    {
      what: 'Save to my Garage',
      ready: async () => {
        await openBox('cgEditBox');
        await page.locator('#cgSel').selectOption('srv-a');
        await page.locator('#cgRear').fill(String(41 + held.length));
      },
      control: '#cgSave',
      done: () => 'Saved to your Garage.',
    },
    {
      what: 'Create in my Garage',
      // The create's record is in the file before its write goes out, as it
      // must be: the folder comes once the server takes the write.
      atWrite: true,
      ready: async () => {
        await openBox('cgNewBox');
        await page.locator('#cnName').fill('Spare SP');
      },
      control: '#cnGo',
      done: () => 'Bike created in your Garage.',
    },
    { what: 'Save on this PC', control: '#bsSave', done: () => 'Gearloom keeps your bikes and changes.' },
    {
      what: 'Save mix to this bike',
      ready: () => bikeSetup('srv-a', 'fuelmix'),
      control: '#fmTab [data-fm="save"]',
      done: () => 'Fuel mix saved to this bike.',
    },
    {
      what: 'Remove saved mix',
      ready: () => bikeSetup('srv-a', 'fuelmix'),
      control: '#fmTab [data-fm="unsave"]',
      beside: '#fmTab [data-fm="save"]',
      done: () => 'Fuel mix removed from this bike.',
    },
    {
      what: 'a Bike setup field edit',
      ready: () => bikeSetup('srv-a', 'gearing'),
      control: '#bsf-bike-front',
      press: editFront,
      done: () => 'Gearloom keeps the change to Front sprocket (now).',
    },
  ];
  const command = (what) => COMMANDS.find((c) => c.what === what);

  // What stands nearest `control` saying that a file could not be written,
  // among the notes and the lines said beside a control: its words, whether
  // it lies whole in the window above the footer, and how far it stands
  // from `control`, or from the row of controls it stands in, however that
  // row wraps (0 when they overlap vertically); null for nothing. One in
  // the window is taken before one out of it.
  const saidNearest = (control) =>
    page.evaluate((control) => {
      const footer = document.querySelector('.foot').getBoundingClientRect();
      const element = document.querySelector(control);
      const pressed = (element.closest('.row') ?? element).getBoundingClientRect();
      const places = [...document.querySelectorAll('.note, .said')]
        .filter((element) => element.getClientRects().length > 0 && element.textContent.includes('could not be written'))
        .map((element) => {
          const box = element.getBoundingClientRect();
          return {
            words: element.textContent.trim().replace(/\s+/g, ' '),
            inView: box.height > 0 && box.top >= 0 && Math.floor(box.bottom) <= Math.min(footer.top, window.innerHeight),
            gap: Math.round(Math.max(0, box.top - pressed.bottom, pressed.top - box.bottom)),
          };
        })
        .sort((a, b) => Number(b.inView) - Number(a.inView) || a.gap - b.gap);
      return places[0] ?? null;
    }, control);

  // Readies and presses `c` (`how`: keyboard or mouse) with a folder at the
  // file's name, and waits until its work is done: answers what is said
  // nearest the control beside its answer.
  async function pressWithFolder(c, how) {
    if (c.atWrite) {
      nothingAtFile();
      onWrite = folderAtFile;
    } else {
      folderAtFile();
    }
    try {
      if (c.ready) await c.ready(how);
      if (c.press) {
        await page.evaluate(() => {
          document.getElementById('bsMsg').textContent = '';
        });
        await c.press(how);
        await page.locator('#bsMsg .note').waitFor();
      } else {
        await PRESS[how](c.control);
        await workDone();
      }
    } finally {
      onWrite = null;
    }
    if (c.after) await c.after();
    return saidNearest(c.beside ?? c.control);
  }

  // The saves that write the file once the folder went, one a round: Save
  // on this PC with the pointer, which says where it saved, and a field
  // edit from the keyboard, whose change the file then holds.
  const WRITES = [
    {
      what: 'Save on this PC with the pointer',
      write: async () => {
        await PRESS.mouse('#bsSave');
        await workDone();
        assert.equal(await page.locator('#bsMsg').innerText(), `Saved on this PC (${file}).`);
      },
    },
    {
      what: 'a field edit from the keyboard',
      write: async () => {
        await bikeSetup('srv-a', 'gearing');
        await noteCalls(page);
        await editFront('keyboard');
        assert.equal(await answered(page, 'garageLocalSave'), true);
        const edits = readGarageFile(dataDir).pending['srv-a'];
        assert.ok(edits.some((e) => e.key === 'front' && e.value === front), JSON.stringify(edits));
      },
    },
  ];
  // Where the page says that this PC's Garage file could not be written:
  // the holder of each note, and each line said beside a control.
  const stillSaid = () =>
    page.evaluate(
      (words) =>
        [...document.querySelectorAll('.note, .said')]
          .filter((element) => element.textContent.includes(words))
          .map((element) =>
            element.classList.contains('said') ? `beside ${element.dataset.saidFor}` : `#${element.parentElement.closest('[id]').id}`,
          ),
      NOT_WRITTEN,
    );

  test('each command that writes the file says what it did, then why the file was not written, beside the control pressed', async () => {
    for (const [round, size] of SIZES.entries()) {
      await page.setViewportSize(size);
      for (const [index, c] of COMMANDS.entries()) {
        const how = (index + round) % 2 === 0 ? 'keyboard' : 'mouse';
        const where = `${c.what}, ${how}, at ${size.width}×${size.height}`;
        const said = await pressWithFolder(c, how);
        assert.ok(said, `${where}: nothing says the file could not be written`);
        assert.equal(said.words, `${c.done(round)} ${fileSentence()}`, where);
        assert.ok(said.inView, `${where}: the words are out of the window`);
        assert.ok(said.gap <= 40, `${where}: the words stand ${said.gap} px from ${c.beside ?? c.control}`);
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  // The Garage card's note of a create, Bike setup's note of a field edit
  // and the line said beside the field stand; the folder goes, and a save
  // writes the file.
  test('the next save that writes the file takes every word that it could not be away', async () => {
    for (const [round, size] of SIZES.entries()) {
      await page.setViewportSize(size);
      const where = `${WRITES[round].what} at ${size.width}×${size.height}`;
      await pressWithFolder(command('Create in my Garage'), 'mouse');
      await pressWithFolder(command('a Bike setup field edit'), 'mouse');
      assert.deepEqual(
        (await stillSaid()).sort(),
        ['#bsMsg', '#cnGoMsg', 'beside #bsf-bike-front'],
        `${where}: the warnings before the folder goes`,
      );
      nothingAtFile();
      await WRITES[round].write();
      assert.deepEqual(await stillSaid(), [], `${where}: the file could not be written, still said`);
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });
});

describe('the Garage of the rider signed in', () => {
  const GARAGE = GARAGE_PATH;
  const REFRESH = `${ACCOUNTS_API}/auth/refresh`;
  let fake;
  let session;
  let page;

  // Two riders on one accounts server, each Garage found by the request's
  // token; a write keeps the bikes it carries. `failNextRead` makes the
  // next Garage read answer that status instead; renewals are refused.
  const riders = { dana: { id: 7, name: 'Dana', bikes: [] }, eli: { id: 8, name: 'Eli', bikes: [] } };
  const owners = {};
  let logins = 0;
  let failNextRead = null;
  const riderOf = (request) => owners[request.headers.authorization.slice('Bearer '.length)];

  before(async () => {
    riders.dana.bikes = [trackBike()];
    fake = await FakeServer.start();
    fake.script('POST', LOGIN_PATH, (request) => {
      const rider = request.json.email.startsWith('dana') ? 'dana' : 'eli';
      logins += 1;
      owners[`T${logins}`] = rider;
      return { body: tokenPair(`T${logins}`, `R${logins}`) };
    });
    fake.script('POST', REFRESH, { status: 401, body: { message: 'expired' } });
    fake.script('GET', ME_PATH, (request) => {
      const rider = riders[riderOf(request)];
      return { body: { display_name: rider.name, id: rider.id } };
    });
    fake.script('GET', GARAGE, (request) => {
      if (failNextRead !== null) {
        const status = failNextRead;
        failNextRead = null;
        return { status, body: { code: 'nope' } };
      }
      return { body: serverGarage(riders[riderOf(request)].bikes) };
    });
    fake.script('PUT', GARAGE, (request) => {
      const rider = riders[riderOf(request)];
      const ids = new Set(request.json.bikes.map((b) => b.id));
      rider.bikes = [...rider.bikes.filter((b) => !ids.has(b.id)), ...request.json.bikes];
      return { body: serverGarage(rider.bikes) };
    });
    session = await openSignedIn(fake);
    ({ page } = session);
  });

  after(async () => {
    await session?.close();
    await fake?.close();
  });

  const puts = () => fake.requestsTo(GARAGE).filter((r) => r.method === 'PUT');
  const chip = () => page.locator('#acctText').innerText();

  async function signInInDialog(email) {
    await page.evaluate(() => openSignIn());
    await page.locator('#siEmail').fill(email);
    await page.locator('#siPassword').fill('pw');
    await page.locator('#siSubmit').click();
    await page.locator('#signin').waitFor({ state: 'hidden' });
  }

  async function signOutOnAccountScreen() {
    await page.locator('.rail a.nav[data-view="account"]').click();
    await page.locator('#acctSignOut').click();
    await page.locator('#acctSignIn').waitFor();
    await page.locator('.rail a.nav[data-view="garage"]').click();
  }

  // Dana pulls and types a front sprocket on her bike here; then her
  // session ends.
  async function danaPullsAndLeaves(front, leave) {
    await page.locator('#cgPull').click();
    await page.locator('#toast:has-text("Garage pulled")').waitFor();
    await page.waitForFunction(() => document.getElementById('bsSel').value === 'srv-a');
    await openTab(page, 'gearing');
    assert.equal(await commitText(page, 'bsf-bike-front', String(front)), front);
    await leave();
    await page.waitForFunction(() => document.getElementById('acctText').textContent === 'Signed out · Sign in');
  }

  // Eli signs in: neither card lists Dana's bike nor counts her change as
  // his; the bike he adds before any pull, and his sync, are his alone.
  async function eliSignsInAndSyncs(model) {
    await signInInDialog('eli@example.com');
    assert.equal(await chip(), 'Eli · 1 change of Dana waits until Dana signs in');
    assert.deepEqual(await page.locator('#bsSel option').allInnerTexts(), ['No bikes yet: pull your Garage or add one']);
    assert.equal(await page.locator('#cgSel option').count(), 0);
    assert.equal(await page.locator('#bsf-bike-front').count(), 0);

    await addLocalBike(page, { name: `Eli's ${model}`, make: 'Suzuki', model, year: '2011' });
    assert.equal(await page.locator('#bsMsg').innerText(), 'Bike added on this PC. It goes to your Corvantis Garage on the next sync.');
    const made = await page.locator('#bsSel').inputValue();
    const before = puts().length;
    assert.equal(await syncOnPage(page), 'Sent 1 bike to your Corvantis Garage.');
    const put = puts()[before];
    assert.equal(riders[owners[put.headers.authorization.slice('Bearer '.length)]].name, 'Eli');
    assert.deepEqual(put.json.bikes.map((b) => b.id), [made]);
    assert.ok(riders.eli.bikes.some((b) => b.id === made));
    assert.ok(!riders.dana.bikes.some((b) => b.id === made));
    await page.waitForFunction(() => document.getElementById('acctText').textContent.startsWith('Eli · Garage synced'));
    assert.equal(await chip(), 'Eli · Garage synced · 1 change of Dana waits until Dana signs in');
  }

  test('after a refused renewal, what the next rider makes before his first pull is his', async () => {
    await danaPullsAndLeaves(15, async () => {
      failNextRead = 401;
      assert.equal(await syncOnPage(page), 'Sign in with your Corvantis account to sync. Your changes stay on this PC.');
    });
    await eliSignsInAndSyncs('GSX-R750');
    assert.equal(riders.dana.bikes.length, 1);
    assert.deepEqual(session.errors, []);
  });

  test('after Sign out too, and the first rider gets only her own change', async () => {
    await signOutOnAccountScreen();
    await signInInDialog('dana@example.com');
    assert.equal(await chip(), 'Dana · 1 change not in your Garage yet · last sync failed');
    assert.equal(await syncOnPage(page), 'Sent 1 bike to your Corvantis Garage.');
    assert.deepEqual(riders.dana.bikes.map((b) => [b.id, b.front]), [['srv-a', 15]]);

    await danaPullsAndLeaves(14, signOutOnAccountScreen);
    await eliSignsInAndSyncs('GSX-R1000');
    assert.equal(riders.eli.bikes.length, 2);
    assert.deepEqual(riders.dana.bikes.map((b) => [b.id, b.front]), [['srv-a', 15]]);
    assert.deepEqual(session.errors, []);
  });
});

describe('a pull while the page starts', () => {
  let fake;
  let session;
  // Lets the page's held load of the garage file go on.
  let releaseLoad;

  after(async () => {
    releaseLoad?.();
    await session?.close();
    await fake?.close();
  });

  test('a pull pressed while the garage file still loads stays on the Garage card once the load is in', async () => {
    fake = await FakeServer.start();
    fake.script('POST', LOGIN_PATH, { body: tokenPair('A', 'R') });
    fake.script('GET', ME_PATH, { body: { display_name: 'Dana', id: 7 } });
    fake.script('GET', GARAGE_PATH, { body: serverGarage() });
    // The answer of the page's load of the garage file, made before the
    // pull, is held until the pull is drawn.
    const loadHeld = new Promise((resolve) => {
      releaseLoad = resolve;
    });
    session = await openGarage(
      async (h) => {
        const signedIn = await h.invoke('sign_in', { email: 'dana@example.com', password: 'pw' });
        assert.ok('ok' in signedIn, JSON.stringify(signedIn));
        const real = h.envelope.bind(h);
        h.envelope = async (text) => {
          const reply = await real(text);
          if (JSON.parse(text).cmd === 'garage_local_load') await loadHeld;
          return reply;
        };
      },
      { accountsBase: fake.base, caFile: fake.caFile },
    );
    const { page } = session;
    await page.locator('#cgPull').click();
    await page.locator('#toast:has-text("Garage pulled")').waitFor();
    await page.waitForFunction(() => document.getElementById('cgSel').options.length === 2);

    // Bike setup's card is busy until the page's start has drawn both cards.
    releaseLoad();
    await page.locator('#bsCard:not([aria-busy])').waitFor({ state: 'attached' });
    assert.deepEqual(await page.locator('#cgSel option').evaluateAll((options) => options.map((o) => o.value)), [
      'srv-a',
      'srv-b',
    ]);
    assert.equal(await page.locator('#cgPick').isDisabled(), false);
    assert.equal(await page.locator('#cgTag').innerText(), '2 bikes');
    assert.deepEqual(session.errors, []);
  });
});
