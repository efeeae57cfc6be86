// The rider's main road through the page, in headless Chromium against the
// test host with the real engine behind it: Garage and ECU, paste a table
// (clipboard and paste box), import a CSV log and a .wrl, run the fuel
// analysis, decide cells in Review and in Cell detail, use the approved
// cells, copy the table out and save the session record. One screenshot per
// screen goes to the artifacts folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { ETV_TABLE, FUEL_TABLE, IGNITION_TABLE, TARGET_TABLE, rideCsv, rideWrl } from './fixtures.mjs';
import { onAgain } from './focus-watch.mjs';
import { openReadyPage, screenDrawn, screenshot, showScreen } from './page.mjs';
import { waitNoting } from './waiting.mjs';

const FUEL_SLOT = 'unknown/fuel_iap/lower';
const TARGET_SLOT = 'unknown/target_afr_iap/-';

// Polls `probe` until it answers a value that `accept` takes, however long
// that takes, saying every minute what it still waits for and the last
// value (CTest's limit ends a suite that waits for good).
async function eventually(probe, accept, what) {
  let last = await probe();
  const poll = async () => {
    while (!accept(last)) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      last = await probe();
    }
    return last;
  };
  return waitNoting(() => `${what}: last value ${JSON.stringify(last)}`, poll());
}

async function engineState(host) {
  const reply = await host.invoke('engine', { cmd: 'state', args: {} });
  return reply.ok;
}

const text = (page, selector) => page.locator(selector).first().innerText();
// The text of an element as written, whatever its layout.
const rawText = (page, selector) => page.locator(selector).first().evaluate((element) => element.textContent);
const texts = (page, selector) => page.locator(selector).allInnerTexts();
const rawTexts = (page, selector) => page.locator(selector).allTextContents();

async function litRail(page) {
  return page.evaluate(() => [...document.querySelectorAll('.rail a.nav.on')].map((a) => a.dataset.view));
}

async function visiblePanes(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('section.pane')]
      .filter((pane) => pane.offsetParent !== null)
      .map((pane) => pane.getAttribute('data-view')),
  );
}

async function go(page, view) {
  await showScreen(page, view);
  assert.deepEqual(await visiblePanes(page), [view]);
}

async function toastText(page, expected) {
  return eventually(
    () => page.locator('#toast').innerText(),
    (value) => (expected instanceof RegExp ? expected.test(value) : value === expected),
    'toast',
  );
}

// The import result lines as [look, text].
async function resultLines(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('#importResults .note')].map((line) => [
      ['ok', 'warn', 'bad'].find((look) => line.classList.contains(look)),
      line.textContent,
    ]),
  );
}

async function stepLooks(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('#firstRun .step')].map((step) =>
      ['done', 'cur', 'idle'].find((look) => step.classList.contains(look)),
    ),
  );
}

