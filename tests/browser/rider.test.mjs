// What a new rider meets on the way to a first fuel result, in headless
// Chromium against the test host with the real engine: analyses asked for
// before any table is pasted, a values-only paste before the ECU is set,
// settings left empty or unreadable, a filter that drops every sample, and a
// long ride imported beside other files.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ETV_TABLE, IGNITION_TABLE, longRideCsv, rideCsv, rideWrl } from './fixtures.mjs';
import { importDone, openReadyPage, screenshot, showScreen, waitInPage } from './page.mjs';

const ANALYSES = ['fuel.analyze', 'smooth.propose', 'ignition.check', 'etv.check'];

// A values-only 3 x 3 fuel table, and one with rpm and load labels.
const BARE_FUEL = '1000\t1000\t1000\r\n1000\t1000\t1000\r\n1000\t1000\t1000\r\n';
const LABELLED_FUEL = ['RPM\t1\t2\t3', '2000\t1000\t1000\t1000', '4000\t1000\t1000\t1000', '6000\t1000\t1000\t1000', '']
  .join('\r\n');

async function show(page, view) {
  await showScreen(page, view);
}

async function openTab(page, tab) {
  await show(page, 'tables');
  await page.locator('#toAnalyze').click();
  await page.locator(`#aTabs .tab[data-tab="${tab}"]`).click();
}

// Notes the name of every engine operation the page sends from now on.
async function noteOperations(page) {
  await page.evaluate(() => {
    window.__ops = [];
    if (window.__noting) return;
    window.__noting = true;
    const engineCall = window.call;
    window.call = (name, args) => {
      window.__ops.push(name);
      return engineCall(name, args);
    };
  });
}

const sentOperations = (page) => page.evaluate(() => window.__ops);

async function pasteInBox(page, tableId, group, text) {
  await show(page, 'tables');
  await page.locator('#tblSel').selectOption(tableId);
  if (group) await page.locator('#gearSel').selectOption(group);
  if (await page.locator('#pasteBox').isHidden()) await page.locator('#boxBtn').click();
  await page.locator('#pasteBox').fill(text);
  await page.evaluate(() => {
    document.querySelector('#pasteMsg').textContent = '';
  });
  await page.locator('#useBoxBtn').click();
  await page.locator('#pasteMsg .note').waitFor();
}

