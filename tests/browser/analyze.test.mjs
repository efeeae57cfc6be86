// Analyze with a rider's full-size tables, in headless Chromium against the
// test host with the real engine, at both window sizes: Ignition timing
// works on the Ignition Map the rider pasted or loaded from the recording
// unless the rider chose the logged timing in its picker (its words and
// Re-pin's then say so, and where the map is), and smoothing a
// 35 x 30 fuel table says what its count of capped moves counts, never more
// cells than the table holds.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { IGNITION_TABLE, throttleRideCsv } from './fixtures.mjs';
import { openReadyPage, screenDrawn, screenshot, showScreen } from './page.mjs';

const SIZES = [
  [1440, 900],
  [1100, 700],
];
const IGNITION_SLOT = 'A81/ignition/-';
const LOGGED_TIMING = '';
const NO_MAP = 'No ignition map pasted';
const CHOSEN = 'Using the logged timing as chosen; pick the Ignition Map above to get changes you can apply.';

const ROWS = 35;
const COLS = 30;

// A values-only 35 x 30 table of `value` in every cell.
const flatTable = (value) =>
  Array.from({ length: ROWS }, () => Array(COLS).fill(value).join('\t')).join('\r\n') + '\r\n';

// A values-only 35 x 30 IAP fuel table whose cells alternate between 1000
// and 1200 like a chessboard: every free cell's neighbours pull it 100 away,
// far past the per-cell cap, in every pass.
const CHECKED_FUEL =
  Array.from({ length: ROWS }, (_, r) =>
    Array.from({ length: COLS }, (_, c) => ((r + c) % 2 ? '1200' : '1000')).join('\t'),
  ).join('\r\n') + '\r\n';