describe('the main road', () => {
  let session;
  let host;
  let page;
  let changes;

  before(async () => {
    session = await openReadyPage();
    ({ host, page } = session);
    await page.locator('#profileDefs tbody tr').first().waitFor();
  });

  after(async () => {
    await session?.close();
  });

  test('opens on the Garage with the first-run guide of a fresh run', async () => {
    assert.deepEqual(await visiblePanes(page), ['garage']);
    assert.deepEqual(await litRail(page), ['garage']);
    assert.match(await text(page, '#firstRun .welcome'), /^Welcome to Gearloom/);
    assert.deepEqual(await stepLooks(page), ['cur', 'idle', 'idle', 'idle']);
    assert.match(await text(page, '#firstRun .note'), /^Works offline\./);
    assert.equal(await rawText(page, '#bikeChip'), 'SC82 · ECU not set CBR1000RR-R SP · 2022');
    assert.equal(await text(page, '#acctText'), 'Signed out · Sign in');
    assert.equal(await text(page, '#acctAv'), 'R');
    assert.equal(await text(page, '#crewText'), 'Crew Chief · Doc');
    assert.equal(await text(page, '#footRight'), 'Tables and logs work offline');
    assert.equal(await page.locator('#pendingBadge').isVisible(), false);

    assert.deepEqual(await texts(page, '#variantSel option'), ['Not set', 'A81', 'A31 (unverified)']);
    const axes = await texts(page, '#profileDefs tbody tr td:nth-child(3)');
    assert.ok(axes.length > 0);
    for (const cell of axes) assert.equal(cell, 'in profile (A81)');
    await screenshot(page, 'page-garage');
  });

  test('pastes a table from the clipboard and shows it as a grid', async () => {
    await go(page, 'tables');
    assert.deepEqual(await litRail(page), ['tables']);
    await page.locator('#tblSel').selectOption('fuel_iap');
    assert.equal(await page.locator('#gearWrap').isVisible(), true);
    assert.equal(await text(page, '#gearLabel'), 'Injector group');
    assert.deepEqual(await texts(page, '#gearSel option'), ['Lower Injector', 'Upper Injector']);
    await page.locator('#gearSel').selectOption('lower');

    await host.clipboard({ text: FUEL_TABLE });
    await page.locator('#pasteBtn').click();
    // Accepted with the engine's warnings: drawn in the warning style.
    const note = page.locator('#pasteMsg .note.warn');
    await note.waitFor();
    assert.match(await note.innerText(), /^IAP Fuel Map pasted: 3 x 3, with axis labels\.\n./);
    await eventually(() => text(page, '#tblTitle'), (t) => t === 'IAP Fuel Map', 'table title');
    assert.equal(await text(page, '#slotList .tile.on .tile-name'), 'IAP Fuel Map · Lower Injector');
    assert.equal(await text(page, '#slotList .tile.on .tile-meta'), '3 x 3 · with labels · axes: paste');
    assert.deepEqual(await texts(page, '#tblGrid thead th'), ['', '20', '60', '100']);
    assert.deepEqual(await texts(page, '#tblGrid tbody th'), ['2000', '4000', '6000']);
    assert.equal(await page.locator('#rowAxis').inputValue(), '2000\t4000\t6000');
    assert.equal(await rawText(page, '#axesMsg'), 'Axes source: paste');
    // The fuel tables' rows are RPM; a paste with labels needs no note on
    // values-only copies.
    assert.equal(await rawText(page, '#rowAxisLabel'), 'Row axis (RPM, top to bottom)');
    assert.equal(await rawText(page, '#colAxisLabel'), 'Column axis (IAP, left to right)');
    assert.equal(await page.locator('#axesNote').isHidden(), true);
    const state = await engineState(host);
    assert.deepEqual(Object.keys(state.tables), [FUEL_SLOT]);
    await screenshot(page, 'page-tables');

    // Axes saved as shown come back unchanged, now from the rider.
    await page.locator('#axesBox summary').click();
    await page.locator('#saveAxes').click();
    // The save's words come once its work is done and the table drawn.
    await onAgain(page, '#saveAxes');
    await eventually(
      () => text(page, '#slotList .tile.on .tile-meta'),
      (t) => t === '3 x 3 · with labels · axes: user',
      'tile after saving axes',
    );
    assert.equal(await page.locator('#rowAxis').inputValue(), '2000\t4000\t6000');
    assert.equal(await page.locator('#colAxis').inputValue(), '20\t60\t100');
    assert.equal(await text(page, '#axesMsg'), 'Saved');
  });

  test('a clipboard that cannot be read opens the paste box, which pastes the same way', async () => {
    await page.locator('#tblSel').selectOption('target_afr_iap');
    assert.equal(await page.locator('#gearWrap').isVisible(), false);
    await host.clipboard({ fail: 'the clipboard holds no text' });
    await page.locator('#pasteBtn').click();
    // The earlier paste's warning is still shown until the refusal replaces it.
    const warning = page.locator('#pasteMsg .note.warn').filter({ hasText: "Couldn't read text from the clipboard" });
    await warning.waitFor();
    assert.match(await warning.innerText(), /^Couldn't read text from the clipboard \(the clipboard holds no text\)\./);
    assert.match(await warning.innerText(), /Or paste into the box below and press Use this text\.$/);
    assert.equal(await page.locator('#pasteBox').isVisible(), true);

    await page.locator('#pasteBox').fill(TARGET_TABLE);
    await page.locator('#useBoxBtn').click();
    await page.locator('#pasteMsg .note.warn').filter({ hasText: 'Target AFR (IAP) pasted' }).waitFor();
    assert.match(await text(page, '#pasteMsg'), /^Target AFR \(IAP\) pasted: 3 x 3, with axis labels\./);
    assert.equal(await page.locator('#pasteBox').inputValue(), TARGET_TABLE.replace(/\r\n/g, '\n'));
    // The words come first; the list of tables is drawn after them, before
    // the button is idle again.
    await page.locator('#useBoxBtn[aria-busy="false"]').waitFor();
    assert.equal(await page.locator('#slotList .tile').count(), 2);
    await host.clipboard({ empty: true });
  });

  test('the group picker follows the chosen table', async () => {
    await page.locator('#tblSel').selectOption('etv');
    assert.equal(await text(page, '#gearLabel'), 'Group (WRT)');
    assert.deepEqual(await texts(page, '#gearSel option'), [
      'Neutral/Clutch',
      'Gear 1',
      'Gear 2',
      'Gear 3',
      'Gear 4',
      'Gear 5',
      'Gear 6',
    ]);
    await page.locator('#tblSel').selectOption('ignition');
    assert.equal(await page.locator('#gearWrap').isVisible(), false);
    await page.locator('#tblSel').selectOption('fuel_iap');
  });

  test('the ECU part number sets the variant; the bike picker sets model and year', async () => {
    const variant = async () => (await engineState(host)).variant;
    await go(page, 'garage');
    // Pasting before choosing a bike: step 2 done, step 1 still current.
    assert.deepEqual(await stepLooks(page), ['cur', 'done', 'idle', 'idle']);
    assert.equal(await page.locator('#firstRun .welcome').count(), 0);

    await page.locator('#ecuPn').fill('38770-MKR-A310');
    await page.locator('#ecuPn').press('End');
    assert.equal(await variant(), 'unknown');

    await page.locator('#ecuPn').fill('38770-mkr-a31');
    await eventually(variant, (v) => v === 'A31', 'variant after a31');
    await page.locator('#ecuPn').fill('38770-MKR-A81 ');
    await eventually(variant, (v) => v === 'A81', 'variant after A81');
    await eventually(() => rawText(page, '#bikeChip'), (t) => t === 'SC82 · sc82-a81 CBR1000RR-R SP · 2022', 'chip');
    assert.equal(await page.locator('#variantSel').inputValue(), 'A81');
    await eventually(() => stepLooks(page), (looks) => looks.join() === 'done,done,cur,idle', 'first-run steps');

    await page.locator('#bikeSel').selectOption('2020-2022 Honda CBR1000RR-R (SC82)');
    await eventually(
      async () => (await engineState(host)).garage,
      (g) => g.model === 'CBR1000RR-R' && g.year === 2020,
      'garage after the bike picker',
    );
    await page.locator('#bikeSel').selectOption('2022 Honda CBR1000RR-R SP (SC82)');
    await eventually(async () => (await engineState(host)).garage.year, (y) => y === 2022, 'year back');
  });

  test('imports a CSV log and a .wrl with one result line each; a role can be unmapped', async () => {
    await go(page, 'logs');
    await page.locator('#logFile').setInputFiles([
      { name: 'ride.csv', mimeType: 'text/csv', buffer: Buffer.from(rideCsv()) },
      { name: 'RIDE.WRL', mimeType: 'application/octet-stream', buffer: rideWrl('ABCD1234') },
    ]);
    await eventually(() => page.locator('#logList .card').count(), (n) => n === 2, 'log cards');
    assert.deepEqual(await resultLines(page), [
      ['ok', 'ride.csv: 230 samples'],
      ['warn', 'RIDE.WRL: 200 samples (ECU ID does not match the A81 profile)'],
    ]);
    assert.equal(await page.locator('#importProgress').isHidden(), true);
    assert.deepEqual(await texts(page, '#logList .card h2'), ['ride.csv', 'RIDE.WRL']);
    assert.equal(await page.locator('#logFile').inputValue(), '');
    const logs = (await engineState(host)).logs;
    assert.deepEqual(
      logs.map((log) => [log.name, log.samples]),
      [
        ['ride.csv', 230],
        ['RIDE.WRL', 200],
      ],
    );

    const afr = page.locator('#logList select[data-log="0"][data-role="afr"]');
    assert.equal(await afr.inputValue(), String(logs[0].map.afr));
    await afr.selectOption('');
    await eventually(
      async () => (await engineState(host)).logs[0].map,
      (map) => map.afr === null && map.rpm === logs[0].map.rpm && map.iap === logs[0].map.iap,
      'map after unmapping AFR',
    );
    await page.locator('#logList select[data-log="0"][data-role="afr"]').selectOption(String(logs[0].map.afr));
    await eventually(async () => (await engineState(host)).logs[0].map.afr, (a) => a === logs[0].map.afr, 'AFR back');
    await screenshot(page, 'page-logs');
  });

  test('runs the fuel analysis against a constant target', async () => {
    await go(page, 'tables');
    await page.locator('#toAnalyze').click();
    assert.deepEqual(await visiblePanes(page), ['analyze']);
    assert.deepEqual(await litRail(page), ['tables']);
    assert.deepEqual(await texts(page, '#fuelTarget option'), ['Constant 13.2', 'Constant 13.0', 'Target AFR (IAP)']);
    await page.locator('#fuelSlot').selectOption(FUEL_SLOT);
    await page.locator('#fuelTarget').selectOption('const:13.0');
    await page.locator('#fuelRun').click();
    await page.locator('#fuelOut .heats').waitFor();

    const set = (await host.invoke('engine', { cmd: 'approval.get', args: { id: 'fuel-1' } })).ok;
    changes = set.changes;
    assert.ok(changes.length >= 2, JSON.stringify(changes));
    assert.equal(await text(page, '#fuelOut [data-open-set]'), `Review ${changes.length} suggested cells`);
    assert.deepEqual(await texts(page, '#fuelOut .stats > b'), ['ride.csv', 'RIDE.WRL']);
    assert.match(await text(page, '#fuelOut p.muted'), /samples binned, .* outside the axes\./);
    assert.deepEqual(await texts(page, '#fuelOut .heats h2'), ['Samples per cell', 'AFR error %', 'Suggested change %']);
    // A cell with no samples is blank and uncoloured.
    const empty = page.locator('#fuelSamples td[data-r="0"][data-c="0"]');
    assert.equal(await empty.innerText(), '');
    assert.equal(await empty.evaluate((td) => getComputedStyle(td).backgroundColor), 'rgba(0, 0, 0, 0)');
    await eventually(() => page.locator('#pendingBadge').innerText(), (t) => t === String(changes.length), 'badge');
    await screenshot(page, 'page-analyze');
  });

  test('Review lists every change and decides one cell at a time', async () => {
    await page.locator('#fuelOut [data-open-set]').click();
    await eventually(() => visiblePanes(page), (v) => v[0] === 'review', 'review shown');
    assert.deepEqual(await litRail(page), ['review']);
    await page.locator('#rvList tbody tr').first().waitFor();
    assert.deepEqual(await rawTexts(page, '#rvCounters .counter'), [
      'Approved 0',
      'Rejected 0',
      `Pending ${changes.length}`,
    ]);
    const first = page.locator('#rvList tbody tr').first();
    const cells = await first.locator('td').allInnerTexts();
    const c0 = changes[0];
    const rpm = [2000, 4000, 6000][c0.row];
    const kpa = [20, 60, 100][c0.col];
    const percent = Math.round(((c0.proposed - c0.old) / c0.old) * 100);
    assert.deepEqual(cells.slice(0, 7), [
      'f1',
      'IAP Fuel Map · Lower Injector',
      `${rpm} rpm × ${kpa} kPa`,
      `${c0.old} → ${c0.proposed} (${percent > 0 ? '+' : ''}${percent}%)`,
      'Fuel from logs',
      String(c0.meta.samples),
      '—',
    ]);
    assert.equal(await text(page, '#rvSets button'), 'Use 0 approved cells');
    assert.equal(await page.locator('#rvSets button').isDisabled(), true);

    await first.getByRole('button', { name: 'Approve' }).click();
    await eventually(() => rawTexts(page, '#rvCounters .counter'), (t) => t[0] === 'Approved 1', 'counters');
    assert.deepEqual(await visiblePanes(page), ['review']);
    assert.match(await page.locator('#rvList tbody tr').first().innerText(), /Approved\s+Undo/);
    assert.equal(await text(page, '#rvSets button'), 'Use 1 approved cell');
    assert.equal(await page.locator('#rvSets button').isDisabled(), false);
    await eventually(() => page.locator('#pendingBadge').innerText(), (t) => t === String(changes.length - 1), 'badge');
    await eventually(() => stepLooks(page), (looks) => looks[3] === 'done', 'last first-run step done');

    // Undo opens the last first-run step again; approving closes it.
    await page.locator('#rvList tbody tr').first().getByRole('button', { name: 'Undo' }).click();
    await eventually(() => rawTexts(page, '#rvCounters .counter'), (t) => t[0] === 'Approved 0', 'undone');
    await eventually(() => stepLooks(page), (looks) => looks[3] === 'cur', 'last first-run step open again');
    await page.locator('#rvList tbody tr').first().getByRole('button', { name: 'Approve' }).click();
    await eventually(() => rawTexts(page, '#rvCounters .counter'), (t) => t[0] === 'Approved 1', 'approved again');
    await screenshot(page, 'page-review');
  });

  test('Cell detail decides, steps and hands the cell to the explanations', async () => {
    await page.locator('#rvList tbody tr').nth(1).click();
    await eventually(() => visiblePanes(page), (v) => v[0] === 'cell', 'cell shown');
    assert.deepEqual(await litRail(page), ['review']);
    const c1 = changes[1];
    const cell = `${[2000, 4000, 6000][c1.row]} rpm × ${[20, 60, 100][c1.col]} kPa`;
    await eventually(() => text(page, '#cellTitle'), (t) => t === `f2 · IAP Fuel Map · Lower Injector · ${cell}`, 'title');
    assert.equal(await text(page, '#cellMain .st'), 'Pending');
    assert.match(await text(page, '#cellMain .kv'), /Samples\s+\d+\s+Reason\s+Fuel from logs/);

    await page.getByRole('button', { name: 'Approve this cell' }).click();
    await eventually(() => text(page, '#cellMain .st'), (t) => t === 'Approved', 'badge after approve');
    assert.deepEqual(await visiblePanes(page), ['cell']);
    assert.equal(await page.getByRole('button', { name: 'Undo' }).count(), 1);
    await screenshot(page, 'page-cell');

    if (changes.length === 2) {
      await page.locator('#cellNext').click();
      assert.match(await text(page, '#cellTitle'), /^f2 /);
    }
    await page.locator('#cellPrev').click();
    assert.match(await text(page, '#cellTitle'), /^f1 /);
    await page.locator('#cellPrev').click();
    assert.match(await text(page, '#cellTitle'), /^f1 /);

    const c0 = changes[0];
    await page.getByRole('button', { name: 'Explain with Halvex AI' }).click();
    assert.deepEqual(await visiblePanes(page), ['halvex']);
    assert.deepEqual(await litRail(page), ['halvex']);
    assert.equal(
      await page.locator('#hxQ').inputValue(),
      `Why did the ${[2000, 4000, 6000][c0.row]} rpm × ${[20, 60, 100][c0.col]} kPa cell change?`,
    );
  });

  test('decided cells mark every first-run step done and drop the note', async () => {
    await go(page, 'garage');
    await eventually(() => stepLooks(page), (looks) => looks.join() === 'done,done,done,done', 'first-run steps');
    assert.equal(await page.locator('#firstRun .welcome').count(), 0);
    assert.equal(await page.locator('#firstRun .note').count(), 0);
  });

  test('the approved cells go into the table', async () => {
    await go(page, 'review');
    await eventually(() => text(page, '#rvSets button'), (t) => t === 'Use 2 approved cells', 'Use button');
    await page.locator('#rvSets button').click();
    await page.locator('#rvMsg .note.ok').waitFor();
    assert.equal(
      await text(page, '#rvMsg'),
      'Used 2 approved cells. Go to Copy to WRT to paste the table back.',
    );
    await eventually(() => text(page, '#rvSets'), (t) => t === 'Nothing to use yet.', 'no sets left');
    const state = await engineState(host);
    assert.equal(state.tables[FUEL_SLOT].approved_cells, 2);
    assert.deepEqual(await texts(page, '#fuelSlot option'), ['IAP Fuel Map · Lower Injector (edited)']);
    assert.deepEqual(await texts(page, '#smoothSlot option'), [
      'IAP Fuel Map · Lower Injector (edited)',
      'Target AFR (IAP)',
    ]);

    // The Tables screen shows the edited values.
    await go(page, 'tables');
    await page.locator(`#slotList .tile[data-slot="${FUEL_SLOT}"]`).click();
    await eventually(() => text(page, '#tblTitle'), (t) => t === 'IAP Fuel Map (with approved edits)', 'edited title');
    assert.match(await text(page, `#slotList .tile[data-slot="${FUEL_SLOT}"] .tile-meta`), / · edited$/);
    for (const change of changes) {
      const cell = page.locator(`#tblGrid td[data-r="${change.row}"][data-c="${change.col}"]`);
      assert.equal(await cell.innerText(), String(change.proposed));
    }
  });

  test('copies the tables out and saves the session record', async () => {
    await go(page, 'copy');
    assert.deepEqual(await texts(page, '#copyList .copyrow b'), ['IAP Fuel Map · Lower Injector', 'Target AFR (IAP)']);
    assert.deepEqual(await texts(page, '#copyList .copyrow .muted'), [
      'includes your approved cells',
      'unchanged from what you pasted',
    ]);
    assert.equal(
      await text(page, '#copyDiff'),
      'IAP Fuel Map · Lower Injector: 2 approved cells changed; pending and rejected cells are excluded.',
    );

    const fuelButton = page.locator(`#copyList [data-copy="${FUEL_SLOT}"]`);
    await fuelButton.click();
    await toastText(page, 'Copied with your approved edits');
    assert.equal(await fuelButton.innerText(), 'Copied ✓');
    const rows = FUEL_TABLE.split('\r\n').slice(0, 4).map((line) => line.split('\t'));
    for (const change of changes) rows[change.row + 1][change.col + 1] = String(change.proposed);
    assert.equal(await host.peek('clipboard'), rows.map((row) => row.join('\t')).join('\r\n') + '\r\n');

    const targetButton = page.locator(`#copyList [data-copy="${TARGET_SLOT}"]`);
    await targetButton.click();
    await toastText(page, 'Copied: identical to what you pasted');
    // The paste box hands its text over with the browser's line ends.
    assert.equal(await host.peek('clipboard'), TARGET_TABLE.replace(/\r\n/g, '\n'));

    // Leaving and coming back draws the buttons afresh.
    await go(page, 'review');
    await go(page, 'copy');
    assert.deepEqual(await texts(page, '#copyList [data-copy]'), ['Copy table', 'Copy table']);

    await page.locator('#saveSession').click();
    const saved = await eventually(() => text(page, '#saveMsg'), (t) => t.startsWith('Saved ('), 'save message');
    const folder = join(await host.peek('data_dir'), 'sessions');
    const files = readdirSync(folder);
    assert.equal(files.length, 1);
    const body = readFileSync(join(folder, files[0]), 'utf8');
    const record = JSON.parse(body);
    assert.equal(body, JSON.stringify(record, null, 2));
    assert.equal(saved, `Saved (${join(folder, files[0])}), hash ${record.hash.slice(0, 12)}…`);
    assert.deepEqual(
      record.logs.map((log) => log.name),
      ['ride.csv', 'RIDE.WRL'],
    );
    assert.equal(record.outputs.length, 2);
    // Use took the set out of the open ones; the record still holds it, every
    // change with its fate, marked as applied.
    const applied = record.approvals.filter((set) => set.applied === true);
    assert.deepEqual(applied.map((set) => set.id), ['fuel-1']);
    assert.deepEqual(
      applied[0].changes.map((c) => [c.row, c.col, c.proposed, c.status]),
      changes.map((c, i) => [c.row, c.col, c.proposed, i < 2 ? 'accepted' : 'pending']),
    );
    await screenshot(page, 'page-copy');
  });

  test('a clipboard that cannot be written keeps the button and says so', async () => {
    await go(page, 'garage');
    await go(page, 'copy');
    await host.clipboard({ fail: 'no clipboard owner' });
    const button = page.locator(`#copyList [data-copy="${FUEL_SLOT}"]`);
    await button.click();
    await toastText(page, "Couldn't put the table on the clipboard (no clipboard owner). Nothing was copied.");
    assert.equal(await button.innerText(), 'Copy table');
    await host.clipboard({ empty: true });
  });

  test('a session record that cannot be written shows the error, not the last "Saved"', async () => {
    const data = await host.peek('data_dir');
    const sessions = join(data, 'sessions');
    renameSync(sessions, `${sessions}.kept`);
    writeFileSync(sessions, 'a file where the folder should be');
    try {
      await page.locator('#saveSession').click();
      await eventually(
        () => text(page, '#saveMsg'),
        (t) => t.startsWith("Couldn't save the session record: ") && t.includes(`The folder ${sessions} could not be made: `),
        'save error',
      );
      assert.match(await page.locator('#saveMsg').getAttribute('class'), /danger-t/);
    } finally {
      rmSync(sessions);
      renameSync(`${sessions}.kept`, sessions);
    }
  });

  test('the ignition check flags an outlier and hands it to Review', async () => {
    await go(page, 'tables');
    await page.locator('#tblSel').selectOption('ignition');
    await page.locator('#pasteBox').fill(IGNITION_TABLE);
    await page.locator('#useBoxBtn').click();
    await eventually(
      () => text(page, '#pasteMsg'),
      (t) => t === 'Ignition Map pasted: 35 x 30, values only.',
      'ignition paste note',
    );

    await page.locator('#toAnalyze').click();
    await page.locator('#aTabs .tab[data-tab="ign"]').click();
    const panels = await page.evaluate(() =>
      [...document.querySelectorAll('.apanel')].filter((p) => p.offsetParent !== null).map((p) => p.dataset.panel),
    );
    assert.deepEqual(panels, ['ign']);
    await page.locator('#ignRun').click();
    await page.locator('#ignOut .split73').waitFor();
    const flagged = await page.evaluate(() =>
      [...document.querySelectorAll('#ignGrid td.flag')].map((td) => [Number(td.dataset.r), Number(td.dataset.c)]),
    );
    assert.deepEqual(flagged.find(([r, c]) => r === 10 && c === 10), [10, 10]);
    assert.equal(await text(page, '#ignOut p.muted'), `${flagged.length} cells out of step with the table.`);
    const lines = await texts(page, '#ignOut ul.flags li');
    assert.deepEqual(
      lines.map((line) => line.match(/^Row (\d+), col (\d+): /).slice(1).map((n) => Number(n) - 1)),
      flagged,
    );
    const sets = (await engineState(host)).approvals.filter((set) => set.source === 'ignition');
    assert.equal(sets.length, 1);
    const set = (await host.invoke('engine', { cmd: 'approval.get', args: { id: sets[0].id } })).ok;
    assert.equal(set.changes.length, 1);
    assert.equal(await text(page, '#ignOut [data-open-set]'), 'Review 1 suggested cell');
    await screenshot(page, 'page-analyze-ignition');

    await page.locator('#ignOut [data-open-set]').click();
    await eventually(() => visiblePanes(page), (v) => v[0] === 'review', 'review shown');
    // The list is drawn from the engine's answers once the screen is shown.
    await screenDrawn(page, 'review');
    await page.locator('#rvList tbody tr').first().waitFor();
    const cells = await page.locator('#rvList tbody tr').first().locator('td').allInnerTexts();
    assert.deepEqual(cells.slice(0, 7), [
      'i1',
      'Ignition Map',
      '3000 rpm × 12 %',
      '40.0° → 30.0° (-10.0°)',
      'Ignition outlier',
      '—',
      'neighbor range 30°',
    ]);
    assert.deepEqual(await texts(page, '#rvKind option'), ['All kinds', 'Ignition outlier']);
  });

  test('smoothing a flat table proposes nothing and offers no Review button for it', async () => {
    await go(page, 'tables');
    await page.locator('#toAnalyze').click();
    await page.locator('#aTabs .tab[data-tab="smooth"]').click();
    await page.locator('#smoothSlot').selectOption(TARGET_SLOT);
    await page.locator('#smoothRun').click();
    await page.locator('#smoothOut p').waitFor();
    assert.equal(
      await text(page, '#smoothOut p'),
      '0 cells would change; the per-cell cap held no cell back over 2 passes.',
    );
    assert.equal(await page.locator('#smoothOut [data-open-set]').count(), 0);
  });

  test('the ETV check outlines what it flags on the fixed 0 to 100 scale', async () => {
    await go(page, 'tables');
    await page.locator('#tblSel').selectOption('etv');
    await page.locator('#gearSel').selectOption('gear1');
    await page.locator('#pasteBox').fill(ETV_TABLE);
    await page.locator('#useBoxBtn').click();
    await eventually(() => text(page, '#pasteMsg'), (t) => t.startsWith('Electronic Throttle Valve - ETV pasted: 18 x 29'), 'etv paste');

    await page.locator('#toAnalyze').click();
    await page.locator('#aTabs .tab[data-tab="etv"]').click();
    assert.deepEqual(await texts(page, '#etvSlot option'), ['Electronic Throttle Valve - ETV · Gear 1']);
    await page.locator('#etvRun').click();
    await page.locator('#etvOut .split73').waitFor();
    // A cell can carry several findings: one outline, one line each.
    const issues = await page.locator('#etvOut ul.flags li').count();
    const flagged = await page.locator('#etvGrid td.flag').count();
    assert.ok(flagged > 0 && flagged <= issues, `${flagged} outlined, ${issues} listed`);
    assert.match(
      await text(page, '#etvOut p.muted'),
      new RegExp(`^${issues} issues?\\. Average opening \\d+\\.\\d\\d%( → \\d+\\.\\d\\d% after the fix \\(never higher\\))?\\.$`),
    );
    assert.match(await text(page, '#etvOut [data-open-set]'), /^Review \d+ suggested cells?$/);
    await screenshot(page, 'page-analyze-etv');
  });

  test('the recorded Ignition Map loads, and its copy-out refusal is shown without touching the clipboard', async () => {
    await go(page, 'tables');
    await page.locator('#recBtn').click();
    await eventually(
      () => text(page, '#pasteMsg'),
      (t) => /^Ignition Map loaded from the WRT recording: 35 x 30, \d+ cells unreadable \(shown blank;/.test(t),
      'recorded note',
    );
    await host.clipboard({ text: 'kept' });
    await go(page, 'copy');
    await page.locator('#copyList [data-copy="A81/ignition/-"]').click();
    await toastText(page, 'Row 3 has unreadable cells below readable rows; paste this table from WRT first');
    assert.equal(await text(page, '#copyList [data-copy="A81/ignition/-"]'), 'Copy table');
    assert.equal(await host.peek('clipboard'), 'kept');
  });

  test('no script error on the whole road', () => {
    assert.deepEqual(session.errors, []);
  });
});
