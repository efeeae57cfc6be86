// Review with 1,000 pending cells, in headless Chromium against the test
// host with the real engine: how long opening the screen and one decision
// take (printed; the test fails only far above the aims, so that a loaded
// machine does not fail it; review-timing.mjs checks the aims themselves),
// and working through the list from the keyboard.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { TARGET_TABLE } from './fixtures.mjs';
import { openReadyPage, screenshot } from './page.mjs';
import {
  DECISION_AIM_MS,
  OPENING_AIM_MS,
  callsText,
  median,
  noteEngineCalls,
  pendingFuelSet,
  timeDecision,
  timeOpening,
} from './review-measure.mjs';

const FAR_ABOVE = 10;

describe('Review with 1,000 pending cells', () => {
  let session;
  let host;
  let page;
  let set;

  before(async () => {
    session = await openReadyPage();
    ({ host, page } = session);
    set = await pendingFuelSet(host, 1000);
    await page.evaluate(() => refresh());
    await noteEngineCalls(page);
  });

  after(async () => {
    await session?.close();
  });

  async function statuses() {
    const now = (await host.invoke('engine', { cmd: 'approval.get', args: { id: set.id } })).ok;
    return now.changes.map((change) => change.status);
  }

  // The row and status of the focused decision button.
  const focused = () =>
    page.evaluate(() => {
      const element = document.activeElement;
      return element && element.dataset.decide ? [Number(element.dataset.idx), element.dataset.decide] : null;
    });

  // Waits until the focus is on the decision button of row `index` that
  // sends `status`.
  async function focusReaches(index, status) {
    await page.waitForFunction(
      ([index, status]) =>
        document.activeElement.dataset.idx === String(index) && document.activeElement.dataset.decide === status,
      [index, status],
    );
    assert.deepEqual(await focused(), [index, status]);
  }

  // Scrolls to where the older run's rows begin, below the newest run's.
  async function showFirstOlder() {
    await page.evaluate(() => document.querySelector('#rvList tr.older').scrollIntoView({ block: 'center' }));
  }

  // Chooses a table filter and waits for the list drawn anew.
  async function chooseTable(value) {
    await page.evaluate(() => {
      document.querySelector('#rvList table').dataset.before = '';
    });
    await page.locator('#rvTable').selectOption(value);
    await page.waitForFunction(() => !document.querySelector('#rvList table[data-before]'));
  }

  test('opening and one decision are timed; every row is listed and decided rows show it', async () => {
    assert.equal(set.changes.length, 1000);
    // The first opening also loads the list's fonts and warms the scripts.
    await timeOpening(page);
    const openings = [];
    for (let i = 0; i < 5; i += 1) {
      const timing = await timeOpening(page);
      openings.push(timing.ms);
      console.log(`opening Review: ${timing.ms.toFixed(1)} ms (engine: ${callsText(timing.calls)})`);
    }
    await page.waitForFunction(() => document.querySelectorAll('#rvList tr[data-row]').length === 1000);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('#rvList tr[data-row]')].map((tr) => Number(tr.dataset.row))),
      Array.from({ length: 1000 }, (_, i) => i),
    );
    assert.deepEqual(await page.locator('#rvCounters .counter').allTextContents(), [
      'Approved 0',
      'Rejected 0',
      'Pending 1000',
    ]);
    await screenshot(page, 'review-1000');

    const decisions = [];
    for (let i = 0; i < 5; i += 1) {
      const timing = await timeDecision(page, i * 7);
      decisions.push(timing.ms);
      console.log(`one decision: ${timing.ms.toFixed(1)} ms (engine: ${callsText(timing.calls)})`);
    }
    const opening = median(openings);
    const decision = median(decisions);
    console.log(
      `Review with 1,000 pending cells: opening ${opening.toFixed(1)} ms (aim ${OPENING_AIM_MS}), ` +
        `one decision ${decision.toFixed(1)} ms (aim ${DECISION_AIM_MS}); medians`,
    );
    assert.ok(opening <= FAR_ABOVE * OPENING_AIM_MS, `opening ${opening} ms`);
    assert.ok(decision <= FAR_ABOVE * DECISION_AIM_MS, `decision ${decision} ms`);

    assert.deepEqual(await page.locator('#rvCounters .counter').allTextContents(), [
      'Approved 5',
      'Rejected 0',
      'Pending 995',
    ]);
    const engine = await statuses();
    assert.deepEqual(
      [0, 7, 14, 21, 28].map((index) => engine[index]),
      ['accepted', 'accepted', 'accepted', 'accepted', 'accepted'],
    );
    assert.equal(engine.filter((status) => status === 'accepted').length, 5);
    assert.equal(await page.locator('#rvList tr[data-row="7"] .dec.ok').innerText(), 'Approved');
    assert.equal(await page.locator('#rvSets button').innerText(), 'Use 5 approved cells');
    assert.equal(await page.locator('#pendingBadge').innerText(), '995');
  });

  test('after a decision the focus moves to the next undecided row, so the list is worked from the keyboard', async () => {
    // Row 7 is decided: approving row 6 moves on to row 8.
    await page.locator('#rvList tr[data-row="6"] [data-decide="accepted"]').focus();
    await page.keyboard.press('Enter');
    await focusReaches(8, 'accepted');

    // Tab reaches the row's Reject.
    await page.keyboard.press('Tab');
    assert.deepEqual(await focused(), [8, 'rejected']);
    await page.keyboard.press('Enter');
    await focusReaches(9, 'accepted');

    // Undo makes its own row the next undecided one.
    await page.locator('#rvList tr[data-row="8"] [data-decide="pending"]').focus();
    await page.keyboard.press('Enter');
    await focusReaches(8, 'accepted');

    // From the last row the focus goes on from the top.
    await page.locator('#rvList tr[data-row="999"] [data-decide="accepted"]').focus();
    await page.keyboard.press('Enter');
    await focusReaches(1, 'accepted');

    const engine = await statuses();
    assert.deepEqual([6, 8, 999].map((index) => engine[index]), ['accepted', 'pending', 'accepted']);
    assert.deepEqual(await page.locator('#rvCounters .counter').allTextContents(), [
      'Approved 7',
      'Rejected 0',
      'Pending 993',
    ]);
  });

  test('with a table filter chosen, the focus stays among the listed rows', async () => {
    await chooseTable(set.slot);
    await page.locator('#rvList tr[data-row="1"] [data-decide="accepted"]').focus();
    await page.keyboard.press('Enter');
    await focusReaches(2, 'accepted');
    await chooseTable('');
  });

  test('a row opens in Cell detail with Enter', async () => {
    await page.locator('#rvList tr[data-row="20"]').focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#cellTitle').textContent.startsWith('f21 '));
    assert.equal(await page.locator('section.pane.on').getAttribute('data-view'), 'cell');
    assert.match(await page.locator('#cellTitle').innerText(), /^f21 · IAP Fuel Map · Lower Injector · /);
  });

  test('a second fuel run of the table: its review button filters Review, the older run is muted, last and counted apart', async () => {
    // Another table and kind in the list, for the filters to leave out.
    await host.invoke('engine', {
      cmd: 'table.paste',
      args: { table_id: 'target_afr_iap', instance: null, text: TARGET_TABLE },
    });
    const target = (await host.invoke('engine', { cmd: 'afr_target.suggest', args: { slot: 'unknown/target_afr_iap/-' } }))
      .ok.approval;
    assert.ok(target.changes.length > 0);
    const before = (await host.invoke('engine', { cmd: 'approval.get', args: { id: set.id } })).ok.changes;

    await page.evaluate(() => show('analyze'));
    await page.locator('#aTabs [data-tab="fuel"]').click();
    await page.locator('#fuelSlot').selectOption(set.slot);
    await page.locator('#fuelTarget').selectOption('const:13.0');
    await page.locator('#fuelRun').click();
    const button = page.locator('#fuelOut [data-open-set]');
    await button.waitFor();
    const id = await button.getAttribute('data-open-set');
    const newer = (await host.invoke('engine', { cmd: 'approval.get', args: { id } })).ok.changes;
    assert.notEqual(id, set.id);
    await button.click();
    await page.waitForFunction(() => document.querySelector('section.pane.on').dataset.view === 'review');
    const total = newer.length + before.length;
    await page.waitForFunction((total) => document.querySelectorAll('#rvList tr[data-row]').length === total, total);

    assert.equal(await page.locator('#rvTable').inputValue(), set.slot);
    assert.equal(await page.locator('#rvKind').inputValue(), 'Fuel from logs');
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll('#rvList tr[data-row]')].map((tr) => [
        tr.className,
        tr.cells[0].textContent,
        tr.cells[4].textContent,
      ]),
    );
    // The newest run first, then the older one, muted and named; the labels
    // run on in the order listed.
    assert.deepEqual(
      rows,
      [
        ...newer.map((_, i) => ['click', `f${i + 1}`, 'Fuel from logs']),
        ...before.map((_, i) => ['click older', `f${newer.length + i + 1}`, `Fuel from logsolder run (${set.id})`]),
      ],
    );

    // The counters cover every row, the target AFR ones too, and say how
    // many come from older runs.
    const count = (changes, status) => changes.filter((change) => change.status === status).length;
    const counter = (label, status) => {
      const older = count(before, status);
      const all = older + count(newer, status) + count(target.changes, status);
      return `${label} ${all}` + (older ? ` (${older} of them from older runs)` : '');
    };
    assert.ok(count(before, 'accepted') > 0);
    assert.deepEqual(await page.locator('#rvCounters .counter').allTextContents(), [
      counter('Approved', 'accepted'),
      counter('Rejected', 'rejected'),
      counter('Pending', 'pending'),
    ]);
    // Nothing is dropped: the badge still counts every pending cell.
    assert.equal(
      await page.locator('#pendingBadge').innerText(),
      String(count(before, 'pending') + count(newer, 'pending') + count(target.changes, 'pending')),
    );
    assert.match(await page.locator('#rvSets').innerText(), new RegExp(`older run \\(${set.id}\\)`));
    await showFirstOlder();
    await screenshot(page, 'review-older-run');

    // "All" shows the other table's rows too, before the older run's.
    await page.locator('#rvTable').selectOption('');
    await page.locator('#rvKind').selectOption('');
    await page.waitForFunction(
      (total) => document.querySelectorAll('#rvList tr[data-row]').length === total,
      total + target.changes.length,
    );
    const classes = await page.evaluate(() =>
      [...document.querySelectorAll('#rvList tr[data-row]')].map((tr) => tr.className),
    );
    assert.deepEqual(classes, [
      ...Array(newer.length + target.changes.length).fill('click'),
      ...Array(before.length).fill('click older'),
    ]);
  });

  test('at 1100 x 700 Review with an older run, and the badge shows 12,345 pending whole', async () => {
    await page.setViewportSize({ width: 1100, height: 700 });
    await chooseTable(set.slot);
    await page.waitForFunction(() => document.querySelector('#rvList tr.older'));
    await showFirstOlder();
    await screenshot(page, 'review-older-run-1100');
    await page.evaluate(() => {
      S = Object.assign({}, S, {
        approvals: [{ id: 'fuel-99', slot: 'x', source: 'fuel', accepted: 0, rejected: 0, pending: 12345 }],
      });
      drawPendingBadge();
    });
    const fit = await page.evaluate(() => {
      const badge = document.querySelector('#pendingBadge');
      const link = badge.closest('a.nav');
      const label = link.querySelector('span:not(.count)');
      const b = badge.getBoundingClientRect();
      const l = link.getBoundingClientRect();
      return {
        text: badge.textContent,
        whole: badge.scrollWidth <= badge.clientWidth,
        inside: b.left >= l.left && b.right <= l.right,
        clear: label.getBoundingClientRect().right <= b.left && label.scrollWidth <= label.clientWidth,
      };
    });
    assert.deepEqual(fit, { text: '12345', whole: true, inside: true, clear: true });
    await screenshot(page, 'review-badge-1100');
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.evaluate(() => refresh());
  });

  test('no script error', () => {
    assert.deepEqual(session.errors, []);
  });
});
