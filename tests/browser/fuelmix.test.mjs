// The fuel-mix tab's number fields in headless Chromium against the test
// host with the real engine: a decimal comma reads as a point, a value the
// tab cannot read or the engine would not keep is refused beside its field,
// the figures come only from what the fields show, and nothing is saved
// while a field is refused.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { engine } from './host.mjs';
import { chooseBike, openReadyPage, screenshot } from './page.mjs';

const BIKE = {
  id: 'srv-f',
  make: 'Honda',
  model: 'CBR1000RR-R SP',
  name: 'Track SP',
  year: 2022,
  updatedAt: 5000,
  ext: { loom: { octane: 93 } },
};

const savedMix = async (host) => (await engine(host, 'garage.spec_get', { id: BIKE.id })).values['loom:fuelMix'];

// Types into a field of the tab and leaves it.
async function type(page, selector, text) {
  await page.locator(selector).fill(text);
  await page.locator(selector).dispatchEvent('change');
}

// Every garage.fuelmix_save the page sends lands in window.__mixSaves,
// once however often this is called.
const recordSaves = (page) =>
  page.evaluate(() => {
    if (window.__recordingSaves) return;
    window.__recordingSaves = true;
    const real = window.call;
    window.call = (name, args) => {
      if (name === 'garage.fuelmix_save') window.__mixSaves.push(args);
      return real(name, args);
    };
  });

const input = (key) => `#fm-${key}`;
const amount = (row) => `#fmRows input[data-row="${row}"]`;
const slotOf = (selector) => (selector.startsWith('#fm-') ? `${selector}-err` : `#fm-row-${selector.match(/\d+/)[0]}-err`);

// The mix a bike without a saved mix opens with, field by field.
const START = new Map([
  [input('tempF'), '68'],
  [input('boosterOz'), '0'],
  [input('pumpAki'), '93'],
  [input('pumpEthPct'), '10'],
  [input('lambdaToday'), '0.85'],
  [input('lambdaNew'), '0.85'],
  [amount(0), '4'],
  [amount(1), '1'],
]);

const output = (page) => page.locator('#fmOut').innerText();
const figures = (page) => page.locator('#fmOut .stat').allInnerTexts();
const refusals = (page) =>
  page.locator('#fmTab .bs-err').evaluateAll((slots) => slots.map((s) => s.textContent).filter((t) => t !== ''));