// Opens a fresh page at `width` x `height` with the A81 ECU part number typed
// in, as a rider starts.
async function openAt(width, height) {
  const session = await openReadyPage();
  try {
    await session.page.setViewportSize({ width, height });
    await session.page.locator('#ecuPn').fill('38770-MKR-A81');
    // The chip names the A81 profile once the engine has the variant.
    await session.page.waitForFunction(() => document.querySelector('#bikeChip').textContent.includes('sc82-a81'));
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

// Pastes `text` as table `tableId` through the paste box and waits for the
// note of this paste.
async function pasteInBox(page, tableId, text) {
  await showScreen(page, 'tables');
  await page.locator('#tblSel').selectOption(tableId);
  if (await page.locator('#pasteBox').isHidden()) await page.locator('#boxBtn').click();
  await page.locator('#pasteBox').fill(text);
  await page.evaluate(() => {
    document.querySelector('#pasteMsg').textContent = '';
  });
  await page.locator('#useBoxBtn').click();
  await page.locator('#pasteMsg .note').first().waitFor();
  return page.locator('#pasteMsg').innerText();
}

// How the Ignition Map comes in: pasted from WRT, or the recorded one.
const ROUTES = [
  {
    how: 'pasted',
    async bring(page) {
      assert.match(await pasteInBox(page, 'ignition', IGNITION_TABLE), /^Ignition Map pasted: 35 x 30/);
    },
  },
  {
    how: 'recorded',
    async bring(page) {
      await showScreen(page, 'tables');
      await page.evaluate(() => {
        document.querySelector('#pasteMsg').textContent = '';
      });
      await page.locator('#recBtn').click();
      await page.locator('#pasteMsg .note').first().waitFor();
      assert.match(await page.locator('#pasteMsg').innerText(), /^Ignition Map loaded from the WRT recording: 35 x 30/);
    },
  },
];

async function importRide(page) {
  await showScreen(page, 'logs');
  await page.locator('#logFile').setInputFiles([
    { name: 'ride.csv', mimeType: 'text/csv', buffer: Buffer.from(throttleRideCsv()) },
  ]);
  await page.locator('#logList .card h2', { hasText: 'ride.csv' }).waitFor();
}

// Opens the Analyze tab `tab` as a rider does: "Analyze tables and logs" on
// the Tables screen, then the tab.
async function openTab(page, tab) {
  await showScreen(page, 'tables');
  await page.locator('#toAnalyze').click();
  await screenDrawn(page, 'analyze');
  await page.locator(`#aTabs .tab[data-tab="${tab}"]`).click();
}

// Clicks `button`; withEnter presses it from the keyboard instead.
const click = (page, button) => page.locator(button).click();
async function withEnter(page, button) {
  await page.locator(button).focus();
  await page.keyboard.press('Enter');
}

// Presses `button` (by `press`) and answers what `out` shows once the
// answer is drawn.
async function answerOf(page, button, out, press = click) {
  await page.locator(out).evaluate((element) => {
    element.textContent = '';
  });
  await press(page, button);
  await page.waitForFunction((out) => document.querySelector(out).textContent !== '', out);
  return page.locator(out).innerText();
}

// Presses `button` (by `press`) and answers the toast it raises.
async function toastOf(page, button, press = click) {
  await page.evaluate(() => dropToast());
  await press(page, button);
  await page.waitForFunction(() => document.querySelector('#toast').textContent !== '');
  return page.locator('#toast').textContent();
}

describe('Ignition timing takes the Ignition Map the rider brought', () => {
  for (const route of ROUTES) {
    for (const [width, height] of SIZES) {
      test(`${route.how} at ${width}×${height}: the map is taken until the rider picks logged timing`, async () => {
        const where = `${route.how} at ${width}×${height}`;
        const session = await openAt(width, height);
        const { page } = session;
        try {
          await route.bring(page);
          await importRide(page);
          await openTab(page, 'm4ign');
          const picker = page.locator('#m4IgnSlot');
          assert.deepEqual(
            await picker.locator('option').evaluateAll((options) => options.map((option) => option.value)),
            [LOGGED_TIMING, IGNITION_SLOT],
            where,
          );
          assert.equal(await picker.inputValue(), IGNITION_SLOT, where);

          const answer = await answerOf(page, '#m4IgnRun', '#m4IgnOut');
          assert.equal(answer.includes(NO_MAP), false, `${where}: ${answer}`);
          await page.locator('#m4IgnGrid table').waitFor();
          assert.equal(
            await toastOf(page, '#m4IgnPin'),
            'Base map re-pinned to the current table: the +2° total cap now counts from here',
            where,
          );
          await screenshot(page, `analyze-timing-${route.how}-${width}x${height}`);

          // The rider's own choice of the logged timing, made from the
          // keyboard, stays through the refill that the next paste brings.
          await picker.focus();
          await page.keyboard.press('ArrowUp');
          assert.equal(await picker.inputValue(), LOGGED_TIMING, where);
          const target = await pasteInBox(page, 'target_afr_iap', flatTable('13.0'));
          assert.match(target, /^Target AFR \(IAP\) pasted: 35 x 30/, where);
          // The target picker is filled in the same pass as the timing one.
          await page.locator('#m4AfrSlot option').first().waitFor({ state: 'attached' });
          await openTab(page, 'm4ign');
          assert.equal(await picker.inputValue(), LOGGED_TIMING, where);
          // The words say what the rider chose and where the map is, never
          // that none is pasted.
          const logged = await answerOf(page, '#m4IgnRun', '#m4IgnOut', withEnter);
          assert.equal(logged.includes(NO_MAP), false, `${where}: ${logged}`);
          assert.ok((await page.locator('#m4IgnOut > .note').allInnerTexts()).includes(CHOSEN), `${where}: ${logged}`);
          assert.equal(await toastOf(page, '#m4IgnPin', withEnter), 'Pick the Ignition Map above first', where);
          assert.deepEqual(session.errors, [], where);
        } finally {
          await session.close();
        }
      });
    }
  }
});

describe('smoothing a 35 x 30 table', () => {
  test('says how often the cap held cells back, over how many passes, at both sizes', async () => {
    const [[width, height]] = SIZES;
    const session = await openAt(width, height);
    const { page } = session;
    try {
      assert.match(await pasteInBox(page, 'fuel_iap', CHECKED_FUEL), /^IAP Fuel Map pasted: 35 x 30, values only\./);
      const cells = ROWS * COLS;
      // Both caps hold every free cell in each of the two passes; at 0,5 no
      // move survives the table's whole-number rounding.
      const cases = [
        ['1.0', 924],
        ['0,5', 0],
      ];
      for (const [w, h] of SIZES) {
        await page.setViewportSize({ width: w, height: h });
        for (const [cap, changed] of cases) {
          const where = `cap ${cap} at ${w}×${h}`;
          await openTab(page, 'smooth');
          await page.locator('#smoothAbs').fill(cap);
          await answerOf(page, '#smoothRun', '#smoothOut');
          const words = await page.locator('#smoothOut p').innerText();
          const clamped = await page.evaluate(() => V1.replies['smooth.propose'].clamped);
          assert.equal(clamped, 1848, `${where}: the engine counts each free cell once a pass`);
          assert.equal(
            words,
            `${changed} cells would change; the per-cell cap held cells back 1,848 times over 2 passes ` +
              '(each cell at most once a pass).',
            where,
          );
          for (const [, count] of words.matchAll(/([\d,]+) cells?\b/g)) {
            assert.ok(Number(count.replace(/,/g, '')) <= cells, `${where}: ${count} cells of ${cells}`);
          }
        }
      }
      await screenshot(page, 'analyze-smoothing-35x30');
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
});