describe('what a new rider meets', () => {
  let session;
  let host;
  let page;

  before(async () => {
    session = await openReadyPage();
    ({ host, page } = session);
    await page.locator('#profileDefs tbody tr').first().waitFor();
    await noteOperations(page);
  });

  after(async () => {
    await session?.close();
  });

  test('with no table pasted, each analysis names the table it needs and sends nothing', async () => {
    const cases = [
      ['fuel', '#fuelRun', '#fuelErr', 'Paste a fuel table first'],
      ['smooth', '#smoothRun', '#smoothErr', 'Paste a fuel, target AFR or ETV table first'],
      ['ign', '#ignRun', '#ignErr', 'Paste an ignition table first'],
      ['etv', '#etvRun', '#etvErr', 'Paste an ETV table first'],
    ];
    for (const [tab, button, spot, sentence] of cases) {
      await openTab(page, tab);
      await noteOperations(page);
      await page.locator(button).click();
      assert.equal(await page.locator(spot).innerText(), sentence, tab);
      assert.equal(await page.locator(spot).isVisible(), true, tab);
      assert.deepEqual(await sentOperations(page), [], tab);
    }
    const state = (await host.invoke('engine', { cmd: 'state', args: {} })).ok;
    assert.deepEqual(state.approvals, []);
  });

  test('a values-only paste before the ECU is set shows its warnings in the warning style', async () => {
    await pasteInBox(page, 'fuel_iap', 'lower', BARE_FUEL);
    assert.equal(await page.locator('#pasteMsg .note.ok').count(), 0);
    const note = await page.locator('#pasteMsg .note.warn').innerText();
    assert.match(note, /^IAP Fuel Map pasted: 3 x 3, values only\.\n/);
    assert.match(note, /IAP Fuel Map must be 35 x 30 but the paste is 3 x 3\. Check you copied the whole table\./);
    await screenshot(page, 'rider-paste-warning');
  });

  test("the axis inputs say what the profile's rows and columns hold; the values-only note only for a bare paste", async () => {
    const cases = [
      ['fuel_iap', 'lower', 'Row axis (RPM, top to bottom)', 'Column axis (IAP, left to right)'],
      ['fuel_tps', 'upper', 'Row axis (RPM, top to bottom)', 'Column axis (TPS (ETV % on ride-by-wire), left to right)'],
    ];
    for (const [tableId, group, rowLabel, colLabel] of cases) {
      await pasteInBox(page, tableId, group, BARE_FUEL);
      await page.waitForFunction(
        (label) => document.querySelector('#colAxisLabel').textContent === label,
        colLabel,
      );
      assert.equal(await page.locator('#rowAxisLabel').textContent(), rowLabel, tableId);
      assert.equal(await page.locator('#axesNote').evaluate((note) => note.hidden), false, tableId);
    }
    // A paste with labels carries its axes: no note.
    await pasteInBox(page, 'fuel_tps', 'upper', LABELLED_FUEL);
    await page.waitForFunction(() => document.querySelector('#axesMsg').textContent === 'Axes source: paste');
    assert.equal(await page.locator('#axesNote').evaluate((note) => note.hidden), true);
  });

  test('a table tile opens with Enter', async () => {
    const tile = page.locator('#slotList .tile[data-slot="unknown/fuel_iap/lower"]');
    await tile.focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#tblTitle').textContent === 'IAP Fuel Map');
    assert.equal(await tile.evaluate((element) => element.classList.contains('on')), true);
  });

  test('an emptied or unreadable number is refused with its label before anything is sent', async () => {
    // A table for every analysis: the ETV paste needs the ECU set.
    await show(page, 'garage');
    await page.locator('#ecuPn').fill('38770-MKR-A81');
    await page.waitForFunction(() => document.querySelector('#variantSel').value === 'A81');
    await pasteInBox(page, 'ignition', null, IGNITION_TABLE);
    await pasteInBox(page, 'etv', 'gear1', ETV_TABLE);
    assert.equal(await page.locator('#pasteMsg .note.bad').count(), 0, await page.locator('#pasteMsg').innerText());

    const cases = [
      ['logs', '#fWarm', 'fuel', 'Warm coolant ≥ (°C)', ' (-40 to 150)'],
      ['logs', '#fIdle', 'fuel', 'Idle below (rpm)', ' (0 to 25000)'],
      ['logs', '#fAfrMin', 'fuel', 'AFR min', ' (0.5 to 25)'],
      ['logs', '#fAfrMax', 'fuel', 'AFR max', ' (0.5 to 25)'],
      ['analyze', '#fuelNoLean', 'fuel', 'No leaning above load', ' (0 to 400)'],
      ['analyze', '#smoothAbs', 'smooth', 'Max change / cell', ' (0 to 10000)'],
      ['analyze', '#smoothPct', 'smooth', 'Max %', ' (0 to 100)'],
      ['analyze', '#ignThr', 'ign', 'Flag cells off-trend by (deg)', ' (0 to 60)'],
      ['analyze', '#etvJump', 'etv', 'Jump limit', ' (0 to 100)'],
    ];
    const buttons = {
      fuel: ['#fuelRun', '#fuelErr'],
      smooth: ['#smoothRun', '#smoothErr'],
      ign: ['#ignRun', '#ignErr'],
      etv: ['#etvRun', '#etvErr'],
    };
    for (const [screen, field, tab, label, range] of cases) {
      for (const [typed, why] of [
        ['', `: enter a number${range}`],
        ['1e', `: “1e” is not a number${range}`],
      ]) {
        if (screen === 'logs') await show(page, 'logs');
        else await openTab(page, tab);
        const input = page.locator(field);
        const kept = await input.inputValue();
        await input.fill('');
        if (typed) await input.pressSequentially(typed);
        await openTab(page, tab);
        await noteOperations(page);
        const [button, spot] = buttons[tab];
        // From the keyboard: the refused field takes the focus, on its own
        // screen, with the words beside it; a field of another screen
        // leaves them beside the button too.
        await page.locator(button).focus();
        await page.keyboard.press('Enter');
        assert.equal(await page.locator(`${field}Err`).innerText(), `${label}${why}`, field);
        assert.equal(await page.evaluate(() => `#${document.activeElement.id}`), field);
        assert.equal(await page.evaluate(() => document.querySelector('section.pane.on').dataset.view), screen, field);
        assert.equal(await page.locator(spot).innerText(), screen === 'logs' ? `${label}${why}` : '', field);
        assert.deepEqual(await sentOperations(page), [], field);
        if (field === '#fAfrMax' && !typed) await screenshot(page, 'rider-field-refused');
        if (screen === 'logs') await show(page, 'logs');
        await input.fill(kept);
      }
    }

    // With every field readable again the refusal goes and the check runs.
    await openTab(page, 'ign');
    await page.locator('#ignRun').click();
    await page.locator('#ignOut .split73').waitFor();
    assert.equal(await page.locator('#ignErr').innerText(), '');
    assert.deepEqual(await sentOperations(page), ['ignition.check', 'table.get', 'state']);
  });

  test('a result with no binned sample is a warning that says why, with no Review button', async () => {
    await show(page, 'tables');
    await page.locator('#slotList .tile[data-slot="unknown/fuel_iap/lower"]').click();
    await page.locator('#axesBox summary').click();
    await page.locator('#rowAxis').fill('2000\t4000\t6000');
    await page.locator('#colAxis').fill('20\t60\t100');
    await page.locator('#saveAxes').click();
    await page.waitForFunction(() => document.querySelector('#axesMsg').textContent === 'Saved');
    await show(page, 'logs');
    await page.locator('#logFile').setInputFiles([{ name: 'ride.csv', mimeType: 'text/csv', buffer: Buffer.from(rideCsv()) }]);
    await page.waitForFunction(() => document.querySelectorAll('#logList .card').length === 1);
    // The ride runs AFR 14 and 12: a window of 10 to 11 drops every sample.
    await page.locator('#fAfrMax').fill('11');

    await openTab(page, 'fuel');
    await page.locator('#fuelSlot').selectOption('unknown/fuel_iap/lower');
    await page.locator('#fuelTarget').selectOption('const:13.0');
    await page.locator('#fuelRun').click();
    const warning = page.locator('#fuelOut .note.warn');
    await warning.waitFor();
    const [why, counts] = (await warning.innerText()).split('\n');
    assert.equal(
      why,
      'No sample was binned, so there is nothing to suggest. Check the filters on the Logs screen and the axes of the table.',
    );
    assert.match(counts, /^ride\.csv: 230 samples, 0 kept; dropped: (.+, )?afr range \d+(, .+)?\.$/);
    assert.equal(await page.locator('#fuelOut [data-open-set]').count(), 0);
    assert.equal(await page.locator('#fuelOut .heats').count(), 0);
    assert.equal(await page.locator('#fuelOut').getByText('samples binned').count(), 0);
    await screenshot(page, 'rider-no-samples');

    // The same ride inside the window is binned and offers its cells.
    await show(page, 'logs');
    await page.locator('#fAfrMax').fill('17');
    await openTab(page, 'fuel');
    await page.locator('#fuelRun').click();
    await page.locator('#fuelOut .heats').waitFor();
    assert.equal(await page.locator('#fuelOut .note.warn').count(), 0);
    assert.match(await page.locator('#fuelOut [data-open-set]').innerText(), /^Review \d+ suggested cells?$/);
  });

  test("once every log's correction is applied, the fuel tab says so as information, not as a refusal", async () => {
    const id = await page.locator('#fuelOut [data-open-set]').getAttribute('data-open-set');
    const engine = async (cmd, args) => (await host.invoke('engine', { cmd, args })).ok;
    const [first] = (await engine('approval.get', { id })).changes;
    await engine('approval.set', { id, row: first.row, col: first.col, status: 'accepted' });
    assert.equal((await engine('approval.apply', { id })).ok, true);

    await openTab(page, 'fuel');
    await page.evaluate(() => {
      document.querySelector('#fuelOut').innerHTML = '';
    });
    await page.locator('#fuelRun').click();
    await page.locator('#fuelOut .note').waitFor();
    assert.deepEqual(
      await page.locator('#fuelOut .note').evaluateAll((notes) => notes.map((note) => [note.className, note.textContent])),
      [
        [
          'note info',
          "Every log's correction is already applied to unknown/fuel_iap/lower; ride and log again with the new table",
        ],
      ],
    );
  });

  test('during an import of a long ride the chooser is off and the progress line stays; each file keeps its own line', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'gearloom-ride-'));
    try {
      const big = join(folder, 'long-ride.csv');
      writeFileSync(big, longRideCsv(1_000_000));
      const bad = join(folder, 'notes.txt');
      writeFileSync(bad, 'no log here\n');
      const wrl = join(folder, 'RIDE2.WRL');
      writeFileSync(wrl, rideWrl('01044D0501'));
      // The ride imported earlier, under another name.
      const copy = join(folder, 'ride (copy).csv');
      writeFileSync(copy, rideCsv());

      await show(page, 'logs');
      // The longest the page is held while the files are read and sent.
      await page.evaluate(() => {
        window.__stall = 0;
        let last = performance.now();
        window.__ticker = setInterval(() => {
          const now = performance.now();
          window.__stall = Math.max(window.__stall, now - last);
          last = now;
        }, 10);
      });
      await page.locator('#logFile').setInputFiles([big, bad, wrl, copy]);
      assert.equal(await page.locator('#logFile').isDisabled(), true);
      assert.equal(await page.locator('#drop').getAttribute('aria-disabled'), 'true');
      assert.match(await page.locator('#drop').getAttribute('class'), /\bbusy\b/);
      assert.equal(
        await page.locator('#importProgress').innerText(),
        'Importing long-ride.csv (33 MB), file 1 of 4…',
      );
      await screenshot(page, 'rider-importing');

      await waitInPage(
        page,
        () => document.querySelectorAll('#importResults .note').length === 4,
        null,
        'a line for each of the 4 files',
      );
      const stall = await page.evaluate(() => {
        clearInterval(window.__ticker);
        return window.__stall;
      });
      console.log(`longest stall of the page while importing 33 MB: ${stall.toFixed(0)} ms`);
      const lines = await page.evaluate(() =>
        [...document.querySelectorAll('#importResults .note')].map((line) => [line.className, line.textContent]),
      );
      assert.deepEqual(lines[0], ['note ok', `long-ride.csv: ${(1_000_000).toLocaleString('en-US')} samples`]);
      assert.equal(lines[1][0], 'note bad');
      assert.match(lines[1][1], /^notes\.txt: ./);
      assert.deepEqual(lines[2], ['note ok', 'RIDE2.WRL: 200 samples']);
      // The engine's sentence starts with the file's name: it is not named twice.
      assert.deepEqual(lines[3], ['note bad', 'ride (copy).csv is already imported (the same file as ride.csv)']);
      await importDone(page);
      assert.equal(await page.locator('#logFile').isDisabled(), false);
      assert.equal(await page.locator('#drop').getAttribute('aria-disabled'), 'false');
      await page.waitForFunction(() => document.querySelectorAll('#logList .card').length === 3);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  test('no script error on the way', () => {
    assert.deepEqual(session.errors, []);
  });
});