describe('the fuel mix numbers', () => {
  let session;
  let page;
  let host;
  // The library's names of the two fuels a new mix starts with.
  let pump;
  let e85;

  before(async () => {
    session = await openReadyPage({
      prepare: (h) => engine(h, 'garage.remote_ingest', { garage: { schema: 'corvantis-garage-v1', active: BIKE.id, bikes: [BIKE] } }),
    });
    ({ page, host } = session);
    await chooseBike(page, BIKE.id);
    await page.locator('#bsTabs [data-tab="fuelmix"]').click();
    await page.locator('#fmRows').waitFor();
    [pump, e85] = await page.evaluate(() => {
      const lib = window.CorvantisFuelMix.library({ pumpAki: 93, pumpEth: 0.1 });
      return ['pump', 'e85'].map((id) => lib.find((fuel) => fuel.id === id).name);
    });
  });

  after(async () => {
    await session?.close();
  });

  // Every test starts from that mix.
  beforeEach(async () => {
    await page.evaluate(() => {
      window.__mixSaves = [];
    });
    for (const [selector, text] of START) await type(page, selector, text);
    assert.deepEqual(await refusals(page), []);
  });

  test('a decimal comma in any number field gives the figures of the point', async () => {
    const start = await output(page);
    assert.match(start, /at lambda 0\.85 vs 0\.85: /);
    const cases = [
      [input('lambdaNew'), '0,85', '0.85'],
      [input('lambdaNew'), '0,9', '0.9'],
      [input('lambdaToday'), '1,05', '1.05'],
      [input('tempF'), '50,5', '50.5'],
      [input('boosterOz'), '2,5', '2.5'],
      [input('pumpAki'), '91,5', '91.5'],
      [input('pumpEthPct'), '7,5', '7.5'],
      [amount(0), '2,5', '2.5'],
      [amount(1), ' 0,75 ', '0.75'],
    ];
    for (const [selector, comma, point] of cases) {
      await type(page, selector, comma);
      const withComma = await output(page);
      assert.deepEqual(await refusals(page), [], `${selector} "${comma}"`);
      await type(page, selector, point);
      assert.equal(withComma, await output(page), `${selector} "${comma}" against "${point}"`);
      if (point !== '0.85') assert.notEqual(withComma, start, `${selector} "${point}" changes the figures`);
    }
    // The figures and the flow line name the lambdas as read.
    await type(page, input('lambdaToday'), '0,85');
    await type(page, input('lambdaNew'), '0,9');
    assert.match(await output(page), /at lambda 0\.9 vs 0\.85: 0\.9\d\d× \(-\d+\.\d% fuel volume\)/);
    assert.deepEqual(session.errors, []);
  });

  test('a value the tab cannot read, or one out of the engine\'s range, is refused beside its field and no figure is drawn', async () => {
    const cases = [
      // Words name only the trouble: the comma of "1,25" was read as a point.
      [input('lambdaNew'), '0,8,5', 'Lambda on the new fuel: “0,8,5” is not a number (0.6 to 1.2)', 'Lambda on the new fuel'],
      [input('lambdaNew'), '1,25', 'Lambda on the new fuel: “1,25” is out of range (0.6 to 1.2)', 'Lambda on the new fuel'],
      [input('lambdaToday'), '0.59', 'Lambda the map runs today: “0.59” is out of range (0.6 to 1.2)', 'Lambda the map runs today'],
      [input('lambdaToday'), '', 'Lambda the map runs today: enter a number (0.6 to 1.2)', 'Lambda the map runs today'],
      [input('tempF'), 'warm', 'Fuel temperature: “warm” is not a number (-40 to 160)', 'Fuel temperature'],
      [input('tempF'), '', 'Fuel temperature: enter a number (-40 to 160)', 'Fuel temperature'],
      [input('tempF'), '161', 'Fuel temperature: “161” is out of range (-40 to 160)', 'Fuel temperature'],
      [input('boosterOz'), '-1', 'Octane booster: “-1” is out of range (0 to 20)', 'Octane booster'],
      [input('pumpAki'), '105', 'Pump gas AKI: “105” is out of range (80 to 100)', 'Pump gas AKI'],
      [input('pumpEthPct'), '85', 'Pump gas ethanol: “85” is out of range (0 to 15)', 'Pump gas ethanol'],
      [amount(0), '-1', 'Amount: “-1” is out of range (0 to less than 10000)', `the amount of ${pump} (row 1)`],
      [amount(0), '10000', 'Amount: “10000” is out of range (0 to less than 10000)', `the amount of ${pump} (row 1)`],
      [amount(1), '1.000,5', 'Amount: “1.000,5”: a number takes no thousands separator (0 to less than 10000)', `the amount of ${e85} (row 2)`],
    ];
    for (const [selector, text, refusal, name] of cases) {
      await type(page, selector, text);
      const label = `${selector} "${text}"`;
      assert.equal(await page.locator(slotOf(selector)).innerText(), refusal, label);
      assert.deepEqual(await refusals(page), [refusal], label);
      assert.equal(await page.locator(selector).inputValue(), text, label);
      assert.equal(await page.locator(selector).getAttribute('aria-invalid'), 'true', label);
      assert.deepEqual(await figures(page), [], label);
      assert.equal(await output(page), `The figures wait for the refused field: ${name}.`, label);
      await type(page, selector, START.get(selector));
      assert.deepEqual(await refusals(page), [], `${label}, then "${START.get(selector)}"`);
      assert.equal(await page.locator(selector).getAttribute('aria-invalid'), null, label);
      assert.equal((await figures(page)).length, 7, label);
    }

    await type(page, input('lambdaNew'), '1,5');
    await page.locator(input('lambdaNew')).evaluate((field) => field.scrollIntoView({ block: 'center' }));
    await screenshot(page, 'fuelmix-refusal-1440');
    await page.setViewportSize({ width: 1100, height: 700 });
    await page.locator(input('lambdaNew')).evaluate((field) => field.scrollIntoView({ block: 'center' }));
    await screenshot(page, 'fuelmix-refusal-1100');
    await page.setViewportSize({ width: 1440, height: 900 });
    assert.deepEqual(session.errors, []);
  });

  test('"Add at least one fuel with an amount" names the amounts that were refused', async () => {
    const cases = [
      [['0', ''], ['Add at least one fuel with an amount.']],
      [['-2', '0'], [`Add at least one fuel with an amount: the amount of ${pump} (row 1) was refused.`]],
      [
        ['lots', '-1'],
        [`Add at least one fuel with an amount: the amounts of ${pump} (row 1) and ${e85} (row 2) were refused.`],
      ],
    ];
    for (const [amounts, lines] of cases) {
      await type(page, amount(0), amounts[0]);
      await type(page, amount(1), amounts[1]);
      assert.deepEqual(await page.locator('#fmOut p').allInnerTexts(), lines, amounts.join(' | '));
    }
    // A refused input besides: the second line names it.
    await type(page, input('lambdaToday'), 'rich');
    assert.deepEqual(await page.locator('#fmOut p').allInnerTexts(), [
      `Add at least one fuel with an amount: the amounts of ${pump} (row 1) and ${e85} (row 2) were refused.`,
      'The figures wait for the refused field: Lambda the map runs today.',
    ]);
    // A usable amount beside a refused one still holds the figures back.
    await type(page, amount(0), '4');
    assert.deepEqual(await page.locator('#fmOut p').allInnerTexts(), [
      `The figures wait for the refused fields: Lambda the map runs today and the amount of ${e85} (row 2).`,
    ]);
  });

  test('nothing is saved while a field is refused; a comma value is saved as its number', async () => {
    await recordSaves(page);
    const save = async () => {
      await page.locator('[data-fm="save"]').click();
      await page.locator('#fmOut .note.bad').waitFor();
      return page.locator('#fmOut').innerText();
    };
    await type(page, input('lambdaNew'), '1,5');
    assert.equal(await save(), 'Nothing saved while a field is refused: Lambda on the new fuel.');
    await type(page, input('lambdaNew'), '0,9');
    await type(page, amount(1), 'x');
    await type(page, input('pumpAki'), '');
    assert.equal(await save(), `Nothing saved while fields are refused: Pump gas AKI and the amount of ${e85} (row 2).`);
    await type(page, input('pumpAki'), '93');
    await type(page, amount(0), '-4');
    await type(page, amount(1), '');
    assert.equal(await save(), `Add at least one fuel with an amount: the amount of ${pump} (row 1) was refused.`);
    assert.deepEqual(await page.evaluate(() => window.__mixSaves), []);
    assert.equal(await savedMix(host), undefined);

    await type(page, amount(0), '3,5');
    await page.locator('[data-fm="save"]').click();
    await page.locator('#toast:has-text("Fuel mix saved to this bike")').waitFor();
    assert.equal((await page.evaluate(() => window.__mixSaves)).length, 1);
    const saved = await savedMix(host);
    assert.equal(saved.inputs.lambdaNew, 0.9);
    assert.deepEqual(
      saved.components.map((c) => [c.id, c.amount]),
      [['pump', 3.5]],
    );
    await page.locator('[data-fm="unsave"]').click();
    await page.locator('#toast:has-text("Fuel mix removed from this bike")').waitFor();
    assert.deepEqual(session.errors, []);
  });

  test('a mix name over 80 characters is kept whole, counted and refused, and nothing is saved; a name is sent as counted', async () => {
    await recordSaves(page);
    const long = 'Race-day-50/50+'.repeat(6);  // 90 characters
    await page.locator('#fm-label').fill(long);
    assert.equal(await page.locator('#fm-label').inputValue(), long);
    assert.equal(await page.locator('#fm-label-count').innerText(), '90 of 80 characters');
    assert.equal(await page.locator('#fm-label-err').innerText(), 'Name for this mix: 90 characters; at most 80');
    await page.locator('[data-fm="save"]').click();
    await page.locator('#fmOut .note.bad').waitFor();
    assert.equal(await page.locator('#fmOut').innerText(), 'Nothing saved while a field is refused: Name for this mix.');
    assert.deepEqual(await page.evaluate(() => window.__mixSaves), []);

    await page.locator('#fm-label').fill(long.slice(0, 80));
    assert.equal(await page.locator('#fm-label-count').innerText(), '80 of 80 characters');
    assert.equal(await page.locator('#fm-label-err').innerText(), '');
    await page.locator('[data-fm="save"]').click();
    await page.locator('#toast:has-text("Fuel mix saved to this bike")').waitFor();
    assert.equal((await savedMix(host)).label, long.slice(0, 80));

    // Pasted with a blank or a byte order mark before it, or blanks after
    // it: counted without them, and sent and kept exactly as counted.
    const name = long.slice(0, 80);
    for (const pasted of [` ${name}`, `\uFEFF${name}`, `${name} \t`, `\u00A0${name}\u2003`]) {
      const label = JSON.stringify(pasted);
      await page.evaluate(() => {
        window.__mixSaves = [];
        dropToast();
      });
      await page.locator('#fm-label').fill(pasted);
      assert.equal(await page.locator('#fm-label-count').innerText(), '80 of 80 characters', label);
      assert.equal(await page.locator('#fm-label-err').innerText(), '', label);
      await page.locator('[data-fm="save"]').click();
      await page.locator('#toast:has-text("Fuel mix saved to this bike")').waitFor();
      assert.deepEqual((await page.evaluate(() => window.__mixSaves)).map((args) => args.mix.label), [name], label);
      assert.equal((await savedMix(host)).label, name, label);
      assert.equal(await page.locator('#fm-label').inputValue(), name, `${label}: the field shows the name kept`);
      assert.equal(await page.locator('#fm-label-count').innerText(), '80 of 80 characters', label);
    }
    await page.locator('[data-fm="unsave"]').click();
    await page.locator('#toast:has-text("Fuel mix removed from this bike")').waitFor();
    await page.locator('#fm-label').fill('');
    assert.deepEqual(session.errors, []);
  });
});
