// Every number field of the page read one way, in headless Chromium against
// the test host, the real engine and the loopback accounts server: the Logs
// filters, the Analyze settings, the Knock form, the Garage card, Bike setup,
// Fuel mix and the new-bike box each take one decimal comma as a point and
// refuse anything else beside the field, with its name, its range and the
// text as typed, sending nothing. The page's calls are noted (and answered
// with a refusal, so nothing changes) to check what would be sent.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  ETV_TABLE,
  FUEL_TABLE,
  GARAGE_PATH as GARAGE,
  IGNITION_TABLE,
  LOGIN_PATH,
  ME_PATH,
  TARGET_TABLE,
  tokenPair,
  trackBike,
} from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { openReadyPage } from './page.mjs';

const SERVER_BIKE = trackBike();
const serverGarage = () => ({ schema: 'corvantis-garage-v1', active: SERVER_BIKE.id, bikes: [SERVER_BIKE] });

// The GL commands and engine operations that carry a number field's value.
const NOTED = [
  'fuel.analyze', 'smooth.propose', 'ignition.check', 'etv.check', 'afr_target.suggest', 'spark.select',
  'knock.import', 'garageEdit', 'garageCreate', 'garage.spec_set', 'garage.fuelmix_save', 'garage.local_new',
];

// From now on notes each call named in NOTED in window.__sent as
// { name, args } and answers it with a refusal instead of running it.
async function noteSent(page) {
  await page.evaluate((list) => {
    window.__sent = [];
    if (window.__noting) return;
    window.__noting = true;
    const note = (name, args) => {
      window.__sent.push({ name, args: JSON.parse(JSON.stringify(args)) });
      return Promise.reject('Noted by the test');
    };
    const engineCall = window.call;
    window.call = (name, args) => (list.includes(name) ? note(name, args) : engineCall(name, args));
    for (const name of ['garageEdit', 'garageCreate']) {
      window.GL[name] = (...args) => note(name, args);
    }
  }, NOTED);
}

const sentCalls = (page) => page.evaluate(() => window.__sent);

async function show(page, view) {
  await page.locator(`.rail a.nav[data-view="${view}"]`).click();
  await page.locator(`section.pane.on[data-view="${view}"]`).waitFor();
}

async function analyzeTab(page, tab) {
  await show(page, 'tables');
  await page.locator('#toAnalyze').click();
  await page.locator(`#aTabs .tab[data-tab="${tab}"]`).click();
}

async function openBox(page, id) {
  await show(page, 'garage');
  if (!(await page.locator(`#${id}`).evaluate((box) => box.open))) await page.locator(`#${id} summary`).click();
}

async function bikeSetupTab(page, key) {
  await show(page, 'garage');
  await page.locator(`#bsTabs [data-tab="${key}"]`).click();
  await page.locator(`#bsTabs [data-tab="${key}"].on`).waitFor();
}

// The refusals the five texts get in a field `name` whose range reads
// `range` ('' for none): "70,5" as `seventy` says (a number it sends, or
// 'range' or 'whole' for the refusal), "" refused when `need`, else sent
// as `empty`, and `outside` refused as out of range.
function standardCases(name, range, { seventy, need = true, empty = null, outside = null }) {
  const within = range ? ` (${range})` : '';
  const cases = [];
  if (seventy === 'range') cases.push(['70,5', `${name}: “70,5” is out of range${within}; write decimals with a point`]);
  else if (seventy === 'whole') cases.push(['70,5', `${name}: “70,5” is not a whole number${within}; write decimals with a point`]);
  else cases.push(['70,5', { sent: seventy }]);
  cases.push(['1.63.5', `${name}: “1.63.5” is not a number${within}`]);
  cases.push(['16 teeth', `${name}: “16 teeth” is not a number${within}`]);
  cases.push(['', need ? `${name}: enter a number${within}` : { sent: empty }]);
  if (outside !== null) {
    const comma = outside.includes(',') ? '; write decimals with a point' : '';
    cases.push([outside, `${name}: “${outside}” is out of range${within}${comma}`]);
  }
  return cases;
}

