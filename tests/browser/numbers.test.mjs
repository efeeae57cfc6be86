// Every number field of the page read one way, in headless Chromium against
// the test host, the real engine and the loopback accounts server: the Logs
// filters, the Analyze settings, the Knock form, the axes, the Garage card,
// Bike setup (its row tables included), Fuel mix and the new-bike box each
// have their quantity's range, take one decimal comma as a point, never
// read a thousands group as a fraction the field could also take, and
// refuse anything else beside the field, with its name, its range and the
// text as typed, sending nothing. The page's calls are noted (and answered
// with a refusal, so nothing changes) to check what would be sent.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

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
import { openReadyPage, showScreen, waitInPage } from './page.mjs';

const SERVER_BIKE = trackBike();
const serverGarage = () => ({ schema: 'corvantis-garage-v1', active: SERVER_BIKE.id, bikes: [SERVER_BIKE] });

// The GL commands and engine operations that carry a number field's value.
const NOTED = [
  'fuel.analyze', 'smooth.propose', 'ignition.check', 'etv.check', 'afr_target.suggest', 'spark.select',
  'knock.import', 'garageEdit', 'garageCreate', 'garage.spec_set', 'garage.fuelmix_save', 'garage.local_new',
  'table.set_axes',
];

// The garage field schema the engine builds Bike setup from: each field's
// range and whether it is whole.
const SCHEMA = JSON.parse(readFileSync(new URL('../../engine/models/data/garage-fields.json', import.meta.url)));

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
  await showScreen(page, view);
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

const TWENTY_DIGITS = '12345678901234567890';
const LONG_NUMBER = '7'.repeat(401);

// A field's range as its refusals write it: "0.5 to 5", "0 to less than
// 10000".
function rangeOf({ min, max, below }) {
  if (below !== undefined) return `${min} to less than ${below}`;
  return `${min} to ${max}`;
}

// What each of the texts every number field is fed gives in a field `name`
// of range `rule` ({ min, max } or { min, below }, `int` for a whole
// number): a sentence when it is refused, else { sent } (the value the
// call carries, mapped by `sentAs`) and, for a thousands group taken as
// the one reading in range, `shown`, the text the field then holds. ""
// is refused when `need`, else sent as null; `outside` is a text outside
// the range.
function numberCases(name, rule, { need = true, outside, sentAs = (v) => v } = {}) {
  const { min, max = Infinity, below = Infinity, int = false } = rule;
  const within = ` (${rangeOf(rule)})`;
  const inside = (v) => v >= min && v <= max && v < below;
  const refused = (typed, tail) => `${name}: “${typed}”${tail}`;
  const group = (typed, whole, fraction) => {
    if (int) return [typed, refused(typed, `: a whole number takes no thousands separator; type ${whole}${within}`)];
    if (inside(whole) && inside(fraction)) return [typed, refused(typed, `: did you mean ${whole} or ${fraction}?`)];
    if (inside(whole)) return [typed, { sent: sentAs(whole), shown: String(whole) }];
    if (inside(fraction)) return [typed, { sent: sentAs(fraction), shown: typed.includes(',') ? String(fraction) : typed }];
    return [typed, refused(typed, ` is out of range${within}`)];
  };
  const decimal = (typed, value) => {
    if (int) return [typed, refused(typed, ` is not a whole number${within}`)];
    if (inside(value)) return [typed, { sent: sentAs(value) }];
    // The comma was read as a point: no advice about points.
    return [typed, refused(typed, ` is out of range${within}`)];
  };
  const digits = ` has more than 15 digits, more than a number keeps${within}`;
  return [
    group('1,800', 1800, 1.8),
    group('1.800', 1800, 1.8),
    group('4,000', 4000, 4),
    ['-5', inside(-5) ? { sent: sentAs(-5) } : refused('-5', ` is out of range${within}`)],
    [TWENTY_DIGITS, refused(TWENTY_DIGITS, digits)],
    [LONG_NUMBER, refused(`${LONG_NUMBER.slice(0, 20)}…`, digits)],
    decimal('70,5', 70.5),
    decimal(',5', 0.5),
    ['', need ? `${name}: enter a number${within}` : { sent: sentAs(null) }],
    [outside, refused(outside, ` is out of range${within}`)],
  ];
}

