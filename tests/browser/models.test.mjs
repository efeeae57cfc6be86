// The engine-model analyses (ignition timing, target AFR, gears and torque,
// the spark model) and the Knock sensor screen, in headless Chromium against
// the test host with the real engine behind it. The engine call is stood in
// only for answers the engine cannot be brought to give; every call the page
// sends is recorded.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  IGNITION_TABLE,
  KNOCK_SHIFT_S,
  TARGET_TABLE,
  knockCsv,
  rideCsv,
  throttleKnockCsv,
  throttleRideCsv,
} from './fixtures.mjs';
import { openReadyPage, screenDrawn, screenshot, waitInPage } from './page.mjs';

const IGNITION_SLOT = 'unknown/ignition/-';
const TARGET_SLOT = 'unknown/target_afr_iap/-';

describe('engine-model analyses and the knock screen', () => {
  let session;
  let page;

  before(async () => {
    session = await openReadyPage();
    page = session.page;
    await recordCalls({});
  });

  after(async () => {
    await session?.close();
  });

  // Records every engine call the page makes in window.__sent and answers
  // from `answers` where it names the operation (a value, {reject: text}, or
  // {slow: ms}: the real engine's answer, that much later); anything else
  // goes to the real engine.
  async function recordCalls(answers) {
    await page.evaluate((answers) => {
      window.__real = window.__real || { call: window.call, toast: window.toast };
      window.__sent = [];
      window.__toasts = [];
      window.toast = (text) => {
        window.__toasts.push(text);
        window.__real.toast(text);
      };
      window.call = (name, args) => {
        window.__sent.push([name, JSON.parse(JSON.stringify(args || {}))]);
        const answer = answers[name];
        if (answer === undefined) return window.__real.call(name, args);
        if (answer && answer.reject) return Promise.reject(answer.reject);
        if (answer && answer.slow) {
          return new Promise((resolve) => setTimeout(resolve, answer.slow)).then(() => window.__real.call(name, args));
        }
        // A stand-in answer is remembered as the page's reply memory would.
        V1.replies[name] = answer;
        return Promise.resolve(answer);
      };
    }, answers);
  }

  const sent = (name) =>
    page.evaluate((name) => window.__sent.filter((entry) => entry[0] === name).map((entry) => entry[1]), name);
  const remembered = (name) => page.evaluate((name) => V1.replies[name], name);
  const innerText = (selector) => page.locator(selector).first().innerText();
  const allTexts = (selector) => page.locator(selector).allTextContents();

  async function tab(id) {
    await page.evaluate(() => show('analyze'));
    await page.locator(`#aTabs [data-tab="${id}"]`).click();
  }

  // Waits until `selector` shows something new after `run` clicks.
  async function press(button, out) {
    await page.evaluate((out) => {
      document.querySelector(out).innerHTML = '';
    }, out);
    await page.locator(button).click();
    await page.waitForFunction((out) => document.querySelector(out).innerHTML !== '', out);
  }

  // A screenshot without a toast left over from an earlier test.
  async function shot(name) {
    await page.evaluate(() => {
      document.querySelector('#toast').hidden = true;
    });
    await screenshot(page, name);
  }

  // Empties a number field, then types `typed` into it key by key (so that
  // an unreadable entry stays unreadable, as a rider leaves it).
  async function typeInto(selector, typed) {
    const input = page.locator(selector);
    await input.fill('');
    if (typed) await input.pressSequentially(typed);
  }

  // Presses `button` from the keyboard: the focus on it, then Enter.
  async function enter(button) {
    await page.locator(button).focus();
    await page.keyboard.press('Enter');
  }

  const focusedId = () => page.evaluate(() => document.activeElement.id);

  // Whether `note`, the answer of `button`, is shown as the page shows a
  // button's answer: the button whole in the window, and the answer whole in
  // it too, or said beside the button (pressed with the pointer, the button
  // stays under it), or the page went toward it as far as the button allows
  // (pressed from the keyboard: the button then stands at the top of the
  // window, at the scroll padding).
  const answerShown = (button, note) =>
    page.evaluate(
      ([button, note]) => {
        const foot = document.querySelector('.foot').getBoundingClientRect().height;
        const whole = (box) => box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight - foot;
        const pressed = document.querySelector(button);
        const place = pressed.getBoundingClientRect();
        const top = parseFloat(getComputedStyle(document.documentElement).scrollPaddingTop);
        const said = [...document.querySelectorAll('.said')].find((line) => line.dataset.saidFor === button) ?? null;
        const words = document.querySelector(note).textContent.trim();
        return (
          whole(place) &&
          (whole(document.querySelector(note).getBoundingClientRect()) ||
            (said !== null && said.textContent === words && whole(said.getBoundingClientRect())) ||
            Math.abs(place.top - top) < 1)
        );
      },
      [button, note],
    );

  // Whether the timing grid's cell (r, c) shows inside its scrolled box,
  // clear of the sticky column and row heads, and in the window above the
  // footer.
  const cellShows = (r, c) =>
    page.evaluate(([r, c]) => {
      const box = document.querySelector('#m4IgnGrid');
      const cell = box.querySelector(`td[data-r="${r}"][data-c="${c}"]`);
      const outer = box.getBoundingClientRect();
      const inner = cell.getBoundingClientRect();
      const head = box.querySelector('thead').getBoundingClientRect().height;
      const side = box.querySelector('th.rh').getBoundingClientRect().width;
      const foot = document.querySelector('.foot').getBoundingClientRect().height;
      return (
        inner.top >= outer.top + head - 1 &&
        inner.bottom <= outer.top + box.clientHeight + 1 &&
        inner.left >= outer.left + side - 1 &&
        inner.right <= outer.left + box.clientWidth + 1 &&
        inner.top >= 0 &&
        inner.bottom <= window.innerHeight - foot
      );
    }, [r, c]);

  async function engine(name, args) {
    return page.evaluate(([name, args]) => window.__real.call(name, args), [name, args]);
  }

  test('the bike picker is filled once at start, naming the matched preset', async () => {
    await page.waitForFunction(() => document.querySelectorAll('#m4SparkPreset option').length > 1);
    const presets = await engine('spark.presets', {});
    const first = await innerText('#m4SparkPreset option');
    const matched = presets.presets.find((preset) => preset.id === presets.matched);
    assert.equal(first, `Match my bike (${matched ? matched.name : presets.matched ?? 'no match'})`);
    assert.deepEqual(
      (await allTexts('#m4SparkPreset option')).slice(1),
      presets.presets.map((preset) => preset.name),
    );

    await recordCalls({ 'spark.presets': { presets: [{ id: 'p1', name: 'One' }], matched: null, selected: 'p1' } });
    await page.evaluate(() => loadSparkPresets());
    assert.deepEqual(await allTexts('#m4SparkPreset option'), ['Match my bike (no match)', 'One']);
    assert.equal(await page.locator('#m4SparkPreset').inputValue(), 'p1');

    // A failed list leaves the picker as it was.
    await recordCalls({ 'spark.presets': { reject: 'no presets' } });
    await page.evaluate(() => loadSparkPresets());
    assert.deepEqual(await allTexts('#m4SparkPreset option'), ['Match my bike (no match)', 'One']);

    await recordCalls({});
    await page.evaluate(async () => {
      await loadSparkPresets();
      document.querySelector('#m4SparkPreset').value = 'auto';
    });
  });

  test('Spark model: sends the safety as a number and draws the rpm x tps grid', async () => {
    await tab('m4spark');
    await recordCalls({});
    await press('#m4SparkRun', '#m4SparkOut');
    await page.locator('#m4SparkGrid table').waitFor();
    assert.deepEqual(await sent('spark.select'), [{ preset: 'auto', fuel: '', safety: 2 }]);
    const table = await remembered('spark.table');
    const chosen = await remembered('spark.select');
    assert.ok((await innerText('#m4SparkOut p.muted')).startsWith(`${chosen.name} · bore `));
    assert.deepEqual(await allTexts('#m4SparkGrid tbody th'), table.rpm.map(String));
    assert.deepEqual((await allTexts('#m4SparkGrid thead th')).slice(1), table.tps.map(String));
    const cell = page.locator('#m4SparkGrid td[data-r="0"][data-c="0"]');
    const first = table.grid[0][0];
    assert.equal(await cell.textContent(), first.rec.toFixed(1));
    assert.equal(await cell.getAttribute('title'), `MBT ${first.mbt}°, knock limit ${first.klsa}°`);
    await shot('page-analyze-spark');

    await recordCalls({ 'spark.select': { reject: 'Unknown preset' } });
    await press('#m4SparkRun', '#m4SparkOut');
    assert.equal(await innerText('#m4SparkOut .note.bad'), 'Unknown preset');

    // An emptied or unreadable safety retard is refused beside the field,
    // which takes the focus.
    for (const [typed, sentence] of [
      ['', 'Safety retard (°): enter a number (0 to 10)'],
      ['1e', 'Safety retard (°): “1e” is not a number (0 to 10)'],
    ]) {
      await typeInto('#m4SparkSafety', typed);
      await recordCalls({});
      await enter('#m4SparkRun');
      assert.equal(await innerText('#m4SparkSafetyErr'), sentence, typed);
      assert.equal(await focusedId(), 'm4SparkSafety', typed);
      assert.equal(await innerText('#m4SparkErr'), '', typed);
      assert.deepEqual(await sent('spark.select'), [], typed);
    }
    await page.locator('#m4SparkSafety').fill('2');
    await press('#m4SparkRun', '#m4SparkOut');
    assert.equal(await innerText('#m4SparkErr'), '');
    assert.equal(await page.locator('#m4SparkSafetyErr').textContent(), '');
    await recordCalls({});
  });

  test('Gears & torque: no log, then a log without a speed channel', async () => {
    await tab('m4gear');
    await press('#m4GearRun', '#m4GearOut');
    assert.equal(await innerText('#m4GearOut'), 'Import a log first.');

    await engine('log.import', { name: 'ride.csv', text: rideCsv() });
    await page.evaluate(() => refresh());
    await recordCalls({});
    await press('#m4GearRun', '#m4GearOut');
    const gears = await remembered('gears.estimate');
    assert.match(gears.logs[0].error, /speed/);
    assert.equal(await innerText('#m4GearOut .note.warn'), `ride.csv: ${gears.logs[0].error}`);
    assert.deepEqual(await sent('torque.curves'), [{}]);
  });

  test('Gears & torque: each log its card, its torque from the same place, errors alone', async () => {
    const gear = (log) => ({
      log,
      result: {
        source: 'speed',
        assigned_rows: 1200,
        usable_rows: 1500,
        notes: ['n1', 'n2'],
        gears: [{ gear: 1, ratio: 80.5, rel_to_first: 1, samples: 1200 }],
      },
    });
    const curves = (pulls, gearNo) => ({
      result: {
        pulls: Array.from({ length: pulls }, () => ({})),
        notes: ['tn'],
        curves: [{ gear: gearNo, points: [{ rpm: 6000, tau_rel: 97.6, ci95: 3.2, pulls }, { rpm: 7000, tau_rel: 100, ci95: null, pulls }] }],
      },
    });
    await recordCalls({
      'gears.estimate': { logs: [gear('a.csv'), { log: 'bad.csv', error: 'No <speed>' }, gear('c.csv')] },
      'torque.curves': { logs: [curves(1, 2), curves(5, 9), curves(2, 3)] },
    });
    await press('#m4GearRun', '#m4GearOut');
    const looks = await page.locator('#m4GearOut > *').evaluateAll((parts) => parts.map((part) => part.className));
    assert.deepEqual(looks, ['card', 'note warn', 'card']);
    assert.equal(await innerText('#m4GearOut > .note.warn'), 'bad.csv: No <speed>');
    const cards = page.locator('#m4GearOut > .card');
    assert.equal(await cards.nth(0).locator('h2').textContent(), 'a.csv');
    assert.deepEqual(await cards.nth(0).locator('p').allTextContents(), [
      'speed · 1,200 of 1,500 moving rows assigned. n1 n2',
      '1 full-throttle pull. tn',
      'Gear 2 relative torque by rpm: 6000: 98±3 (1) · 7000: 100 (1)',
    ]);
    assert.deepEqual((await cards.nth(1).locator('p').allTextContents()).slice(1, 3), [
      '2 full-throttle pulls. tn',
      'Gear 3 relative torque by rpm: 6000: 98±3 (2) · 7000: 100 (2)',
    ]);
    assert.deepEqual(await cards.nth(0).locator('tbody td').allTextContents(), ['1', '80.5', '1', '1,200']);
    await shot('page-analyze-gears');
    await recordCalls({});
  });

  test('Ignition timing with no table sends observed only and shows the note', async () => {
    await tab('m4ign');
    assert.equal(await page.locator('#m4IgnSlot').inputValue(), '');
    await press('#m4IgnRun', '#m4IgnOut');
    assert.deepEqual(await sent('ignition.advance'), [{ observed: true }]);
    const reply = await remembered('ignition.advance');
    assert.equal(await innerText('#m4IgnOut .note.warn'), reply.note);
  });

  test('a change of the bike or fuel picker is selected in the engine at once, and Ignition timing uses it', async () => {
    await tab('m4spark');
    const { presets, matched } = await engine('spark.presets', {});
    const other = presets.find((preset) => preset.id !== matched);
    await recordCalls({});
    await page.locator('#m4SparkPreset').selectOption(other.id);
    await page.locator('#m4SparkFuel').selectOption('e85');
    await page.waitForFunction(() => window.__sent.filter((e) => e[0] === 'spark.select').length === 2);
    assert.deepEqual(await sent('spark.select'), [{ preset: other.id }, { fuel: 'e85' }]);
    assert.equal((await engine('spark.presets', {})).selected, other.id);

    // No "Show model" pressed: the run still uses what the picker shows.
    await tab('m4ign');
    await press('#m4IgnRun', '#m4IgnOut');
    assert.equal((await remembered('ignition.advance')).result.preset, `${other.name} (${other.id})`);
    assert.ok((await innerText('#m4IgnOut p.muted')).includes(`Spark preset: ${other.name} (${other.id})`));

    await tab('m4spark');
    await page.locator('#m4SparkPreset').selectOption('auto');
    await page.locator('#m4SparkFuel').selectOption('');
    await page.waitForFunction(() => window.__sent.filter((e) => e[0] === 'spark.select').length === 4);
    assert.deepEqual((await sent('spark.select')).slice(2), [{ preset: 'auto' }, { fuel: '' }]);
    assert.equal((await engine('spark.presets', {})).selected, null);
    await tab('m4ign');
  });

  test('Re-pin base map: a toast only, asking for the table first', async () => {
    await recordCalls({});
    await page.locator('#m4IgnPin').click();
    assert.deepEqual(await page.evaluate(() => window.__toasts), ['Paste the ignition table first']);
    assert.deepEqual(await sent('ignition.reset_base'), []);
  });

  test('Ignition timing on a pasted table follows the engine reply', async () => {
    // A second ride, with throttle and logged knock, gives the engine retards to propose.
    await engine('log.import', { name: 'throttle.csv', text: throttleRideCsv() });
    await engine('table.paste', { table_id: 'ignition', instance: null, text: IGNITION_TABLE });
    await page.evaluate(() => refresh());
    await page.locator('#m4IgnSlot').selectOption(IGNITION_SLOT);
    await recordCalls({});
    await press('#m4IgnRun', '#m4IgnOut');
    await page.locator('#m4IgnGrid table').waitFor();
    assert.deepEqual(await sent('ignition.advance'), [{ slot: IGNITION_SLOT, same_tune: false }]);
    const reply = await remembered('ignition.advance');
    const result = reply.result;
    const policy = reply.advance_policy;
    assert.ok(policy, 'the engine answers an advance policy');
    assert.equal(
      await innerText('#m4IgnOut > .note'),
      policy.allowed
        ? 'Spark Trellan result current for your Garage bike. Small advances are allowed up to each cell\'s Spark ' +
            'ceiling, +0.5° per pass and +2° total.'
        : `Retard only: ${policy.reason}. No advance cells are proposed; retards still are.`,
    );
    // A policy is information or a warning, never the refused look.
    assert.equal(
      await page.locator('#m4IgnOut > .note').getAttribute('class'),
      policy.allowed ? 'note ok' : 'note warn',
    );
    const counts = (key) => result.counts[key] || 0;
    const chips = await allTexts('#m4IgnOut .stats .stat');
    assert.deepEqual(chips.slice(0, 4), ['advance', 'retard', 'blocked', 'hold'].map((a) => `${a} ${counts(a)}`));
    const changes = result.decisions.filter((d) => d.action === 'advance' || d.action === 'retard');
    assert.ok(counts('retard') > 0, 'the logged knock is held back');
    const lines = await allTexts('#m4IgnOut .card li');
    assert.deepEqual(
      lines,
      changes.map(
        (d) =>
          `Logged knock ${d.rpm} rpm / ${d.tps}%: ${d.current.toFixed(1)} → ${d.proposed.toFixed(1)}. ${d.reason}`,
      ),
    );
    assert.equal(
      await innerText('#m4IgnOut p.muted'),
      `Knock basis: ${result.knock_source} · Spark preset: ${result.preset} · axes: ${reply.axes_source}`,
    );
    // The grid opens on its first change, and says what its colours mean.
    const first = changes[0];
    assert.ok(await cellShows(first.row, first.col), `${first.rpm} rpm / ${first.tps}% in view`);
    assert.deepEqual(
      await page.locator('#m4IgnOut .legend .key').evaluateAll((keys) =>
        keys.map((key) => [key.textContent, key.querySelector('i').style.background]),
      ),
      [
        ['Advance', 'rgba(255, 90, 10, 0.75)'],
        ['Retard', 'rgba(30, 155, 255, 0.75)'],
        ['Held', 'rgba(120, 200, 120, 0.18)'],
        ['Blocked', 'rgba(200, 200, 200, 0.25)'],
      ],
    );
    await shot('page-analyze-timing');
    await page.setViewportSize({ width: 1100, height: 700 });
    await press('#m4IgnRun', '#m4IgnOut');
    await page.locator('#m4IgnGrid table').waitFor();
    assert.ok(await cellShows(first.row, first.col), 'in view at 1100 x 700');
    await shot('page-analyze-timing-1100');
    await page.setViewportSize({ width: 1440, height: 900 });
    await recordCalls({});
    await press('#m4IgnRun', '#m4IgnOut');
    const count = (await remembered('ignition.advance')).approval.changes.length;
    assert.equal(count, changes.length);
    const review = page.locator('#m4IgnOut [data-open-set]');
    assert.equal(await review.textContent(), `Review ${count} suggested cell${count === 1 ? '' : 's'}`);
    await review.click();
    await page.waitForFunction(() => document.querySelector('section.pane.on').dataset.view === 'review');
    // Review opens on this set's table and kind; the two earlier runs of the
    // same table follow it, muted.
    await page.waitForFunction(
      (count) => document.querySelectorAll('#rvList tr[data-row]').length === 3 * count,
      count,
    );
    assert.equal(await page.locator('#rvTable').inputValue(), IGNITION_SLOT);
    assert.equal(await page.locator('#rvKind').inputValue(), 'Ignition timing');
    const listed = await page.evaluate(() =>
      [...document.querySelectorAll('#rvList tr[data-row]')].map((tr) => [tr.cells[1].textContent, tr.className]),
    );
    const label = await page.evaluate((slot) => slotKeyLabel(slot), IGNITION_SLOT);
    assert.ok(listed.every(([table]) => table === label));
    assert.deepEqual(
      listed.map(([, cls]) => cls),
      [...Array(count).fill('click'), ...Array(2 * count).fill('click older')],
    );

    await tab('m4ign');
    await recordCalls({});
    await page.locator('#m4IgnPin').click();
    await page.waitForFunction(() => window.__toasts.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__toasts), [
      'Base map re-pinned to the current table: the +2° total cap now counts from here',
    ]);
    assert.deepEqual(await sent('ignition.reset_base'), [{ slot: IGNITION_SLOT }]);
  });

  test('Ignition timing stand-in cases: hold colour, re-run button, source chips, same-tune flag', async () => {
    const decision = (over) => ({
      row: 0,
      col: 0,
      rpm: 4000,
      tps: 20,
      action: 'hold',
      source: 'spark_model',
      current: 30,
      proposed: 30,
      reason: 'no margin',
      blocked_by: [],
      spark: { rec: 31.25, mbt: 33, klsa: 32 },
      ...over,
    });
    const reply = (over) => ({
      result: {
        decisions: [
          decision({}),
          decision({ col: 1, tps: 40, action: 'advance', proposed: 30.5, source: 'logged_knock', blocked_by: ['a', 'b'] }),
        ],
        counts: { hold: 1, advance: 1, 'advance:logged_knock': 1 },
        knock_source: 'logged_knock',
        preset: 'P',
      },
      advance_policy: null,
      observed: false,
      note: null,
      sample_only: true,
      warning: 'Log from <another> tune.',
      tune_match: { mismatch: true, log_tune: 'other' },
      axes_source: 'paste',
      approval: { id: 'set-1', changes: [{ row: 0, col: 1 }] },
      ...over,
    });
    const leftOut = 'Left out old.csv: its knock is already acted on in this table; ride and log again to check it';
    await tab('m4ign');
    await recordCalls({ 'ignition.advance': reply({ notes: [leftOut] }) });
    await press('#m4IgnRun', '#m4IgnOut');
    const hold = page.locator('#m4IgnGrid td[data-r="0"][data-c="0"]');
    assert.equal(await hold.textContent(), '30.0');
    assert.equal(await hold.evaluate((td) => td.style.background), 'rgba(120, 200, 120, 0.18)');
    const advance = page.locator('#m4IgnGrid td[data-r="0"][data-c="1"]');
    assert.equal(await advance.textContent(), '+0.5');
    assert.equal(
      await advance.getAttribute('title'),
      'Logged knock: no margin | blocked: a; b | Spark rec 31.3°, MBT 33.0°, knock limit 32.0°',
    );
    assert.deepEqual(await allTexts('#m4IgnOut .note.warn'), [
      'Sample result, not changes for this map. Log from <another> tune.',
      leftOut,
    ]);
    assert.equal(await page.locator('#m4IgnOut .note.bad').count(), 0);
    assert.equal(await page.locator('#m4IgnOut [data-rerun]').count(), 0);
    assert.deepEqual(await allTexts('#m4IgnOut .stats .stat'), [
      'advance 1',
      'retard 0',
      'blocked 0',
      'hold 1',
      'Logged knock 1↑ 0↓',
    ]);
    assert.deepEqual(await allTexts('#m4IgnOut .card li'), ['Logged knock 4000 rpm / 40%: 30.0 → 30.5. no margin']);
    assert.equal(await innerText('#m4IgnOut [data-open-set]'), 'Review 1 suggested cell');
    await page.locator('#m4IgnOut [data-open-set]').click();
    await page.waitForFunction(() => document.querySelector('section.pane.on').dataset.view === 'review');
    await tab('m4ign');

    // The re-run sends same_tune once; a failed re-run leaves the next press without it.
    await page.locator('#m4IgnSlot').selectOption(IGNITION_SLOT);
    await recordCalls({ 'ignition.advance': reply({ tune_match: { mismatch: true, log_tune: 'T2' } }) });
    await press('#m4IgnRun', '#m4IgnOut');
    await page.locator('#m4IgnOut [data-rerun]').click();
    await page.waitForFunction(() => window.__sent.filter((e) => e[0] === 'ignition.advance').length === 2);
    await press('#m4IgnRun', '#m4IgnOut');
    assert.deepEqual((await sent('ignition.advance')).map((args) => args.same_tune), [false, true, false]);
    await recordCalls({ 'ignition.advance': { reject: 'engine busy' } });
    await page.evaluate(() => document.querySelector('#m4IgnOut [data-rerun]').click());
    await page.waitForFunction(() => document.querySelector('#m4IgnOut .note.bad')?.textContent === 'engine busy');
    await press('#m4IgnRun', '#m4IgnOut');
    const flags = await sent('ignition.advance');
    assert.deepEqual(flags.map((args) => args.same_tune), [true, false]);
    await recordCalls({});
  });

  test('Ignition timing: a 35 x 30 grid opens on its one change far down; a policy is a warning; no doubled label', async () => {
    const rpm = Array.from({ length: 35 }, (_, r) => 800 + 400 * r);
    const tps = Array.from({ length: 30 }, (_, c) => c * 3 + 1);
    const decisions = [];
    for (let row = 0; row < 35; row += 1) {
      for (let col = 0; col < 30; col += 1) {
        const change = row === 33 && col === 28;
        decisions.push({
          row,
          col,
          rpm: rpm[row],
          tps: tps[col],
          action: change ? 'retard' : row < 2 ? 'hold' : 'no_data',
          source: 'spark_model',
          current: 30,
          proposed: change ? 29.5 : 30,
          reason: change ? 'knock limit below map' : 'Spark model: idle / off-idle stability region at 800 rpm',
          blocked_by: [],
          spark: null,
        });
      }
    }
    await tab('m4ign');
    await recordCalls({
      'ignition.advance': {
        result: { decisions, counts: { retard: 1, hold: 60 }, knock_source: 'none (Spark model)', preset: 'P' },
        advance_policy: { allowed: false, reason: 'No current Spark Trellan result for this bike' },
        observed: false,
        note: null,
        sample_only: false,
        warning: null,
        tune_match: null,
        axes_source: 'paste',
        approval: { id: 'ignm4-90', changes: [{ row: 33, col: 28 }] },
      },
    });
    await press('#m4IgnRun', '#m4IgnOut');
    await page.locator('#m4IgnGrid table').waitFor();
    assert.ok(await cellShows(33, 28), 'the change at 14,000 rpm / 85% is in view');
    assert.equal(await page.locator('#m4IgnGrid td[data-r="33"][data-c="28"]').textContent(), '-0.5');
    assert.equal(
      await page.locator('#m4IgnGrid td[data-r="0"][data-c="0"]').getAttribute('title'),
      'Spark model: idle / off-idle stability region at 800 rpm',
    );
    assert.equal(
      await page.locator('#m4IgnGrid td[data-r="33"][data-c="28"]').getAttribute('title'),
      'Spark model: knock limit below map',
    );
    assert.deepEqual(
      await page.locator('#m4IgnOut > .note').evaluateAll((notes) => notes.map((note) => [note.className, note.textContent])),
      [
        [
          'note warn',
          'Retard only: No current Spark Trellan result for this bike. No advance cells are proposed; retards still are.',
        ],
      ],
    );
    await recordCalls({});
  });

  test('AFR targets with no target table asks for one beside the button and sends nothing', async () => {
    await tab('m4afr');
    await recordCalls({});
    await page.locator('#m4AfrRun').click();
    assert.equal(await innerText('#m4AfrErr'), 'Paste a Target AFR table first');
    assert.deepEqual(await sent('afr_target.suggest'), []);
    assert.equal(await innerText('#m4AfrOut'), '');
  });

  test('AFR targets: the WOT choice, all 19 settings, the line and the review button', async () => {
    await engine('table.paste', { table_id: 'target_afr_iap', instance: null, text: TARGET_TABLE });
    await page.evaluate(() => refresh());
    await tab('m4afr');
    await page.locator('#m4AfrSlot').selectOption(TARGET_SLOT);
    const choices = [];
    for (const wot of ['13.0', '', '12.9']) {
      await page.locator('#m4AfrWot').fill(wot);
      await recordCalls({});
      await press('#m4AfrRun', '#m4AfrOut');
      const [args] = await sent('afr_target.suggest');
      assert.equal(args.slot, TARGET_SLOT);
      assert.equal(Object.keys(args.config).length, 19);
      choices.push(args.config.wot_choice);
    }
    assert.deepEqual(choices, [null, null, 12.9]);
    assert.equal(await innerText('#m4AfrErr'), '');
    const reply = await remembered('afr_target.suggest');
    const r = reply.result;
    // The engine counts moves in hundredths of an AFR; Review offers them at
    // the table's one decimal, where a smaller move rounds back. The line
    // says so when the two counts differ, as they do on this table.
    const count = reply.approval.changes.length;
    assert.ok(count > 0 && r.cells_changed > count, `${r.cells_changed} moves, ${count} offered`);
    assert.equal(reply.approval.decimals, 1);
    assert.equal(
      await innerText('#m4AfrOut p.muted'),
      `WOT target ${r.wot_target} (${r.wot_source}). ${r.cells_changed} cells move this pass, ` +
        `${r.cells_step_limited} limited by ±0.2. Review offers ${count} of the ${r.cells_changed}: a move under 0.1 ` +
        `(the table's last decimal) rounds back to the current value. ${r.notes.join(' ')}`.trim(),
    );
    for (const change of reply.approval.changes) {
      assert.ok(Math.abs(change.proposed - change.old) >= 0.1 - 1e-9, JSON.stringify(change));
    }
    assert.equal(await innerText('#m4AfrOut [data-open-set]'), `Review ${count} suggested cell${count === 1 ? '' : 's'}`);
    await shot('page-analyze-afr-targets');

    // An unreadable WOT target is refused; an empty one is the default.
    await typeInto('#m4AfrWot', '1e');
    await recordCalls({});
    await enter('#m4AfrRun');
    assert.equal(await innerText('#m4AfrWotErr'), 'WOT target: “1e” is not a number (12.8 to 13.2)');
    assert.equal(await focusedId(), 'm4AfrWot');
    assert.deepEqual(await sent('afr_target.suggest'), []);
    await page.locator('#m4AfrWot').fill('13.0');

    await page.locator('#m4AfrOut [data-open-set]').click();
    await page.waitForFunction(() => document.querySelector('section.pane.on').dataset.view === 'review');
    // Review fills its pickers after the pane shows.
    await waitInPage(
      page,
      (slot) => document.getElementById('rvTable').value === slot,
      TARGET_SLOT,
      async () => `Review's table picker on ${TARGET_SLOT}; it shows ${await page.locator('#rvTable').inputValue()}`,
    );
    assert.equal(await page.locator('#rvTable').inputValue(), TARGET_SLOT);
    assert.equal(await page.locator('#rvKind').inputValue(), 'Target AFR');
  });

  test('Knock edge cases: headers, XML, nudges, threshold fields, no file', async () => {
    await page.evaluate(() => show('knock'));
    await screenDrawn(page, 'knock');
    const choose = async (name, text) => {
      await page.evaluate(() => {
        document.querySelector('#knockCols').innerHTML = '';
      });
      await page.locator('#knockFile').setInputFiles({ name, mimeType: 'text/plain', buffer: Buffer.from(text) });
      await page.waitForFunction(() => document.querySelector('#knockCols').innerHTML !== '');
      assert.equal(await innerText('#knockFileLine'), `${name} · 0 KB`);
    };
    const roles = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('#knockCols tbody tr')].map((tr) => [
          tr.cells[0].textContent,
          tr.querySelector('select') ? tr.querySelector('select').value : tr.cells[1].textContent,
        ]),
      );
    const fields = () =>
      page.evaluate(() => ['#knockTime', '#knockRpm', '#knockLevel'].map((id) => document.querySelector(id).value));

    // Nothing chosen yet: nothing is sent.
    await recordCalls({});
    await page.locator('#knockImport').click();
    assert.equal(await innerText('#knockMsg .note.warn'), 'Choose the knock sensor log file first.');
    assert.deepEqual(await sent('knock.import'), []);

    const cases = [
      [
        'Time;Engine RPM;Cyl1 Knock;GPS Lat\n1;2;3;4\n',
        [['Time', 'time'], ['Engine RPM', 'rpm'], ['Cyl1 Knock', 'cyl'], ['GPS Lat', 'Refused · location']],
        ['Time', 'Engine RPM', ''],
      ],
      ['Log Time\tRPM, smoothed\tKnock Level\r\n', [['Log Time', 'time'], ['RPM, smoothed', 'rpm'], ['Knock Level', 'level']], ['Log Time', 'RPM, smoothed', 'Knock Level']],
      // Location names are found by whole words: these two are not locations.
      [
        'Throttle Plate,Knock Retard Calculated,Count\n',
        [['Throttle Plate', ''], ['Knock Retard Calculated', 'retard'], ['Count', 'count']],
        ['', '', ''],
      ],
      [
        'Latency,Lng,Engine Position,Cyl2 Knock\n',
        [['Latency', ''], ['Lng', 'Refused · location'], ['Engine Position', 'Refused · location'], ['Cyl2 Knock', 'cyl']],
        ['', '', ''],
      ],
    ];
    for (const [header, expected, filled] of cases) {
      await choose('k.csv', header);
      assert.deepEqual(await roles(), expected, header);
      assert.deepEqual(await fields(), filled, header);
    }
    await choose('k.csv', cases[2][0]);
    assert.equal(await page.locator('#knockCols tr[data-col="Throttle Plate"] select').count(), 1);
    assert.equal(await page.locator('#knockRetard').inputValue(), 'Knock Retard Calculated');
    await choose('k.csv', cases[0][0]);
    await page.locator('#knockCols tr[data-col="Cyl1 Knock"] select').selectOption('level');
    assert.deepEqual(await fields(), ['Time', 'Engine RPM', 'Cyl1 Knock']);

    await choose('k.xml', '\n  <?xml version="1.0"?><log/>');
    assert.equal(await innerText('#knockCols'), 'XML log: type the column names below.');
    assert.deepEqual(await fields(), ['Time', 'Engine RPM', 'Cyl1 Knock']);

    // An emptied or unreadable number is refused beside its field, which
    // takes the focus, and nothing is sent; an empty level threshold means
    // none.
    const refusals = [
      ['auto', '#knockRetardThr', '', 'Retard threshold (°): enter a number (0 to 60)'],
      ['auto', '#knockRetardThr', '1e', 'Retard threshold (°): “1e” is not a number (0 to 60)'],
      ['auto', '#knockLevelThr', '1e', 'Level threshold: “1e” is not a number (0 to 100000)'],
      ['manual', '#knockOffset', '', 'Manual offset (s): enter a number (-86400 to 86400)'],
      ['manual', '#knockOffset', '1e', 'Manual offset (s): “1e” is not a number (-86400 to 86400)'],
      // Three decimals read as much as a thousands group: asked about.
      ['manual', '#knockOffset', '-1.234', 'Manual offset (s): “-1.234”: did you mean -1234 or -1.234?'],
    ];
    for (const [mode, field, typed, sentence] of refusals) {
      await page.locator('#knockAlignMode').selectOption(mode);
      const kept = await page.locator(field).inputValue();
      await typeInto(field, typed);
      await recordCalls({});
      await enter('#knockImport');
      assert.equal(await innerText(`${field}Err`), sentence, `${field} ${typed}`);
      assert.equal(`#${await focusedId()}`, field, `${field} ${typed}`);
      assert.equal(await innerText('#knockErr'), '', `${field} ${typed}`);
      assert.deepEqual(await sent('knock.import'), [], `${field} ${typed}`);
      await page.locator(field).fill(kept);
    }
    // The offset is not read for an automatic alignment.
    await page.locator('#knockAlignMode').selectOption('auto');
    await page.locator('#knockOffset').fill('');
    await recordCalls({ 'knock.import': { reject: 'Import the WRT log first, then the knock sensor log' } });
    await page.locator('#knockImport').click();
    await page.locator('#knockMsg .note.bad').waitFor();
    assert.equal(await innerText('#knockErr'), '');
    assert.equal((await sent('knock.import'))[0].align.manual_offset_s, null);

    // A manual import at -1.2345 s, then +0.05 s; the thresholds as sent.
    const imported = (offset, correlation) => ({
      ok: true,
      log_index: 0,
      name: 'k.xml',
      samples: 12345,
      cylinders: 1,
      knock_samples: 0,
      alignment: correlation === undefined ? { offset_s: offset, method: 'manual' } : { offset_s: offset, method: 'xcorr', correlation },
      covered_rows: 1000,
      wrt_rows: 2300,
      knock_rows: 0,
    });
    // The status of the WRT log that the import `k` is attached to.
    const attachedTo = (k) => ({
      logs: [
        {
          log: 'ride.csv',
          active: 'external_knock',
          external: { name: k.name, alignment: k.alignment, covered_rows: k.covered_rows, knock_rows: k.knock_rows },
        },
      ],
    });
    await recordCalls({ 'knock.import': imported(-1.2345), 'knock.status': attachedTo(imported(-1.2345)) });
    await page.locator('#knockAlignMode').selectOption('manual');
    await page.locator('#knockOffset').fill('-1.2345');
    await page.locator('#knockLevelThr').fill('');
    await page.locator('#knockImport').click();
    await page.locator('#knockMsg .note.ok').waitFor();
    let [args] = await sent('knock.import');
    assert.equal(args.align.manual_offset_s, -1.2345);
    assert.equal(args.mapping.retard_threshold, 0.5);
    assert.equal(args.mapping.level_threshold, null);
    assert.equal(args.log_index, 0);
    assert.equal(
      await innerText('#knockMsg'),
      'k.xml: 12,345 samples, 1 cylinder column(s), 0 knock sample(s). Aligned manually at -1.23 s. Covers 1,000 of ' +
        '2,300 WRT rows; 0 with knock. Ignition timing now uses this sensor where it has data.',
    );
    assert.deepEqual(await allTexts('#knockSteps .step-text'), [
      'k.xml · 12,345 samples',
      '1 knock column(s)',
      '-1.23 s offset · manual',
      '0 knock row(s) in the WRT log',
    ]);
    assert.deepEqual(await allTexts('#knockAlign .pill'), ['Offset -1.23 s', 'Aligned by hand', '1,000 of 2,300 WRT rows covered']);
    assert.equal(await page.locator('#knockWeak').isHidden(), true);

    // A nudge reads the form as an import does: an emptied threshold is
    // refused beside its field, which takes the focus.
    await page.locator('#knockRetardThr').fill('');
    await recordCalls({ 'knock.import': imported(-1.184), 'knock.status': attachedTo(imported(-1.184)) });
    await enter('#knockPlus');
    assert.equal(await innerText('#knockRetardThrErr'), 'Retard threshold (°): enter a number (0 to 60)');
    assert.equal(await focusedId(), 'knockRetardThr');
    assert.equal(await innerText('#knockAlignErr'), '');
    assert.deepEqual(await sent('knock.import'), []);

    await page.locator('#knockLevelThr').fill('2.5');
    await page.locator('#knockRetardThr').fill('0.5');
    await page.locator('#knockPlus').click();
    await page.waitForFunction(() => window.__sent.filter((e) => e[0] === 'knock.import').length === 1);
    args = (await sent('knock.import'))[0];
    assert.equal(await page.locator('#knockOffset').inputValue(), '-1.18');
    assert.equal(args.align.manual_offset_s, -1.18);
    assert.equal(args.mapping.level_threshold, 2.5);
    assert.equal(args.mapping.retard_threshold, 0.5);
    assert.equal(await innerText('#knockAlignErr'), '');
    assert.equal(await page.locator('#knockRetardThrErr').textContent(), '');

    // Automatic imports: the weak-match note shows only below 0.80.
    for (const [correlation, weak] of [
      [0.93, false],
      [0.75, true],
    ]) {
      await recordCalls({ 'knock.import': imported(0, correlation), 'knock.status': attachedTo(imported(0, correlation)) });
      await page.locator('#knockAuto').click();
      await page.waitForFunction(
        (match) => document.querySelector('#knockSteps').textContent.includes(match),
        `match ${correlation}`,
      );
      assert.equal((await sent('knock.import'))[0].align.manual_offset_s, null);
      assert.equal((await allTexts('#knockSteps .step-text'))[2], `+0.00 s offset · match ${correlation}`);
      assert.ok((await innerText('#knockMsg')).includes(` Aligned on RPM at +0.00 s (correlation ${correlation}). `));
      assert.equal(await page.locator('#knockWeak').isVisible(), weak, String(correlation));
    }

    // Without an attached log the remembered reply is ignored; the state card
    // and the current state follow the picked log's knock source.
    const unattached = [
      [
        { logs: [{ log: 'ride.csv', external: null, active: 'logged_knock' }] },
        'Logged knock channel in the WRT log. It overrides the Spark estimate where it has data.',
        'logged',
      ],
      [{ logs: [{ log: 'ride.csv', external: null, active: 'spark_model' }] }, '', 'none'],
      [{ reject: 'status failed' }, '', 'none'],
    ];
    for (const [status, card, now] of unattached) {
      await recordCalls({ 'knock.status': status });
      await page.evaluate(() => renderKnock());
      assert.equal(await innerText('#knockState'), card);
      assert.equal((await allTexts('#knockSteps .step-text'))[0], 'Add-on knock log, CSV or XML');
      assert.equal(await page.locator('#knockStates .note.now').getAttribute('data-state'), now);
      assert.equal(await page.locator('#knockWeak').isHidden(), true);
    }
    await recordCalls({});
  });

  test('a real knock import: message, steps, pills, the overrides card and its removal', async () => {
    await page.evaluate(() => show('knock'));
    await screenDrawn(page, 'knock');
    await page.locator('#knockLog').selectOption('0');
    await page.locator('#knockFile').setInputFiles({
      name: 'knock.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(knockCsv()),
    });
    await page.waitForFunction(() => document.querySelector('#knockLevel').value === 'Knock Level');
    await page.locator('#knockAlignMode').selectOption('auto');
    await page.locator('#knockLevelThr').fill('');
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.locator('#knockImport').click();
    await page.locator('#knockMsg .note.bad').waitFor();
    assert.equal(await innerText('#knockMsg'), 'Knock level columns need a level threshold (sensor units)');
    assert.ok(await answerShown('#knockImport', '#knockMsg'), 'the refusal is brought toward the view, the button kept in it');

    // The ride is too short to line up on RPM (5 s of overlap at the least).
    await page.locator('#knockLevelThr').fill('2');
    await page.locator('#knockImport').click();
    await page.waitForFunction(() => /overlap/.test(document.querySelector('#knockMsg').textContent));
    assert.equal(
      await innerText('#knockMsg .note.bad'),
      "Logs don't overlap in time at any offset within the search window",
    );

    // The next answer replaces it, a refused offset too: the refusal stands
    // beside its field, and nothing of the earlier answer stays.
    await page.locator('#knockAlignMode').selectOption('manual');
    await typeInto('#knockOffset', '1e');
    await enter('#knockImport');
    assert.match(await innerText('#knockOffsetErr'), /^Manual offset \(s\): “1e” is not a number/);
    assert.equal(await focusedId(), 'knockOffset');
    assert.equal(await page.locator('#knockMsg').textContent(), '');

    // While the import runs (here held back by a slow stand-in) the buttons
    // are off and the message area, brought toward the view as far as the
    // button stays in it, says what is happening.
    await page.locator('#knockAlignMode').selectOption('manual');
    await page.locator('#knockOffset').fill(String(-KNOCK_SHIFT_S));
    await page.evaluate(() => window.scrollTo(0, 0));
    await recordCalls({ 'knock.import': { slow: 1500 } });
    await page.locator('#knockImport').click();
    await page.waitForFunction(() => window.__sent.some((e) => e[0] === 'knock.import'));
    const buttons = ['#knockImport', '#knockClear', '#knockMinus', '#knockPlus', '#knockAuto'];
    // Off: disabled, or busy with the import it started.
    const disabled = () =>
      page.evaluate(
        (ids) => ids.map((id) => document.querySelector(id).disabled || document.querySelector(id).getAttribute('aria-disabled') === 'true'),
        buttons,
      );
    assert.deepEqual(await disabled(), [true, true, true, true, true]);
    assert.equal(await innerText('#knockMsg .note.info'), 'Lining up knock.csv with ride.csv…');
    assert.ok(await answerShown('#knockImport', '#knockMsg'), 'the running message is brought toward the view');
    await page.locator('#knockMsg .note.ok').waitFor();
    assert.deepEqual(await disabled(), [false, false, false, false, false]);
    assert.ok(await answerShown('#knockImport', '#knockMsg'), 'the answer is brought toward the view');
    await recordCalls({});

    const k = await remembered('knock.import');
    assert.equal(k.alignment.method, 'manual');
    assert.ok(k.knock_rows > 0);
    const offset = (-KNOCK_SHIFT_S).toFixed(2);
    assert.equal(
      await innerText('#knockMsg'),
      `knock.csv: ${k.samples.toLocaleString('en-US')} samples, ${k.cylinders} cylinder column(s), ` +
        `${k.knock_samples} knock sample(s). Aligned manually at ${offset} s. ` +
        `Covers ${k.covered_rows.toLocaleString('en-US')} of ${k.wrt_rows.toLocaleString('en-US')} WRT rows; ` +
        `${k.knock_rows} with knock. Ignition timing now uses this sensor where it has data.`,
    );
    assert.equal(await page.locator('#knockSteps .step.done').count(), 4);
    assert.deepEqual(await allTexts('#knockSteps .step-text'), [
      `knock.csv · ${k.samples.toLocaleString('en-US')} samples`,
      `${k.cylinders} knock column(s)`,
      `${offset} s offset · manual`,
      `${k.knock_rows} knock row(s) in the WRT log`,
    ]);
    assert.deepEqual(await allTexts('#knockAlign .pill'), [
      `Offset ${offset} s`,
      'Aligned by hand',
      `${k.covered_rows.toLocaleString('en-US')} of ${k.wrt_rows.toLocaleString('en-US')} WRT rows covered`,
    ]);
    assert.equal(await page.locator('#knockWeak').isHidden(), true);
    assert.match(
      await innerText('#knockState'),
      new RegExp(`^Knock sensor overrides Spark estimate\\n+Knock was logged in ${k.knock_rows} WRT row\\(s\\)\\.`),
    );
    // A state, drawn as a warning: nothing of it in the refused look.
    assert.equal(await page.locator('#knockState .note.bad, #knockState .tag.knock').count(), 0);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('#knockStates .note.now')].map((n) => [n.dataset.state, n.className])),
      [['over', 'note warn now']],
    );
    assert.match(await innerText('#knockStates .note.now'), /Now$/);
    // The badge stays inside its card at both window sizes.
    const tagInside = () =>
      page.evaluate(() => {
        const card = document.querySelector('#knockState .card').getBoundingClientRect();
        const tag = document.querySelector('#knockState .tag').getBoundingClientRect();
        return tag.left >= card.left && tag.right <= card.right && tag.top >= card.top && tag.bottom <= card.bottom;
      });
    assert.ok(await tagInside());
    await shot('page-knock');
    await page.setViewportSize({ width: 1100, height: 700 });
    assert.ok(await tagInside(), 'at 1100 x 700');
    await page.evaluate(() => document.querySelector('#knockMsg').scrollIntoView({ block: 'center' }));
    await shot('page-knock-1100');
    await page.locator('#knockState .card').scrollIntoViewIfNeeded();
    await shot('page-knock-1100-state');
    await page.setViewportSize({ width: 1440, height: 900 });

    // The advisory link opens Ignition timing, whichever tab was open last.
    await tab('m4gear');
    await page.evaluate(() => show('knock'));
    await screenDrawn(page, 'knock');
    await page.locator('#knockState [data-go-analyze]').click();
    assert.equal(await page.evaluate(() => document.querySelector('section.pane.on').dataset.view), 'analyze');
    assert.equal(await page.locator('#aTabs .tab.on').getAttribute('data-tab'), 'm4ign');
    assert.equal(await page.locator('.apanel.on').getAttribute('data-panel'), 'm4ign');

    // The throttle ride is long enough to line up on RPM by itself: the
    // engine finds the shift of the sensor's clock.
    await page.evaluate(() => show('knock'));
    await screenDrawn(page, 'knock');
    await page.locator('#knockLog').selectOption('1');
    await page.locator('#knockFile').setInputFiles({
      name: 'sensor.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(throttleKnockCsv()),
    });
    await page.waitForFunction(() => document.querySelector('#knockFileLine').textContent.startsWith('sensor.csv'));
    await page.locator('#knockAlignMode').selectOption('auto');
    await page.locator('#knockImport').click();
    await page.waitForFunction(() => document.querySelector('#knockMsg').textContent.startsWith('sensor.csv:'));
    const auto = await remembered('knock.import');
    assert.equal(auto.log_index, 1);
    assert.equal(auto.alignment.method, 'rpm_auto');
    assert.equal(auto.alignment.offset_s, -KNOCK_SHIFT_S);
    assert.ok(auto.alignment.correlation >= 0.8);
    const match = String(auto.alignment.correlation);
    assert.equal(
      await innerText('#knockMsg .note.ok'),
      `sensor.csv: 600 samples, 1 cylinder column(s), 10 knock sample(s). Aligned on RPM at ${offset} s ` +
        `(correlation ${match}). Covers 600 of 600 WRT rows; ${auto.knock_rows} with knock. Ignition timing now ` +
        'uses this sensor where it has data.',
    );
    assert.equal((await allTexts('#knockSteps .step-text'))[2], `${offset} s offset · match ${match}`);
    assert.deepEqual(await allTexts('#knockAlign .pill'), [
      `Offset ${offset} s`,
      `Match ${match}`,
      '600 of 600 WRT rows covered',
    ]);
    assert.equal(await page.locator('#knockWeak').isHidden(), true);

    // Ignition timing now holds back where the sensor heard knock.
    await tab('m4ign');
    await page.locator('#m4IgnSlot').selectOption(IGNITION_SLOT);
    await press('#m4IgnRun', '#m4IgnOut');
    const ignition = await remembered('ignition.advance');
    const heard = ignition.result.decisions.filter((d) => d.source === 'external_knock' && d.action === 'retard');
    assert.ok(heard.length > 0, 'the sensor log gives retards');
    const lines = await allTexts('#m4IgnOut .card li');
    for (const d of heard) {
      const line = `External knock sensor ${d.rpm} rpm / ${d.tps}%: ${d.current.toFixed(1)} → ${d.proposed.toFixed(1)}. ${d.reason}`;
      assert.ok(lines.includes(line), line);
    }

    // After the removal every knock-basis text tells the same story, from
    // one status: the throttle ride has a logged knock channel.
    await page.evaluate(() => show('knock'));
    await screenDrawn(page, 'knock');
    await recordCalls({});
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.locator('#knockClear').click();
    // The import's own note stands there until the removal's answer replaces it.
    await page.locator('#knockMsg .note.ok', { hasText: 'Knock sensor logs removed' }).waitFor();
    assert.equal(
      await innerText('#knockMsg .note.ok'),
      'Knock sensor logs removed; the logged knock channel in throttle.csv is the knock basis again.',
    );
    assert.ok(await answerShown('#knockClear', '#knockMsg'), 'the removal\'s answer is brought toward the view');
    assert.deepEqual(await sent('knock.status'), [{}]);
    assert.equal(
      await innerText('#knockState .note.info'),
      'Logged knock channel in the WRT log. It overrides the Spark estimate where it has data.',
    );
    assert.equal(await page.locator('#knockStates .note.now').getAttribute('data-state'), 'logged');
    assert.deepEqual(await allTexts('#knockSteps .step-text'), [
      'Add-on knock log, CSV or XML',
      'Time, RPM, knock level/retard',
      'Matched on RPM traces',
      'Logged knock beats the estimate',
    ]);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#knockSteps .step')].map((s) => s.className)), [
      'step cur',
      'step idle',
      'step idle',
      'step idle',
    ]);
    assert.equal(await innerText('#knockAlign'), 'Import a knock log to see the alignment.');
    assert.equal(await page.locator('#knockPlus').isDisabled(), true);
    assert.ok(await remembered('knock.import'), 'the old reply is still remembered');

    // The ride without a knock channel: the Spark model is the basis.
    await page.locator('#knockLog').selectOption('0');
    await page.waitForFunction(() => document.querySelector('#knockStates .note.now').dataset.state === 'none');
    assert.equal(await innerText('#knockState'), '');
    await page.locator('#knockFile').setInputFiles({
      name: 'knock.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(knockCsv()),
    });
    await page.waitForFunction(() => document.querySelector('#knockFileLine').textContent.startsWith('knock.csv'));
    await page.locator('#knockAlignMode').selectOption('manual');
    await page.locator('#knockImport').click();
    await page.waitForFunction(() => document.querySelectorAll('#knockSteps .step.done').length === 4);
    await page.locator('#knockClear').click();
    await page.waitForFunction(() => document.querySelector('#knockMsg').textContent.startsWith('Knock sensor logs removed'));
    assert.equal(await innerText('#knockMsg .note.ok'), 'Knock sensor logs removed; the Spark model is the knock basis again.');
    assert.equal(await innerText('#knockState'), '');
    assert.equal(await page.locator('#knockStates .note.now').getAttribute('data-state'), 'none');

    // A failed removal shows the engine's sentence, not the done note.
    await recordCalls({ 'knock.clear': { reject: 'Engine is busy' } });
    await page.locator('#knockClear').click();
    await page.locator('#knockMsg .note.bad').waitFor();
    assert.equal(await innerText('#knockMsg'), 'Engine is busy');
    await recordCalls({});
  });

  test('the page raised no script error', () => {
    assert.deepEqual(session.errors, []);
  });
});