// The value of the first noted call named `name`, as `pick` takes it.
const valueOf = (name, pick) => (calls) => {
  const found = calls.find((c) => c.name === name);
  return found === undefined ? undefined : pick(found.args);
};

describe('every number field reads text one way', () => {
  let fake;
  let session;
  let host;
  let page;

  const engine = async (cmd, args) => {
    const reply = await host.invoke('engine', { cmd, args });
    assert.ok('ok' in reply, JSON.stringify(reply));
    return reply.ok;
  };

  before(async () => {
    fake = await FakeServer.start();
    fake.script('POST', LOGIN_PATH, { body: tokenPair('A', 'R') });
    fake.script('GET', ME_PATH, { body: { display_name: 'Dana', id: 7 } });
    fake.script('GET', GARAGE, { body: serverGarage() });
    session = await openReadyPage({
      host: { accountsBase: fake.base, caFile: fake.caFile },
      prepare: async (h) => {
        const signedIn = await h.invoke('sign_in', { email: 'dana@example.com', password: 'pw' });
        assert.ok('ok' in signedIn, JSON.stringify(signedIn));
      },
    });
    ({ host, page } = session);
    // A table for every analysis: the small fuel and target tables before
    // the ECU variant is set, the ETV paste after, since it needs it.
    const paste = async (args) => assert.ok((await engine('table.paste', args)).accepted, JSON.stringify(args.table_id));
    await paste({ table_id: 'fuel_iap', instance: 'lower', text: FUEL_TABLE });
    await paste({ table_id: 'target_afr_iap', instance: null, text: TARGET_TABLE });
    await engine('garage.set_variant', { variant: 'A81' });
    await paste({ table_id: 'ignition', instance: null, text: IGNITION_TABLE });
    await paste({ table_id: 'etv', instance: 'gear1', text: ETV_TABLE });
    await page.evaluate(() => refresh());
    // The Garage bike in the Garage card and in Bike setup.
    await page.locator('#cgPull').click();
    await page.waitForFunction(() => document.getElementById('cgSel').options.length === 1);
    await page.locator('#cgPick').click();
    await page.locator('#cgOut table').waitFor();
    await page.waitForFunction(() => document.getElementById('bsSel').value === 'srv-a');
    await page.locator('#knockFile').setInputFiles({
      name: 'k.csv',
      mimeType: 'text/plain',
      buffer: Buffer.from('Time,Engine RPM,Cyl1 Knock\n0,1000,0\n0.1,1100,0\n'),
    });
    await noteSent(page);
  });

  after(async () => {
    await session?.close();
    await fake?.close();
  });

  // Each field: where it is, what sends its value, where its refusal shows,
  // how its value is found among the noted calls, and its five cases.
  const analysis = (tab, id, button, spot, name, range, op, pick, options) => ({
    id,
    open: (p) => analyzeTab(p, tab),
    go: (p) => p.locator(`#${button}`).click(),
    spot: `#${spot}`,
    value: valueOf(op, pick),
    cases: standardCases(name, range, options),
  });
  const filter = (id, name, key) => ({
    id,
    open: (p) => show(p, 'logs'),
    go: async (p) => {
      await analyzeTab(p, 'fuel');
      await p.locator('#fuelRun').click();
    },
    spot: '#fuelErr',
    beside: `#${id}Err`,
    value: valueOf('fuel.analyze', (a) => a.filters[key]),
    cases: standardCases(name, '', { seventy: 70.5 }),
  });
  const knock = (id, name, key, options, manual = false) => ({
    id,
    open: async (p) => {
      await show(p, 'knock');
      await p.locator('#knockAlignMode').selectOption(manual ? 'manual' : 'auto');
    },
    go: (p) => p.locator('#knockImport').click(),
    spot: '#knockErr',
    value: valueOf('knock.import', (a) => (key === 'manual_offset_s' ? a.align[key] : a.mapping[key])),
    cases: standardCases(name, '', options),
  });
  const card = (box, id, button, name, range, command, key, options) => ({
    id,
    open: (p) => openBox(p, box),
    go: (p) => p.locator(`#${button}`).click(),
    spot: `#${id}Err`,
    value: valueOf(command, (a) => (command === 'garageEdit' ? a[1][key] : a[0][key])),
    cases: standardCases(name, range, { need: false, ...options }),
  });
  const setup = (tab, ns, key, name, range, options) => {
    const id = `bsf-${ns}-${key.replace(/\./g, '_')}`;
    return {
      id,
      open: (p) => bikeSetupTab(p, tab),
      go: (p) => p.locator(`#${id}`).dispatchEvent('change'),
      spot: `#${id}-err`,
      value: valueOf('garage.spec_set', (a) => a.edits[0].value),
      cases: standardCases(name, range, { need: false, ...options }),
    };
  };
  // The tab refuses as the rider types; Save sends the mix or holds it back.
  const saveMix = async (p, id) => {
    await p.locator(`#${id}`).dispatchEvent('input');
    await p.locator('#fmTab [data-fm="save"]').click();
  };
  const mix = (key, name, range, options) => ({
    id: `fm-${key}`,
    open: (p) => bikeSetupTab(p, 'fuelmix'),
    go: (p) => saveMix(p, `fm-${key}`),
    spot: `#fm-${key}-err`,
    value: valueOf('garage.fuelmix_save', (a) => a.mix.inputs[key]),
    cases: standardCases(name, range, options),
  });

  const FIELDS = [
    filter('fWarm', 'Warm coolant ≥ (°C)', 'warm_coolant_c'),
    filter('fIdle', 'Idle below (rpm)', 'idle_rpm'),
    filter('fAfrMin', 'AFR min', 'afr_min'),
    filter('fAfrMax', 'AFR max', 'afr_max'),
    analysis('fuel', 'fuelNoLean', 'fuelRun', 'fuelErr', 'No leaning above load', '', 'fuel.analyze',
      (a) => a.config.no_lean_above_load, { seventy: 70.5 }),
    analysis('smooth', 'smoothAbs', 'smoothRun', 'smoothErr', 'Max change / cell', 'at least 0', 'smooth.propose',
      (a) => a.config.max_change_abs, { seventy: 70.5, outside: '-0.5' }),
    analysis('smooth', 'smoothPct', 'smoothRun', 'smoothErr', 'Max %', 'at least 0', 'smooth.propose',
      (a) => a.config.max_change_pct, { seventy: 70.5, outside: '-1' }),
    analysis('ign', 'ignThr', 'ignRun', 'ignErr', 'Flag cells off-trend by (deg)', '', 'ignition.check',
      (a) => a.config.threshold_deg, { seventy: 70.5 }),
    analysis('etv', 'etvJump', 'etvRun', 'etvErr', 'Jump limit', '', 'etv.check',
      (a) => a.config.jump_threshold, { seventy: 70.5 }),
    analysis('m4afr', 'm4AfrWot', 'm4AfrRun', 'm4AfrErr', 'WOT target', '12.8 to 13.2', 'afr_target.suggest',
      (a) => a.config.wot_choice, { seventy: 'range', need: false, empty: null, outside: '13,3' }),
    analysis('m4spark', 'm4SparkSafety', 'm4SparkRun', 'm4SparkErr', 'Safety retard (°)', '0 to 10', 'spark.select',
      (a) => a.safety, { seventy: 'range', outside: '10.5' }),
    knock('knockLevelThr', 'Level threshold', 'level_threshold', { seventy: 70.5, need: false, empty: null }),
    knock('knockRetardThr', 'Retard threshold (°)', 'retard_threshold', { seventy: 70.5 }),
    knock('knockOffset', 'Manual offset (s)', 'manual_offset_s', { seventy: 70.5 }, true),
    card('cgEditBox', 'cgPrimary', 'cgSave', 'Primary ratio', '0.5 to 5', 'garageEdit', 'primary', { seventy: 'range', outside: '5.5' }),
    card('cgEditBox', 'cgFront', 'cgSave', 'Front sprocket', '8 to 30', 'garageEdit', 'front', { seventy: 'range', outside: '31' }),
    card('cgEditBox', 'cgRear', 'cgSave', 'Rear sprocket', '20 to 80', 'garageEdit', 'rear', { seventy: 'whole', outside: '19' }),
    card('cgEditBox', 'cgCirc', 'cgSave', 'Measured tire circumference mm', '1000 to 2600', 'garageEdit', 'tire_circ_mm',
      { seventy: 'range', outside: '2600,5' }),
    card('cgEditBox', 'cgOct', 'cgSave', 'Fuel octane', '70 to 130', 'garageEdit', 'octane', { seventy: 70.5, outside: '69' }),
    card('cgNewBox', 'cnYear', 'cnGo', 'Year', '1950 to 2100', 'garageCreate', 'year', { seventy: 'range', outside: '2101' }),
    card('cgNewBox', 'cnPrimary', 'cnGo', 'Primary ratio', '0.5 to 5', 'garageCreate', 'primary', { seventy: 'range', outside: '0.4' }),
    card('cgNewBox', 'cnFront', 'cnGo', 'Front sprocket', '8 to 30', 'garageCreate', 'front', { seventy: 'range', outside: '7' }),
    card('cgNewBox', 'cnRear', 'cnGo', 'Rear sprocket', '20 to 80', 'garageCreate', 'rear', { seventy: 'whole', outside: '81' }),
    card('cgNewBox', 'cnRedline', 'cnGo', 'Redline rpm', '3000 to 25000', 'garageCreate', 'redline',
      { seventy: 'range', outside: '25001' }),
    card('cgNewBox', 'cnOct', 'cnGo', 'Fuel octane', '70 to 130', 'garageCreate', 'octane', { seventy: 70.5, outside: '131' }),
    setup('gearing', 'bike', 'primary', 'Primary reduction', '0.5 to 5', { seventy: 'range', outside: '5,5' }),
    setup('gearing', 'bike', 'front', 'Front sprocket (now)', '8 to 30', { seventy: 'range', outside: '7' }),
    setup('gearing', 'bike', 'rear', 'Rear sprocket (now)', '20 to 80', { seventy: 'whole', outside: '81' }),
    setup('gearing', 'loom', 'tireCircMm', 'Measured rear tire circumference', '1000 to 2600', { seventy: 'range', outside: '999' }),
    setup('fuelsys', 'loom', 'octane', 'Octane (R+M)/2', '70 to 130', { seventy: 70.5, outside: '130.5' }),
    setup('engine', 'ravolt', 'engine.boreMm', 'Bore', '30 to 130', { seventy: 70.5, outside: '29,9' }),
    mix('tempF', 'Fuel temperature', '-40 to 160', { seventy: 70.5, outside: '161' }),
    mix('pumpAki', 'Pump gas AKI', '80 to 100', { seventy: 'range', outside: '79' }),
    mix('pumpEthPct', 'Pump gas ethanol', '0 to 15', { seventy: 'range', outside: '15,5' }),
    mix('boosterOz', 'Octane booster', '0 to 20', { seventy: 'range', outside: '-1' }),
    mix('lambdaToday', 'Lambda the map runs today', '0.6 to 1.2', { seventy: 'range', outside: '0,5' }),
    mix('lambdaNew', 'Lambda on the new fuel', '0.6 to 1.2', { seventy: 'range', outside: '1.25' }),
    {
      id: 'fmRows input[data-row="0"]',
      open: (p) => bikeSetupTab(p, 'fuelmix'),
      go: (p) => saveMix(p, 'fmRows input[data-row="0"]'),
      spot: '#fm-row-0-err',
      // An empty amount leaves its row out of the blend.
      value: valueOf('garage.fuelmix_save', (a) => a.mix.components.map((c) => c.amount)),
      cases: standardCases('Amount', '0 to less than 10000', { seventy: [70.5, 1], need: false, empty: [1], outside: '10000' }),
    },
    {
      id: 'bnYear',
      open: async (p) => {
        await show(p, 'garage');
        if (await p.locator('#bsNew').isHidden()) await p.locator('#bsNewToggle').click();
        await p.locator('#bnMake').fill('Honda');
        await p.locator('#bnModel').fill('CBR600RR');
      },
      go: (p) => p.locator('#bnGo').click(),
      spot: '#bnYearErr',
      value: valueOf('garage.local_new', (a) => a.year),
      cases: standardCases('Model year', '1950 to 2100', { seventy: 'range', need: false, empty: null, outside: '1949' }),
    },
  ];

  test('each field sends "70,5" as 70.5 or refuses it, and refuses "1.63.5", "16 teeth", an empty field where a number is needed and a value outside its range', async () => {
    for (const field of FIELDS) {
      await field.open(page);
      const input = page.locator(`#${field.id}`);
      const kept = await input.inputValue();
      for (const [typed, expected] of field.cases) {
        const label = `#${field.id} "${typed}"`;
        await input.fill(typed);
        await input.dispatchEvent('change');
        await page.evaluate((spot) => {
          window.__sent = [];
          const note = document.querySelector(spot);
          if (note) note.textContent = '';
        }, field.spot);
        await field.go(page);
        await page.waitForFunction(
          (spot) => (document.querySelector(spot)?.textContent ?? '') !== '' || window.__sent.length > 0,
          field.spot,
        );
        const calls = await sentCalls(page);
        const note = await page.evaluate((spot) => document.querySelector(spot)?.textContent ?? '', field.spot);
        if (typeof expected === 'string') {
          assert.equal(note, expected, label);
          assert.equal(field.value(calls), undefined, `${label}: nothing sent`);
          if (field.beside) assert.equal(await page.locator(field.beside).textContent(), expected, `${label} beside the field`);
          assert.equal(await page.locator(`#${field.id}`).getAttribute('aria-invalid'), 'true', label);
          assert.equal(await page.locator(`#${field.id}`).inputValue(), typed, `${label} kept as typed`);
        } else {
          assert.deepEqual(field.value(calls), expected.sent, label);
        }
        await field.open(page);
      }
      await input.fill(kept);
      await input.dispatchEvent('change');
    }
    assert.deepEqual(session.errors, []);
  });

  test('a decimal comma typed into a Logs filter or an Analyze setting is sent as a point', async () => {
    await noteSent(page);
    const cases = [
      ['logs', 'fuel', 'fWarm', '70,5', (a) => a.filters.warm_coolant_c, 70.5],
      ['logs', 'fuel', 'fAfrMax', '16,5', (a) => a.filters.afr_max, 16.5],
      ['analyze', 'fuel', 'fuelNoLean', '80,5', (a) => a.config.no_lean_above_load, 80.5],
      ['analyze', 'smooth', 'smoothAbs', '1,5', (a) => a.config.max_change_abs, 1.5],
    ];
    const runs = { fuel: ['#fuelRun', 'fuel.analyze'], smooth: ['#smoothRun', 'smooth.propose'] };
    for (const [screen, tab, id, typed, pick, value] of cases) {
      if (screen === 'logs') await show(page, 'logs');
      else await analyzeTab(page, tab);
      const input = page.locator(`#${id}`);
      const kept = await input.inputValue();
      await input.fill('');
      await input.pressSequentially(typed);
      await analyzeTab(page, tab);
      await page.evaluate(() => {
        window.__sent = [];
      });
      const [button, op] = runs[tab];
      await page.locator(button).click();
      await page.waitForFunction(() => window.__sent.length > 0);
      const [call] = await sentCalls(page);
      assert.equal(call.name, op, typed);
      assert.equal(pick(call.args), value, `${id} "${typed}"`);
      if (screen === 'logs') await show(page, 'logs');
      await input.fill(kept);
    }
  });

  test('Bike setup sends a decimal comma as a point, as the Garage card does', async () => {
    await noteSent(page);
    for (const [tab, id, typed, value] of [
      ['gearing', 'bsf-bike-primary', '1,63', 1.63],
      ['gearing', 'bsf-loom-tireCircMm', '1985,5', 1985.5],
      ['fuelsys', 'bsf-loom-octane', '91,5', 91.5],
    ]) {
      await bikeSetupTab(page, tab);
      await page.evaluate(() => {
        window.__sent = [];
      });
      await page.locator(`#${id}`).fill(typed);
      await page.locator(`#${id}`).dispatchEvent('change');
      await page.waitForFunction(() => window.__sent.length > 0);
      const [call] = await sentCalls(page);
      assert.equal(call.name, 'garage.spec_set', typed);
      assert.deepEqual(call.args.edits, [{ ns: id.split('-')[1], key: id.split('-')[2], value }], typed);
    }
  });

  test('the Garage card refuses a number it would have changed, quoting it, and sends nothing', async () => {
    const cases = [
      ['cgEditBox', 'cgPrimary', '1.63.5', 'cgSave', 'Primary ratio: “1.63.5” is not a number (0.5 to 5)'],
      ['cgEditBox', 'cgPrimary', '1,630.5', 'cgSave', 'Primary ratio: “1,630.5”: a number takes no thousands separator (0.5 to 5)'],
      ['cgEditBox', 'cgFront', '16/43', 'cgSave', 'Front sprocket: “16/43” is not a number (8 to 30)'],
      ['cgEditBox', 'cgRear', '16 teeth', 'cgSave', 'Rear sprocket: “16 teeth” is not a number (20 to 80)'],
      ['cgEditBox', 'cgGears', '2.615 2.058 1.7 x 1.478', 'cgSave', 'Gear ratios: “x” is not a number (0.3 to 6)'],
      ['cgNewBox', 'cnOct', '95 RON', 'cnGo', 'Fuel octane: “95 RON” is not a number (70 to 130)'],
      ['cgNewBox', 'cnRedline', '15,500', 'cnGo', 'Redline rpm: “15,500”: a number takes no thousands separator (3000 to 25000)'],
    ];
    await noteSent(page);
    for (const [box, id, typed, button, sentence] of cases) {
      await openBox(page, box);
      const kept = await page.locator(`#${id}`).inputValue();
      await page.locator(`#${id}`).fill(typed);
      await page.evaluate(() => {
        window.__sent = [];
      });
      await page.locator(`#${button}`).click();
      await page.waitForFunction(
        (field) => (document.getElementById(`${field}Err`)?.textContent ?? '') !== '' || window.__sent.length > 0,
        id,
      );
      assert.deepEqual(await sentCalls(page), [], typed);
      assert.equal(await page.locator(`#${id}Err`).textContent(), sentence, typed);
      assert.equal(await page.locator(`#${id}Err`).isVisible(), true, typed);
      assert.equal(await page.evaluate(() => document.activeElement.id), id, typed);
      assert.deepEqual(await sentCalls(page), [], typed);
      await page.locator(`#${id}`).fill(kept);
    }
  });

  test('a new bike\'s name shows its length against its limit as the rider types and is refused, never cut; a missing make is refused beside its field', async () => {
    await noteSent(page);
    await show(page, 'garage');
    if (await page.locator('#bsNew').isHidden()) await page.locator('#bsNewToggle').click();
    await page.locator('#bnYear').fill('2009');
    await page.locator('#bnModel').fill('CBR600RR');
    await page.locator('#bnMake').fill('Honda');
    const name = page.locator('#bnName');
    const long = 'W'.repeat(80);
    await name.fill(long);
    await page.evaluate(() => {
      window.__sent = [];
    });
    await page.locator('#bnGo').click();
    await page.waitForFunction(
      () => (document.getElementById('bnNameErr')?.textContent ?? '') !== '' || window.__sent.length > 0,
    );
    assert.deepEqual(await sentCalls(page), []);
    assert.equal(await page.locator('#bnNameErr').textContent(), 'Name: 80 characters; at most 60');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'bnName');
    assert.equal(await name.inputValue(), long);
    assert.equal(await page.locator('#bnNameCount').textContent(), '80 of 60 characters');
    assert.equal(await page.locator('#bnNameCount.over').count(), 1);
    await name.fill('');
    await name.pressSequentially('Winter bike');
    assert.equal(await page.locator('#bnNameCount').textContent(), '11 of 60 characters');

    await name.fill('Winter bike');
    assert.equal(await page.locator('#bnNameCount.over').count(), 0);
    await page.locator('#bnMake').fill('  ');
    await page.locator('#bnGo').click();
    await page.waitForFunction(
      () => (document.getElementById('bnMakeErr')?.textContent ?? '') !== '' || window.__sent.length > 0,
    );
    assert.deepEqual(await sentCalls(page), []);
    assert.equal(await page.locator('#bnMakeErr').textContent(), 'Make: enter the bike\'s make, like Honda');
    assert.equal(await page.locator('#bnNameErr').textContent(), '');
    assert.equal(await page.locator('#bnMake').getAttribute('aria-invalid'), 'true');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'bnMake');
    assert.deepEqual(await sentCalls(page), []);

    await page.locator('#bnMake').fill('Honda');
    await page.locator('#bnGo').click();
    await page.waitForFunction(() => window.__sent.length > 0);
    const [call] = await sentCalls(page);
    assert.deepEqual([call.name, call.args.name, call.args.make, call.args.model, call.args.year],
      ['garage.local_new', 'Winter bike', 'Honda', 'CBR600RR', 2009]);
    assert.equal(await page.locator('#bnMakeErr').textContent(), '');
  });

  test('an axis whose count a decimal comma put off says that decimals take a point', async () => {
    await show(page, 'tables');
    await page.locator('#slotList .tile[data-slot$="/fuel_iap/lower"]').click();
    await page.locator('#tblCard:not([hidden])').waitFor();
    if (!(await page.locator('#axesBox').evaluate((box) => box.open))) await page.locator('#axesBox summary').click();
    await page.locator('#rowAxis').fill('2000 4000,5 6000');
    await page.locator('#colAxis').fill('20, 60, 100');
    await page.locator('#saveAxes').click();
    await page.locator('#axesMsg', { hasText: 'Axes must be' }).waitFor();
    assert.equal(
      await page.locator('#axesMsg').textContent(),
      'Axes must be 3 row values and 3 column values (got 4 and 3). Decimals take a point: commas separate values, so “4000,5” is read as two.',
    );
    // Commas between values written with points are separators.
    await page.locator('#rowAxis').fill('2000,4000.5,6000');
    await page.locator('#saveAxes').click();
    await page.locator('#axesMsg', { hasText: 'Saved' }).waitFor();
  });

  test('no field is the browser\'s number input', async () => {
    assert.equal(await page.locator('input[type="number"]').count(), 0);
    const fields = await page.locator('input[inputmode="decimal"]').evaluateAll((list) => list.map((i) => i.id));
    for (const id of ['fWarm', 'fIdle', 'fAfrMin', 'fAfrMax', 'fuelNoLean', 'smoothAbs', 'smoothPct', 'ignThr', 'etvJump',
      'm4AfrWot', 'm4SparkSafety', 'knockLevelThr', 'knockRetardThr', 'knockOffset']) {
      assert.ok(fields.includes(id), id);
    }
  });
});