// The same texts in a list field (gear ratios, boost by gear, tire): digits
// joined by a comma alone could be one value with a decimal comma or two
// values, and are refused, as is a comma between digits where commas with
// blanks part the values; values parted by blanks may carry a decimal
// comma; an empty field sends null.
function listCases(name, rule) {
  const within = ` (${rangeOf(rule)})`;
  const inside = (v) => v >= rule.min && v <= rule.max;
  const unclear = (typed, piece = typed) => [
    typed,
    `${name}: “${piece}”: the comma could part values or mark decimals; write decimals with a point, or put a blank after each comma that parts values`,
  ];
  const comma = (typed) => unclear(typed);
  let grouped;
  if (inside(1800) && inside(1.8)) grouped = `${name}: “1.800”: did you mean 1800 or 1.8?`;
  else if (inside(1.8)) grouped = { sent: [1.8], shown: '1.800' };
  else if (inside(1800)) grouped = { sent: [1800], shown: '1800' };
  else grouped = `${name}: “1.800” is out of range${within}`;
  const digits = ` has more than 15 digits, more than a number keeps${within}`;
  return [
    comma('1,800'),
    ['1.800', grouped],
    comma('4,000'),
    ['-5', `${name}: “-5” is out of range${within}`],
    [TWENTY_DIGITS, `${name}: “${TWENTY_DIGITS}”${digits}`],
    [LONG_NUMBER, `${name}: “${LONG_NUMBER.slice(0, 20)}…”${digits}`],
    comma('70,5'),
    [',5', `${name}: “,5”: a value is missing beside a comma`],
    ['1,,2', `${name}: “1,,2”: a value is missing beside a comma`],
    ['1.234,5', `${name}: “1.234,5”: a number takes no thousands separator`],
    ['1,5 2,5', inside(1.5) && inside(2.5) ? { sent: [1.5, 2.5] } : `${name}: “1,5” is out of range${within}`],
    ['1,5; 2,5', inside(1.5) && inside(2.5) ? { sent: [1.5, 2.5] } : `${name}: “1,5” is out of range${within}`],
    unclear('20, 1,5', '1,5'),
    ['', { sent: null }],
  ];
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

  // Each field: the screen its button is on, the button that sends its
  // value, where its refusal shows (and the spot that stays empty), how its
  // value is found among the noted calls, and its cases.
  const analysis = (tab, id, button, spot, name, rule, op, pick, options) => ({
    id,
    open: (p) => analyzeTab(p, tab),
    button: `#${button}`,
    spot: `#${id}Err`,
    quiet: `#${spot}`,
    value: valueOf(op, pick),
    cases: numberCases(name, rule, options),
  });
  const filter = (id, name, key, rule, outside) => ({
    id,
    open: (p) => analyzeTab(p, 'fuel'),
    button: '#fuelRun',
    spot: '#fuelErr',
    beside: `#${id}Err`,
    value: valueOf('fuel.analyze', (a) => a.filters[key]),
    cases: numberCases(name, rule, { outside }),
  });
  const knock = (id, name, key, rule, options, manual = false) => ({
    id,
    open: async (p) => {
      await show(p, 'knock');
      await p.locator('#knockAlignMode').selectOption(manual ? 'manual' : 'auto');
    },
    button: '#knockImport',
    spot: `#${id}Err`,
    quiet: '#knockErr',
    value: valueOf('knock.import', (a) => (key === 'manual_offset_s' ? a.align[key] : a.mapping[key])),
    cases: numberCases(name, rule, options),
  });
  // `blank`: the box shows the field empty, so an empty text is no change
  // and Save sends nothing of it.
  const card = (box, id, button, name, rule, command, key, outside, blank = false) => ({
    id,
    open: (p) => openBox(p, box),
    button: `#${button}`,
    spot: `#${id}Err`,
    value: valueOf(command, (a) => (command === 'garageEdit' ? a[1][key] : a[0][key])),
    cases: numberCases(name, rule, { need: false, outside }).map(([typed, expected]) =>
      blank && typed === '' ? [typed, { sent: undefined }] : [typed, expected],
    ),
  });
  // The tab refuses as the rider types and reads again on leaving a field;
  // Save sends the mix or holds it back.
  const mix = (key, name, rule, outside) => ({
    id: `fm-${key}`,
    open: (p) => bikeSetupTab(p, 'fuelmix'),
    button: '#fmTab [data-fm="save"]',
    spot: `#fm-${key}-err`,
    value: valueOf('garage.fuelmix_save', (a) => a.mix.inputs[key]),
    cases: numberCases(name, rule, { outside }),
  });

  const RPM = { min: 0, max: 25000, int: true };
  const AFR = { min: 0.5, max: 25 };
  const PERCENT = { min: 0, max: 100 };
  const DEGREES = { min: 0, max: 60 };
  const FIELDS = [
    filter('fWarm', 'Warm coolant ≥ (°C)', 'warm_coolant_c', { min: -40, max: 150 }, '150,5'),
    filter('fIdle', 'Idle below (rpm)', 'idle_rpm', RPM, '25001'),
    filter('fAfrMin', 'AFR min', 'afr_min', AFR, '0.4'),
    filter('fAfrMax', 'AFR max', 'afr_max', AFR, '25,1'),
    analysis('fuel', 'fuelNoLean', 'fuelRun', 'fuelErr', 'No leaning above load', { min: 0, max: 400 }, 'fuel.analyze',
      (a) => a.config.no_lean_above_load, { outside: '401' }),
    analysis('smooth', 'smoothAbs', 'smoothRun', 'smoothErr', 'Max change / cell', { min: 0, max: 10000 }, 'smooth.propose',
      (a) => a.config.max_change_abs, { outside: '-0.5' }),
    analysis('smooth', 'smoothPct', 'smoothRun', 'smoothErr', 'Max %', PERCENT, 'smooth.propose',
      (a) => a.config.max_change_pct, { outside: '100,5' }),
    analysis('ign', 'ignThr', 'ignRun', 'ignErr', 'Flag cells off-trend by (deg)', DEGREES, 'ignition.check',
      (a) => a.config.threshold_deg, { outside: '61' }),
    analysis('etv', 'etvJump', 'etvRun', 'etvErr', 'Jump limit', PERCENT, 'etv.check',
      (a) => a.config.jump_threshold, { outside: '101' }),
    analysis('m4afr', 'm4AfrWot', 'm4AfrRun', 'm4AfrErr', 'WOT target', { min: 12.8, max: 13.2 }, 'afr_target.suggest',
      (a) => a.config.wot_choice, { need: false, outside: '13,3' }),
    analysis('m4spark', 'm4SparkSafety', 'm4SparkRun', 'm4SparkErr', 'Safety retard (°)', { min: 0, max: 10 }, 'spark.select',
      (a) => a.safety, { outside: '10.5' }),
    knock('knockLevelThr', 'Level threshold', 'level_threshold', { min: 0, max: 100000 }, { need: false, outside: '100001' }),
    knock('knockRetardThr', 'Retard threshold (°)', 'retard_threshold', DEGREES, { outside: '60,5' }),
    knock('knockOffset', 'Manual offset (s)', 'manual_offset_s', { min: -86400, max: 86400 }, { outside: '-86401' }, true),
    card('cgEditBox', 'cgPrimary', 'cgSave', 'Primary ratio', { min: 0.5, max: 5 }, 'garageEdit', 'primary', '5.5'),
    card('cgEditBox', 'cgFront', 'cgSave', 'Front sprocket', { min: 8, max: 30, int: true }, 'garageEdit', 'front', '31'),
    card('cgEditBox', 'cgRear', 'cgSave', 'Rear sprocket', { min: 20, max: 80, int: true }, 'garageEdit', 'rear', '19'),
    card('cgEditBox', 'cgCirc', 'cgSave', 'Measured tire circumference mm', { min: 1000, max: 2600 }, 'garageEdit',
      'tire_circ_mm', '2600,5', true),
    card('cgEditBox', 'cgOct', 'cgSave', 'Fuel octane', { min: 70, max: 130 }, 'garageEdit', 'octane', '69'),
    card('cgNewBox', 'cnYear', 'cnGo', 'Year', { min: 1950, max: 2100, int: true }, 'garageCreate', 'year', '2101'),
    card('cgNewBox', 'cnPrimary', 'cnGo', 'Primary ratio', { min: 0.5, max: 5 }, 'garageCreate', 'primary', '0.4'),
    card('cgNewBox', 'cnFront', 'cnGo', 'Front sprocket', { min: 8, max: 30, int: true }, 'garageCreate', 'front', '7'),
    card('cgNewBox', 'cnRear', 'cnGo', 'Rear sprocket', { min: 20, max: 80, int: true }, 'garageCreate', 'rear', '81'),
    card('cgNewBox', 'cnRedline', 'cnGo', 'Redline rpm', { min: 3000, max: 25000, int: true }, 'garageCreate', 'redline',
      '25001'),
    card('cgNewBox', 'cnOct', 'cnGo', 'Fuel octane', { min: 70, max: 130 }, 'garageCreate', 'octane', '131'),
    mix('tempF', 'Fuel temperature', { min: -40, max: 160 }, '161'),
    mix('pumpAki', 'Pump gas AKI', { min: 80, max: 100 }, '79'),
    mix('pumpEthPct', 'Pump gas ethanol', { min: 0, max: 15 }, '15,5'),
    mix('boosterOz', 'Octane booster', { min: 0, max: 20 }, '-1'),
    mix('lambdaToday', 'Lambda the map runs today', { min: 0.6, max: 1.2 }, '0,5'),
    mix('lambdaNew', 'Lambda on the new fuel', { min: 0.6, max: 1.2 }, '1.25'),
    {
      id: 'fmRows input[data-row="0"]',
      open: (p) => bikeSetupTab(p, 'fuelmix'),
      button: '#fmTab [data-fm="save"]',
      spot: '#fm-row-0-err',
      // An empty amount leaves its row out of the blend; the second row
      // holds 1.
      value: valueOf('garage.fuelmix_save', (a) => a.mix.components.map((c) => c.amount)),
      cases: numberCases('Amount', { min: 0, below: 10000 }, {
        need: false,
        outside: '10000',
        sentAs: (v) => (v === null || v === 0 ? [1] : [v, 1]),
      }),
    },
    {
      id: 'bnYear',
      open: async (p) => {
        await show(p, 'garage');
        if (await p.locator('#bsNew').isHidden()) await p.locator('#bsNewToggle').click();
        await p.locator('#bnMake').fill('Honda');
        await p.locator('#bnModel').fill('CBR600RR');
      },
      button: '#bnGo',
      spot: '#bnYearErr',
      value: valueOf('garage.local_new', (a) => a.year),
      cases: numberCases('Model year', { min: 1950, max: 2100, int: true }, { need: false, outside: '1949' }),
    },
  ];

  test('every field has its range, never reads a thousands group as a fraction it could also take, and refuses long numbers, a sign or comma out of place and an empty field where a number is needed', async () => {
    for (const field of FIELDS) {
      await field.open(page);
      const selector = `#${field.id}`;
      const kept = await page.locator(selector).inputValue();
      for (const [typed, expected] of field.cases) {
        const label = `${selector} "${typed.slice(0, 24)}"`;
        // Typed as fill types (input, then change on leaving), then the
        // button pressed; all in the page, so a case costs three trips.
        await page.evaluate(({ selector, typed, spot, button }) => {
          const input = document.querySelector(selector);
          window.__sent = [];
          const note = document.querySelector(spot);
          if (note) note.textContent = '';
          input.value = typed;
          input.dispatchEvent(new Event('input', { bubbles: true }));
          input.dispatchEvent(new Event('change', { bubbles: true }));
          document.querySelector(button).click();
        }, { selector, typed, spot: field.spot, button: field.button });
        await waitInPage(
          page,
          (spot) => (document.querySelector(spot)?.textContent ?? '') !== '' || window.__sent.length > 0,
          field.spot,
          `${label}: sent or refused`,
        );
        const seen = await page.evaluate(({ selector, spot, beside, quiet }) => {
          const input = document.querySelector(selector);
          return {
            calls: window.__sent,
            note: document.querySelector(spot)?.textContent ?? '',
            beside: beside ? document.querySelector(beside)?.textContent : undefined,
            quiet: quiet ? document.querySelector(quiet).textContent : '',
            invalid: input.getAttribute('aria-invalid'),
            text: input.value,
          };
        }, { selector, spot: field.spot, beside: field.beside, quiet: field.quiet });
        if (typeof expected === 'string') {
          assert.equal(seen.note, expected, label);
          assert.equal(field.value(seen.calls), undefined, `${label}: nothing sent`);
          if (field.beside) assert.equal(seen.beside, expected, `${label} beside the field`);
          assert.equal(seen.quiet, '', `${label}: nothing beside the button`);
          assert.equal(seen.invalid, 'true', label);
          assert.equal(seen.text, typed, `${label} kept as typed`);
        } else {
          assert.deepEqual(field.value(seen.calls), expected.sent, label);
          if (expected.shown !== undefined) assert.equal(seen.text, expected.shown, `${label} shown as taken`);
        }
      }
      await page.evaluate(({ selector, kept }) => {
        const input = document.querySelector(selector);
        input.value = kept;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        input.dispatchEvent(new Event('change', { bubbles: true }));
      }, { selector, kept });
    }
    assert.deepEqual(session.errors, []);
  });

  // Each number field of Bike setup as the schema gives it, with the name
  // its refusals use, its range and how its value is sent: a field alone,
  // or one column of a row table (one line, the other columns empty).
  function setupFields() {
    const fields = [];
    for (const section of SCHEMA.sections) {
      for (const field of section.fields ?? []) {
        const id = `bsf-${field.ns}-${field.key.replace(/\./g, '_')}`;
        const rule = { min: field.min, max: field.max, int: field.int === true };
        if (field.type === 'num') {
          fields.push({ tab: section.id, id, cases: numberCases(field.label, rule, { need: false, outside: String(field.max + 1) }) });
        } else if (field.type === 'nums') {
          fields.push({ tab: section.id, id, cases: listCases(field.label, rule) });
        } else if (field.type === 'rows') {
          for (const col of field.cols.filter((c) => c.type === 'num')) {
            const empty = Object.fromEntries(field.cols.map((c) => [c.k, null]));
            const colRule = { min: col.min, max: col.max, int: col.int === true };
            fields.push({
              tab: section.id,
              id,
              col: col.k,
              cases: numberCases(`${field.label} ${col.label}`, colRule, {
                need: false,
                outside: String(col.min - 1),
                sentAs: (v) => (v === null ? null : [{ ...empty, [col.k]: v }]),
              }),
            });
          }
        }
      }
    }
    return fields;
  }

  test('every Bike setup number field, the columns of its row tables included, has its range and reads a thousands group the same way', async () => {
    await noteSent(page);
    const fields = setupFields();
    assert.ok(fields.some((f) => f.col) && fields.some((f) => f.id === 'bsf-ravolt-engine_forcedInduction_spoolRpm'));
    for (const tab of [...new Set(fields.map((f) => f.tab))]) {
      await bikeSetupTab(page, tab);
      const here = fields.filter((f) => f.tab === tab);
      // Each case is typed and committed in the page, and what was sent,
      // the note under the field and the field's text are read back.
      const seen = await page.evaluate(async (list) => {
        // A row table's buttons are Garage commands: each press waits until
        // the work of the one before is done, its answer drawn.
        const done = async (button) => {
          while (button.disabled || button.getAttribute('aria-disabled') === 'true') await new Promise(requestAnimationFrame);
        };
        const out = [];
        for (const field of list) {
          const widget = document.getElementById(field.id);
          let input = widget;
          if (field.col) {
            const add = widget.parentNode.querySelector('[data-act="add"]');
            await done(add);
            if (!widget.tBodies[0].rows.length) add.click();
            input = widget.tBodies[0].rows[0].querySelector(`input[data-k="${field.col}"]`);
            for (const other of widget.tBodies[0].rows[0].querySelectorAll('input')) other.value = '';
          }
          const slot = document.getElementById(`${field.id}-err`);
          const keep = field.col ? widget.parentNode.querySelector('[data-act="keep"]') : null;
          for (const [typed] of field.cases) {
            if (keep) await done(keep);
            input.value = typed;
            window.__sent = [];
            slot.textContent = '';
            input.removeAttribute('aria-invalid');
            widget.removeAttribute('aria-invalid');
            // A row table is kept with its button; any other field on
            // leaving it.
            if (keep) keep.click();
            else input.dispatchEvent(new Event('change', { bubbles: true }));
            out.push({
              sent: window.__sent.map((c) => c.args.edits[0].value),
              note: slot.textContent,
              shown: input.value,
              invalid: widget.getAttribute('aria-invalid'),
            });
          }
          input.value = '';
        }
        return out;
      }, here.map((f) => ({ id: f.id, col: f.col, cases: f.cases })));
      let i = 0;
      for (const field of here) {
        for (const [typed, expected] of field.cases) {
          const got = seen[i];
          i += 1;
          const label = `#${field.id}${field.col ? ` ${field.col}` : ''} "${typed.slice(0, 24)}"`;
          if (typeof expected === 'string') {
            assert.deepEqual([got.note, got.sent], [expected, []], label);
            if (!field.col) assert.equal(got.invalid, 'true', label);
          } else {
            assert.deepEqual([got.note, got.sent], ['', [expected.sent]], label);
            if (expected.shown !== undefined) assert.equal(got.shown, expected.shown, `${label} shown as taken`);
          }
        }
      }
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
      ['cgNewBox', 'cnRedline', '15,500', 'cnGo', 'Redline rpm: “15,500”: a whole number takes no thousands separator; type 15500 (3000 to 25000)'],
      ['cgEditBox', 'cgFront', '15,500', 'cgSave', 'Front sprocket: “15,500”: a whole number takes no thousands separator; type 15500 (8 to 30)'],
      ['cgEditBox', 'cgRear', '70,5', 'cgSave', 'Rear sprocket: “70,5” is not a whole number (20 to 80)'],
      ['cgEditBox', 'cgGears', ',5 2.058', 'cgSave', 'Gear ratios: “,5 2.058”: a value is missing beside a comma'],
      ['cgEditBox', 'cgGears', '2.615,,2.058', 'cgSave', 'Gear ratios: “2.615,,2.058”: a value is missing beside a comma'],
      ['cgNewBox', 'cnGears', '1.234,5 2.058', 'cnGo', 'Gear ratios: “1.234,5”: a number takes no thousands separator'],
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

  test('the axes are read as the number fields are, rpm whole, and must rise; a refusal stands beside its axis and nothing is sent', async () => {
    await noteSent(page);
    await show(page, 'tables');
    await page.locator('#slotList .tile[data-slot$="/fuel_iap/lower"]').click();
    await page.locator('#tblCard:not([hidden])').waitFor();
    if (!(await page.locator('#axesBox').evaluate((box) => box.open))) await page.locator('#axesBox summary').click();
    const cases = [
      ['2.000 4.000 6.000', '20 60 100',
        ['rowAxis', 'Row axis: “2.000”: a whole number takes no thousands separator; type 2000 (0 to 25000)']],
      ['2000,4000.5,6000', '20 60 100', ['rowAxis', 'Row axis: “4000.5” is not a whole number (0 to 25000)']],
      ['2000 6000 4000', '20 60 100', ['rowAxis', 'Row axis: “4000” comes after “6000”; an axis must rise']],
      ['2000 4000 6000', '20,60,,100', ['colAxis', 'Column axis: “20,60,,100”: a value is missing beside a comma']],
      ['2000 4000 6000', '20 60 1e3', ['colAxis', 'Column axis: “1e3” is not a number (0 to 400)']],
      ['2000 4000 6000', '1,2\t7,5\t13,7', { row: '2000\t4000\t6000', col: '1.2\t7.5\t13.7' }],
      ['2000;4000;6000', '1,200 60 100', { row: '2000\t4000\t6000', col: '1.2\t60\t100' }],
      ['2000,4000,6000', '20, 60, 100', { row: '2000\t4000\t6000', col: '20\t60\t100' }],
      // A comma with blanks beside it parts values as a comma alone does.
      ['2000, 4000, 6000', '0, 1.2, 7.5, 13.7', { row: '2000\t4000\t6000', col: '0\t1.2\t7.5\t13.7' }],
      ['2000 ,4000 , 6000', '0,\t1.2,  7.5', { row: '2000\t4000\t6000', col: '0\t1.2\t7.5' }],
      // Where commas part the values, a comma between digits could be either.
      ['2000, 4000, 6000', '0,20, 40',
        ['colAxis', 'Column axis: “0,20”: the comma could part values or mark decimals; write decimals with a point, or put a blank after each comma that parts values']],
      ['2000, 4000, 6000', '20, , 60', ['colAxis', 'Column axis: “20, , 60”: a value is missing beside a comma']],
      ['2000, 4000, 6000', '20; 60;', ['colAxis', 'Column axis: “20; 60;”: a value is missing beside a semicolon']],
      ['2000, 4000, 6000', '1.234,5 60', ['colAxis', 'Column axis: “1.234,5”: a number takes no thousands separator']],
      // A comma read as a point gets no advice about points.
      ['2000, 4000, 6000', '20 60 400,5', ['colAxis', 'Column axis: “400,5” is out of range (0 to 400)']],
    ];
    for (const [row, col, expected] of cases) {
      const label = `"${row}" / "${col}"`;
      await page.locator('#rowAxis').fill(row);
      await page.locator('#colAxis').fill(col);
      await page.evaluate(() => {
        window.__sent = [];
        document.getElementById('axesMsg').textContent = 'Saved';
      });
      await page.locator('#saveAxes').click();
      if (Array.isArray(expected)) {
        const [id, sentence] = expected;
        await page.locator(`#${id}Err`, { hasText: sentence }).waitFor();
        assert.deepEqual(await sentCalls(page), [], label);
        assert.equal(await page.locator(`#${id}`).getAttribute('aria-invalid'), 'true', label);
        assert.equal(await page.locator('#axesMsg').textContent(), '', `${label}: no earlier words stay`);
        assert.equal(await page.evaluate(() => document.activeElement.id), id, label);
      } else {
        await page.waitForFunction(() => window.__sent.length > 0);
        const [call] = await sentCalls(page);
        assert.equal(call.name, 'table.set_axes', label);
        assert.deepEqual({ row: call.args.row, col: call.args.col }, expected, label);
        assert.equal(await page.locator('#rowAxisErr').textContent(), '', label);
        assert.equal(await page.locator('#colAxisErr').textContent(), '', label);
      }
    }
  });

  test('the AFR fields take the AFR of every fuel Bike setup offers, and the manual knock offset a day either way', async () => {
    await noteSent(page);
    // [field, typed, where the value is sent, the value or the refusal]
    const afr = (a) => a.filters;
    const cases = [
      ['fAfrMin', '4,5', (a) => afr(a).afr_min, 4.5], // methanol, rich
      ['fAfrMin', '1.2', (a) => afr(a).afr_min, 1.2], // nitromethane, rich
      ['fAfrMax', '7,5', (a) => afr(a).afr_max, 7.5], // methanol, lean
      ['fAfrMax', '22', (a) => afr(a).afr_max, 22], // petrol, lean
      ['fAfrMin', '0,4', null, 'AFR min: “0,4” is out of range (0.5 to 25)'],
      ['fAfrMax', '25,5', null, 'AFR max: “25,5” is out of range (0.5 to 25)'],
      ['knockOffset', '-900', (a) => a.align.manual_offset_s, -900], // a logger started 15 minutes early
      ['knockOffset', '3600', (a) => a.align.manual_offset_s, 3600], // clocks an hour apart
      ['knockOffset', '-86400', (a) => a.align.manual_offset_s, -86400],
      ['knockOffset', '86400,5', null, 'Manual offset (s): “86400,5” is out of range (-86400 to 86400)'],
      ['knockOffset', '-1,800', null, 'Manual offset (s): “-1,800”: did you mean -1800 or -1.8?'],
      ['knockOffset', '3.600', null, 'Manual offset (s): “3.600”: did you mean 3600 or 3.6?'],
    ];
    // A refusal stands beside its field.
    const runs = { fAfrMin: '#fuelRun', fAfrMax: '#fuelRun', knockOffset: '#knockImport' };
    for (const [id, typed, pick, expected] of cases) {
      const label = `${id} "${typed}"`;
      if (id === 'knockOffset') {
        await show(page, 'knock');
        await page.locator('#knockAlignMode').selectOption('manual');
      } else {
        await show(page, 'logs');
      }
      const input = page.locator(`#${id}`);
      const kept = await input.inputValue();
      await input.fill(typed);
      if (id !== 'knockOffset') await analyzeTab(page, 'fuel');
      const button = runs[id];
      const spot = `#${id}Err`;
      await page.evaluate((spot) => {
        window.__sent = [];
        const note = document.querySelector(spot);
        if (note) note.textContent = '';
      }, spot);
      await page.locator(button).click();
      await page.waitForFunction(
        (spot) => (document.querySelector(spot)?.textContent ?? '') !== '' || window.__sent.length > 0,
        spot,
      );
      const calls = await sentCalls(page);
      if (pick) {
        assert.equal(calls.length, 1, label);
        assert.equal(pick(calls[0].args), expected, label);
      } else {
        assert.deepEqual(calls, [], label);
        assert.equal(await page.locator(spot).textContent(), expected, label);
      }
      if (id !== 'knockOffset') await show(page, 'logs');
      await input.fill(kept);
    }
  });

  test('an engine sentence about an argument of the wrong type is never shown', async () => {
    await noteSent(page);
    await show(page, 'knock');
    await page.locator('#knockAlignMode').selectOption('auto');
    await page.locator('#knockRetardThr').fill('0.5');
    await page.evaluate(() => {
      const noted = window.call;
      window.__noted = noted;
      window.call = (name, args) =>
        name === 'knock.import' ? Promise.reject("bad 'mapping': invalid type: null, expected f64") : noted(name, args);
    });
    try {
      await page.locator('#knockImport').click();
      await page.locator('#knockMsg', { hasText: 'Gearloom' }).waitFor();
      assert.equal(
        await page.locator('#knockMsg').textContent(),
        'Gearloom sent a setting the engine could not read, so nothing was changed. Check the fields and try again.',
      );
    } finally {
      await page.evaluate(() => {
        window.call = window.__noted;
      });
    }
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
