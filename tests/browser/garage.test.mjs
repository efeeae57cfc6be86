// The Garage screen in headless Chromium against the test host with the real
// engine: the Garage card, the Bike setup card with its form, the fuel-mix
// and tuning-impact tabs, and the local garage file at start.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { Host } from './host.mjs';
import { openPage, screenshot } from './page.mjs';

const GARAGE_FILE = 'garage-local.json';

// Two bikes of the server's Garage: one with its gearing, one without.
const SERVER_BIKES = [
  {
    id: 'srv-a',
    make: 'Honda',
    model: 'CBR1000RR-R SP',
    name: 'Track SP',
    year: 2022,
    primary: 1.63,
    gears: [2.615, 2.058, 1.7, 1.478, 1.333, 1.214],
    front: 16,
    rear: 40,
    tire: [200, 55, 17],
    updatedAt: 5000,
    ext: { loom: { octane: 93 } },
  },
  { id: 'srv-b', make: 'Honda', model: 'CBR1000RR-R', year: 2020, updatedAt: 5000 },
];

function serverGarage(bikes = SERVER_BIKES) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

async function engine(host, cmd, args = {}) {
  const reply = await host.invoke('engine', { cmd, args });
  if ('error' in reply) throw new Error(`${cmd}: ${reply.error}`);
  return reply.ok;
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

// A host, the page opened against it once `prepare(host)` has run, and the
// page's script errors.
async function openGarage(prepare) {
  const host = new Host();
  try {
    if (prepare) await prepare(host);
    const opened = await openPage(host);
    const errors = [];
    opened.page.on('pageerror', (error) => errors.push(String(error)));
    await opened.page.locator('#firstRun .steps').waitFor();
    return {
      host,
      page: opened.page,
      errors,
      async close() {
        await opened.close();
        await host.close();
      },
    };
  } catch (error) {
    await host.close();
    throw error;
  }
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
    await page.locator('#bsBody p.muted').waitFor();
    assert.equal(await page.locator('#bsSel').innerText(), 'No bikes yet: pull your Garage or add one');
    assert.equal(await page.locator('#bsBody').innerText(), 'Pull your Corvantis Garage above, or add a bike on this PC.');
    assert.equal(await page.locator('#bsTag').innerText(), 'no bike');
    assert.equal(await page.locator('#cgTag').innerText(), 'not pulled');
    assert.equal(await page.locator('#bsSyncState').innerText(), 'Garage not pulled: changes stay on this PC');
  });

  test('signed out, Pull asks for a sign-in', async () => {
    await page.locator('#cgPull').click();
    await page.locator('#cgOut .note.bad').waitFor();
    assert.equal(await page.locator('#cgOut').innerText(), 'Sign in with your Corvantis account first.');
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
    await page.evaluate(() => {
      document.getElementById('bsMsg').textContent = '';
    });
    await page.locator('#bsSync').click();
    await page.locator('#bsMsg .note.bad').waitFor();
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
    assert.match(await page.locator('#bsSyncState').innerText(), /^1 change not in your Garage yet · last sync .+ failed \(signed_out\)$/);
  });

  test('one tab per schema section, then the fuel mix and tuning impact', async () => {
    const schema = (await engine(host, 'garage.spec_schema')).fields;
    const titles = await page.locator('#bsTabs .tab').allInnerTexts();
    assert.deepEqual(titles, [...schema.sections.map((s) => s.title), 'Fuel mix trellan', 'Tuning impact']);
    await screenshot(page, 'page-bike-setup');
  });

  test('a refused value shows the engine sentence under its field; a good one clears it; an empty one clears the value', async () => {
    await openTab(page, 'engine');
    const id = 'bsf-ravolt-engine_boreMm';
    assert.equal(await commitText(page, id, '1,5'), '1,5');
    await page.locator(`#${id}-err:not(:empty)`).waitFor();
    const refusal = await page.locator(`#${id}-err`).innerText();
    assert.match(refusal, /Bore/);
    assert.equal(await commitText(page, id, '76'), 76);
    await page.locator(`#${id}-err:empty`).waitFor({ state: 'attached' });
    const bikeId = await page.locator('#bsSel').inputValue();
    assert.equal((await engine(host, 'garage.spec_get', { id: bikeId })).values['ravolt:engine.boreMm'], 76);
    assert.equal(await commitText(page, id, ''), null);
    const values = (await engine(host, 'garage.spec_get', { id: bikeId })).values;
    assert.ok(values['ravolt:engine.boreMm'] === undefined || values['ravolt:engine.boreMm'] === null);
  });

  test('each widget reads back as the engine expects', async () => {
    const cases = [
      { tab: 'engine', id: 'bsf-ravolt-engine_boreMm', text: ' 76.5 ', value: 76.5 },
      { tab: 'engine', id: 'bsf-ravolt-engine_boreMm', text: '76.5mm', value: '76.5mm' },
      { tab: 'bike', id: 'bsf-bike-name', text: '  Red one  ', value: 'Red one' },
      { tab: 'bike', id: 'bsf-bike-years', text: '   ', value: null },
      { tab: 'gearing', id: 'bsf-bike-tire', text: '200/55-17', value: '200/55-17' },
      { tab: 'gearing', id: 'bsf-bike-tire', text: '200 55 17', value: [200, 55, 17] },
      { tab: 'gearing', id: 'bsf-bike-gears', text: '2.6,, 2.0  1.7', value: [2.6, 2, 1.7] },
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
    session = await openGarage(async (host) => {
      await engine(host, 'garage.remote_ingest', { garage: serverGarage() });
      standIn(host, { 'garage.spec_schema': () => ({ fields: SCHEMA, max_ext_bytes: 16384 }) });
    });
    ({ page } = session);
    await page.locator('#bsTabs .tab').first().waitFor();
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
    session = await openGarage(async (h) => {
      await engine(h, 'garage.remote_ingest', { garage: serverGarage() });
    });
    ({ page, host } = session);
    await page.locator('#bsTabs .tab').first().waitFor();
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
    assert.equal(await page.locator('#cgTag').innerText(), '2 bikes · tuning srv-a');
    assert.equal(await page.locator('#cgPrimary').inputValue(), '1.63');
    assert.equal(await page.locator('#cgTire').inputValue(), '200/55-17');
    assert.equal(await page.locator('#bsSel').inputValue(), 'srv-a');
    await page.locator('#cgEditBox summary').click();
    await screenshot(page, 'page-garage-bikes');
  });

  test('numOr, gearsOf and tireOf', async () => {
    const cases = [
      ['numOr', '1,630', 1.63],
      ['numOr', '', null],
      ['numOr', '  16 teeth', 16],
      ['numOr', 'teeth 16', null],
      ['numOr', null, null],
      ['gearsOf', '2.615; 2.058 1.700,,1.478', [2.615, 2.058, 1.7, 1.478]],
      ['gearsOf', '2,615', [2, 615]],
      ['gearsOf', '0, 0 0', []],
      ['gearsOf', '', []],
      ['tireOf', '200/55-17', [200, 55, 17]],
      ['tireOf', '200/55R17', [200, 55, 17]],
      ['tireOf', '200 / 55 - 17', [200, 55, 17]],
      ['tireOf', '190/50 R 17', [190, 50, 17]],
      ['tireOf', 'rear 180/55zr17', null],
      ['tireOf', '200/55ZR17', null],
      ['tireOf', '190/5-17', null],
    ];
    for (const [fn, input, expected] of cases) {
      const actual = await page.evaluate(([f, v]) => window[f](v), [fn, input]);
      assert.deepEqual(actual, expected, `${fn}(${JSON.stringify(input)})`);
    }
  });

  test('"Save to my Garage" leaves out a list of zero gears and sends the rest, null when empty', async () => {
    await noteCalls(page);
    await page.locator('#cgGears').fill('0, 0');
    await page.locator('#cgOct').fill('');
    await page.locator('#cgCirc').fill('1,985');
    await page.locator('#cgSave').click();
    assert.equal(await answered(page, 'garageEdit'), false);
    assert.deepEqual(await sent(page, 'garageEdit'), [
      ['srv-a', { primary: 1.63, front: 16, rear: 40, tire: [200, 55, 17], octane: null, tire_circ_mm: 1.985 }],
    ]);
    assert.equal(await page.locator('#cgOut').innerText(), 'Sign in with your Corvantis account first.');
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
    assert.equal(await page.locator('#cgOut').innerText(), 'Sign in with your Corvantis account first.');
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
