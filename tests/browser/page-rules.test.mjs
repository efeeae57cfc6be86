// The page's own rules, checked in the loaded page: navigation, escaping,
// colour scales, the Review texts and row labels, Cell detail's evidence and
// neighbours, the empty screens, and how the Logs screen sends files. Engine
// answers are stubbed where a rule is about the page alone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { importDone, openHostPage, screenDrawn } from './page.mjs';

describe('page rules', () => {
  let session;
  let page;

  before(async () => {
    session = await openHostPage();
    page = session.page;
    await page.locator('#firstRun .steps').waitFor();
  });

  after(async () => {
    await session?.close();
  });

  test('showing a view lights the rail item it belongs to', async () => {
    const cases = [
      ['analyze', 'analyze', 'tables'],
      ['cell', 'cell', 'review'],
      ['approve', 'review', 'review'],
      ['copy', 'copy', 'copy'],
      ['garage', 'garage', 'garage'],
    ];
    for (const [view, pane, lit] of cases) {
      const shown = await page.evaluate((view) => {
        show(view);
        return {
          panes: [...document.querySelectorAll('section.pane')]
            .filter((p) => p.offsetParent !== null)
            .map((p) => p.dataset.view),
          lit: [...document.querySelectorAll('.rail a.nav.on')].map((a) => a.dataset.view),
        };
      }, view);
      assert.deepEqual(shown, { panes: [pane], lit: [lit] }, view);
    }
  });

  test('the crew-chief chip opens the explanations and the account chip the account', async () => {
    await page.locator('#crewChip').click();
    assert.equal(await page.locator('section.pane.on').getAttribute('data-view'), 'halvex');
    await page.locator('#acctBtn').click();
    assert.equal(await page.locator('section.pane.on').getAttribute('data-view'), 'account');
    await page.evaluate(() => show('garage'));
  });

  test('helpers: escaping, number format and colour scales', async () => {
    const out = await page.evaluate(() => ({
      escNull: esc(null),
      escMissing: esc(undefined),
      escText: esc(`it's <b title="x">&</b>`),
      fmtTie: fmt(3.25, 1),
      fmtNaN: fmt(NaN, 1),
      fmtMissing: fmt(null, 2),
      heatFlat: heat(7, 5, 5),
      heatLow: heat(0, 0, 10),
      heatHigh: heat(20, 0, 10),
      heatNaN: heat(NaN, 0, 10),
      divergeZero: diverge(0, 8),
      divergeFull: diverge(8, 8),
      divergeNeg: diverge(-4, 8),
      minmax: minmax([[null, 3, NaN], [-1, Infinity]]),
      groups: ['lower', 'upper', 'neutral', 'gear3'].map(groupLabel),
      slot: slotLabel({ table_id: 'fuel_iap', instance: 'upper' }),
      unknownSlot: slotLabel({ table_id: 'nope', instance: null }),
    }));
    assert.deepEqual(out, {
      escNull: '',
      escMissing: '',
      escText: "it's &lt;b title=&quot;x&quot;&gt;&amp;&lt;/b&gt;",
      fmtTie: '3.3',
      fmtNaN: '',
      fmtMissing: '',
      heatFlat: 'hsla(115.0, 70%, 33.0%, 0.85)',
      heatLow: 'hsla(210.0, 70%, 28.0%, 0.85)',
      heatHigh: 'hsla(20.0, 70%, 38.0%, 0.85)',
      heatNaN: 'transparent',
      divergeZero: 'transparent',
      divergeFull: 'rgba(255, 90, 10, 0.850)',
      divergeNeg: 'rgba(30, 155, 255, 0.500)',
      minmax: [-1, 3],
      groups: ['Lower Injector', 'Upper Injector', 'Neutral/Clutch', 'Gear 3'],
      slot: 'IAP Fuel Map · Upper Injector',
      unknownSlot: 'nope',
    });
  });

  test('a grid without axes numbers its rows and columns from 1', async () => {
    const heads = await page.evaluate(() => {
      const box = document.createElement('div');
      renderGrid(box, 2, 3, (r, c) => ({ text: `${r}${c}`, cls: r === 1 && c === 2 ? 'flag' : '' }));
      return {
        cols: [...box.querySelectorAll('thead th')].map((th) => th.textContent),
        rows: [...box.querySelectorAll('tbody th')].map((th) => th.textContent),
        flagged: [...box.querySelectorAll('td.flag')].map((td) => [td.dataset.r, td.dataset.c]),
      };
    });
    assert.deepEqual(heads, { cols: ['', '1', '2', '3'], rows: ['1', '2'], flagged: [['1', '2']] });
  });

  test('a picker whose chosen slot disappears falls back to its first option', async () => {
    const chosen = await page.evaluate(() => {
      const select = document.createElement('select');
      fillPicker(select, [['a', 'A'], ['b', 'B']]);
      select.value = 'b';
      fillPicker(select, [['a', 'A'], ['b', 'B'], ['c', 'C']]);
      const kept = select.value;
      fillPicker(select, [['c', 'C'], ['a', 'A']]);
      return [kept, select.value];
    });
    assert.deepEqual(chosen, ['b', 'c']);
  });

  test('Review texts: change, limit and cell', async () => {
    const out = await page.evaluate(() => {
      const row = (kind, decimals, change, table) => ({ set: { kind, decimals }, change, table: table || null });
      return {
        fuel: delta(row('fuel', 1, { old: 10.0, proposed: 10.8 })),
        ignition: delta(row('ignition', 1, { old: 32.5, proposed: 31.5 })),
        fromZero: delta(row('fuel', 1, { old: 0, proposed: 1 })),
        noLimit: limitText({ meta: {} }),
        pctLimit: limitText({ meta: { limit: ['max_pct', 8, 'pct'] } }),
        degLimit: limitText({ meta: { limit: ['cap_over_base', 2, 'deg'] } }),
        wordLimit: limitText({ meta: { limit: ['max_step', 300, 'rpm'] } }),
        noAxes: cellText(row('fuel', 0, { row: 2, col: 6 })),
        withAxes: cellText(
          row('fuel', 0, { row: 1, col: 0 }, {
            axes: { row: [8000, 9000], col: [60, 80] },
            def: { row_axis: { name: 'RPM', unit: 'rpm' }, col_axis: { name: 'IAP', unit: 'kPa' } },
          }),
        ),
        chip: srcChip({ meta: { ign_source: 'logged_knock' } }),
        noChip: srcChip({ meta: { ign_source: 'guess' } }),
      };
    });
    assert.deepEqual(out, {
      fuel: '10.0 → 10.8 (+8%)',
      ignition: '32.5° → 31.5° (-1.0°)',
      fromZero: '0.0 → 1.0',
      noLimit: '—',
      pctLimit: 'max pct 8%',
      degLimit: 'cap over base 2°',
      wordLimit: 'max step 300 rpm',
      noAxes: 'row 3 × col 7',
      withAxes: '9000 rpm × 60 kPa',
      chip: '<br><span class="tag knock">Logged knock sensor</span>',
      noChip: '',
    });
  });

  test('row labels count on across the sets of one source; a set superseded by a later one of its table and source goes last', async () => {
    // Each case: the state's sets in order as [id, slot, source, changes],
    // and the rows as listed: [label, kind label, older].
    const run = (sets) =>
      page.evaluate(async (sets) => {
        const byId = {};
        sets.forEach(([id, slot, source, n]) => {
          byId[id] = { id, slot, source, changes: Array.from({ length: n }, (_, i) => ({ row: i, col: 0, status: 'pending' })) };
        });
        const saved = { S, call: window.call };
        S = { approvals: sets.map(([id]) => ({ id })).concat([{ id: 'gone' }]), tables: {} };
        window.call = (name, args) =>
          name === 'approval.get' && byId[args.id] ? Promise.resolve(byId[args.id]) : Promise.reject('No such approval set');
        try {
          await loadRows();
          return ROWS.map((row) => [row.label, row.kindLabel, row.older]);
        } finally {
          S = saved.S;
          window.call = saved.call;
        }
      }, sets);
    const rows = (letter, from, to, kind, older) =>
      Array.from({ length: to - from + 1 }, (_, i) => [`${letter}${from + i}`, kind, older]);
    const fuel = 'Fuel from logs';
    const cases = [
      // Two tables: nothing is superseded and the numbers run on.
      [
        [['a', 's', 'fuel', 12], ['b', 's', 'smooth', 2], ['c', 't', 'fuel', 5], ['d', 's', 'mystery', 1]],
        [...rows('f', 1, 12, fuel, false), ...rows('s', 1, 2, 'Smoothing', false), ...rows('f', 13, 17, fuel, false), ['x1', 'mystery', false]],
      ],
      // One table: without numbers in the ids the later place is the newer run.
      [
        [['a', 's', 'fuel', 12], ['b', 's', 'smooth', 2], ['c', 's', 'fuel', 5], ['d', 's', 'mystery', 1]],
        [...rows('s', 1, 2, 'Smoothing', false), ...rows('f', 1, 5, fuel, false), ['x1', 'mystery', false], ...rows('f', 6, 17, fuel, true)],
      ],
      // The state lists ids in text order: fuel-10 is newer than fuel-9,
      // and of the older runs the most recent comes first.
      [
        [['fuel-10', 's', 'fuel', 2], ['fuel-2', 's', 'fuel', 1], ['fuel-9', 's', 'fuel', 3], ['smooth-11', 's', 'smooth', 1]],
        [...rows('f', 1, 2, fuel, false), ['s1', 'Smoothing', false], ...rows('f', 3, 5, fuel, true), ['f6', fuel, true]],
      ],
    ];
    for (const [sets, expected] of cases) assert.deepEqual(await run(sets), expected, JSON.stringify(sets));
  });

  test("Cell detail's evidence and neighbours", async () => {
    const out = await page.evaluate(() => {
      const evidenceOf = (meta) => {
        const box = document.createElement('div');
        box.innerHTML = evidence({ change: { meta }, kindLabel: 'Fuel from logs' });
        return [...box.querySelectorAll('dt')].map((dt) => `${dt.textContent}=${dt.nextElementSibling.textContent}`);
      };
      const block = (row, col) => {
        const box = document.createElement('div');
        box.innerHTML = neighbours({
          set: { decimals: 0 },
          change: { row, col, proposed: 99 },
          table: { values: [[1, 2, 3], [4, 5, 6], [7, 8, 9]], approved: null, axes: null, def: null },
        });
        return [...box.querySelectorAll('tbody tr')].map((tr) =>
          [...tr.querySelectorAll('td')].map((td) => (td.classList.contains('center') ? `[${td.textContent}]` : td.textContent)),
        );
      };
      return {
        lean: evidenceOf({ afr_measured: 14, afr_target: 13, afr_error_pct: 4.26, samples: 120 }),
        rich: evidenceOf({ afr_error_pct: -2 }),
        zero: evidenceOf({ afr_error_pct: 0 }),
        plain: evidenceOf({ samples: 7, ign_source: 'torque_rollback' }),
        unknownSource: evidenceOf({ ign_source: 'guess' }),
        corner: block(0, 0),
        middle: block(1, 1),
      };
    });
    assert.deepEqual(out, {
      lean: ['AFR measured=14.0', 'AFR target=13.0', 'AFR error=+4.3% (lean)', 'Samples=120', 'Reason=Fuel from logs'],
      rich: ['AFR error=-2.0% (rich)', 'Reason=Fuel from logs'],
      zero: ['AFR error=0.0% (rich)', 'Reason=Fuel from logs'],
      plain: ['Samples=7', 'Reason=Fuel from logs', 'Source=Torque rollback'],
      unknownSource: ['Reason=Fuel from logs', 'Source=guess'],
      corner: [
        ['[99]', '2'],
        ['4', '5'],
      ],
      middle: [
        ['1', '2', '3'],
        ['4', '[99]', '6'],
        ['7', '8', '9'],
      ],
    });
  });

  test('with nothing pasted, Review and Copy to WRT say so', async () => {
    await page.evaluate(() => show('review'));
    await screenDrawn(page, 'review');
    await page.locator('#rvList p').waitFor();
    assert.equal(await page.locator('#rvList').innerText(), 'No suggestions waiting. Run an analysis from Tables first.');
    assert.deepEqual(await page.locator('#rvCounters .counter').allTextContents(), [
      'Approved 0',
      'Rejected 0',
      'Pending 0',
    ]);
    assert.equal(await page.locator('#rvSets').innerText(), 'Nothing to use yet.');

    await page.evaluate(() => show('cell'));
    assert.equal(await page.locator('#cellMain').innerText(), 'Pick a row in Review.');

    await page.evaluate(() => show('copy'));
    assert.equal(await page.locator('#copyList').innerText(), 'Paste a table first.');
    assert.equal(await page.locator('#copyDiff').innerText(), 'No approved cells yet. Every table copies back unchanged.');
    await page.evaluate(() => show('garage'));
  });

  test('the Logs screen: which files go as bytes, each read whole; one result line per file', async () => {
    await page.evaluate(() => {
      window.__sent = [];
      window.__kept = { call: window.call };
      window.call = (name, args) => {
        if (name !== 'log.import') return window.__kept.call(name, args);
        window.__sent.push({ name: args.name, as: 'b64' in args ? 'b64' : 'text', content: args.b64 || args.text });
        if (args.name === 'bad.csv') return Promise.reject('Not a log');
        return Promise.resolve({ samples: 1234, afr_status: args.name === 'ride.xml' ? 'missing' : 'ok' });
      };
    });
    // Long files arrive whole: a character past the first 768 KiB (where
    // reads in pieces once cut) decodes whole, and bytes of every value keep
    // their base64 past 32,768 bytes (the binary text's pieces).
    const piece = 3 * 256 * 1024;
    const across = Buffer.concat([Buffer.alloc(piece - 1, 0x61), Buffer.from('é'), Buffer.alloc(10, 0x62)]);
    const bytes = Buffer.from(Array.from({ length: piece + 5 }, (_, i) => (i * 7) % 256));
    const files = [
      { name: 'RIDE.WRL', mimeType: 'application/octet-stream', buffer: Buffer.from([0, 1, 2, 255]) },
      { name: 'bad.csv', mimeType: 'text/csv', buffer: Buffer.from('x') },
      { name: 'ride.xml', mimeType: 'text/xml', buffer: Buffer.from('<Log/>') },
      { name: 'across.csv', mimeType: 'text/csv', buffer: across },
      { name: 'long.wrl', mimeType: 'application/octet-stream', buffer: bytes },
      { name: 'empty.csv', mimeType: 'text/csv', buffer: Buffer.alloc(0) },
    ];
    try {
      await page.evaluate(() => show('logs'));
      await page.locator('#logFile').setInputFiles(files);
      await page.waitForFunction(() => document.querySelectorAll('#importResults .note').length === 6);
      await importDone(page);
      const sent = await page.evaluate(() => window.__sent);
      assert.deepEqual(
        sent.map(({ name, as }) => [name, as]),
        files.map(({ name }) => [name, /\.wrl$/i.test(name) ? 'b64' : 'text']),
      );
      assert.deepEqual(
        sent.map(({ content }) => content),
        files.map(({ name, buffer }) => (/\.wrl$/i.test(name) ? buffer.toString('base64') : buffer.toString('utf8'))),
      );
      const samples = (1234).toLocaleString('en-US');
      assert.deepEqual(
        await page.evaluate(() =>
          [...document.querySelectorAll('#importResults .note')].map((line) => [line.className, line.textContent]),
        ),
        [
          ['note ok', `RIDE.WRL: ${samples} samples`],
          ['note bad', 'bad.csv: Not a log'],
          ['note warn', `ride.xml: ${samples} samples (no usable AFR)`],
          ['note ok', `across.csv: ${samples} samples`],
          ['note ok', `long.wrl: ${samples} samples`],
          ['note ok', `empty.csv: ${samples} samples`],
        ],
      );
      assert.equal(await page.locator('#importProgress').isHidden(), true);
      assert.equal(await page.locator('#logFile').isDisabled(), false);

      // A new choice starts a new list of lines.
      await page.locator('#logFile').setInputFiles([files[1]]);
      await page.waitForFunction(() => window.__sent.length === 7);
      await page.waitForFunction(() => document.querySelectorAll('#importResults .note').length === 1);
      await importDone(page);
      assert.equal(await page.locator('#importResults').innerText(), 'bad.csv: Not a log');
    } finally {
      await page.evaluate(() => {
        window.call = window.__kept.call;
        delete window.__kept;
      });
    }
  });

  test('the progress line names the file, its size from 5,000,001 bytes, and its place among several', async () => {
    const out = await page.evaluate(() => {
      const file = (name, size) => ({ name, size });
      return [
        progressText(file('a.csv', 5000000), 0, 1),
        progressText(file('b.csv', 5000001), 0, 1),
        progressText(file('c.csv', 48400000), 1, 3),
      ];
    });
    assert.deepEqual(out, ['Importing a.csv…', 'Importing b.csv (5 MB)…', 'Importing c.csv (48 MB), file 2 of 3…']);
  });

  // Replaces the engine call and the toast with stand-ins: `answers` maps an
  // operation name to a value (resolved) or to {reject: text}. The state
  // answer is `answers.state`. Undone by restoreEngine().
  async function standInEngine(answers) {
    await page.evaluate((answers) => {
      window.__toasts = [];
      window.__saved = window.__saved || { call: window.call, toast: window.toast };
      window.toast = (text) => window.__toasts.push(text);
      window.call = (name, args) => {
        const answer = typeof answers[name] === 'function' ? answers[name](args) : answers[name];
        if (answer === undefined) return window.__saved.call(name, args);
        return answer && answer.reject ? Promise.reject(answer.reject) : Promise.resolve(answer);
      };
      S = answers.state;
    }, answers);
  }

  async function restoreEngine() {
    await page.evaluate(async () => {
      window.call = window.__saved.call;
      window.toast = window.__saved.toast;
      delete window.__saved;
      await refresh();
      show('garage');
    });
  }

  const pendingSet = (slot) => ({
    id: 'a',
    slot,
    source: 'fuel',
    kind: 'fuel',
    decimals: 0,
    changes: [{ row: 0, col: 0, old: 10, proposed: 11, status: 'pending', meta: {}, reason: 'r' }],
  });
  const stateWith = (slot) => ({
    variant: 'unknown',
    garage: {},
    logs: [],
    tables: {},
    approvals: [{ id: 'a', slot, source: 'fuel', pending: 1, accepted: 0, rejected: 0 }],
  });

  test('a decision the engine refuses is toasted and the list drawn again from the engine', async () => {
    await standInEngine({
      state: stateWith('s'),
      'approval.get': pendingSet('s'),
      'table.get': { reject: 'No table pasted for s' },
      'approval.set': { reject: 'No such approval set' },
    });
    try {
      await page.evaluate(() => show('review'));
      await screenDrawn(page, 'review');
      await page.locator('#rvList tbody tr').waitFor();
      await page.locator('#rvList').getByRole('button', { name: 'Approve' }).click();
      await page.waitForFunction(() => window.__toasts.length === 1);
      assert.deepEqual(await page.evaluate(() => window.__toasts), ['No such approval set']);
      assert.deepEqual(await page.locator('#rvCounters .counter').allTextContents(), [
        'Approved 0',
        'Rejected 0',
        'Pending 1',
      ]);
      assert.equal(await page.locator('section.pane.on').getAttribute('data-view'), 'review');
      assert.equal(await page.locator('#rvList tbody td').nth(2).innerText(), 'row 1 × col 1');
    } finally {
      await restoreEngine();
    }
  });

  test("the fuel result shows the engine's notes as warnings", async () => {
    const slot = 'unknown/fuel_iap/lower';
    const cell = { samples: 30, error_pct: 2, mean_afr: 13.3, target_afr: 13, suggest_pct: 2, flags: [] };
    await standInEngine({
      state: {
        variant: 'unknown',
        garage: {},
        logs: [],
        approvals: [],
        tables: { [slot]: { slot, table_id: 'fuel_iap', instance: 'lower', rows: 1, cols: 1, layout: 'Bare' } },
      },
      'fuel.analyze': {
        notes: ['Left out ride.csv: its correction is already applied to this table; ride and log again to refine it'],
        filter_stats: [{ log: 'new.csv', stats: { total: 30, kept: 30 } }],
        result: { rows: 1, cols: 1, used_samples: 30, outside_axes: 0, cells: [[cell]] },
        approval: { id: 'fuel-9', changes: [{ row: 0, col: 0 }] },
      },
      'table.get': { axes: null },
    });
    try {
      await page.evaluate(() => {
        fillSlotPickers();
        show('analyze');
      });
      await page.locator('#fuelRun').click();
      await page.locator('#fuelOut .heats').waitFor();
      assert.deepEqual(await page.locator('#fuelOut .note.warn').allTextContents(), [
        'Left out ride.csv: its correction is already applied to this table; ride and log again to refine it',
      ]);
      assert.equal(await page.locator('#fuelOut [data-open-set]').innerText(), 'Review 1 suggested cell');
    } finally {
      await restoreEngine();
    }
  });

  test('a table filter whose slot has no rows left falls back to all tables', async () => {
    let slot = 's';
    await standInEngine({ state: stateWith('s'), 'approval.get': pendingSet('s'), 'table.get': { reject: 'x' } });
    try {
      await page.evaluate(() => show('review'));
      await screenDrawn(page, 'review');
      await page.locator('#rvTable option[value="s"]').waitFor({ state: 'attached' });
      await page.locator('#rvTable').selectOption('s');
      await page.locator('#rvList tbody tr').waitFor();
      slot = 't';
      await standInEngine({ state: stateWith(slot), 'approval.get': pendingSet(slot), 'table.get': { reject: 'x' } });
      await page.evaluate(() => renderReview());
      assert.equal(await page.locator('#rvTable').inputValue(), '');
      assert.deepEqual(await page.locator('#rvTable option').allTextContents(), ['All tables', 't']);
      assert.equal(await page.locator('#rvList tbody tr').count(), 1);
    } finally {
      await restoreEngine();
    }
  });

  test('a channel map the engine refuses is toasted and the pickers drawn again from the engine', async () => {
    const log = {
      name: 'x.csv',
      samples: 3,
      headers: ['Time', 'RPM', 'AFR'],
      map: { rpm: 1, iap: null, tps: null, afr: 2, coolant: null, gear: null, clutch: null },
    };
    await standInEngine({
      state: { variant: 'unknown', garage: {}, tables: {}, approvals: [], logs: [log] },
      'log.set_map': { reject: 'No such log' },
    });
    try {
      await page.evaluate(() => {
        renderLogs();
        show('logs');
      });
      await page.locator('#logList select[data-role="afr"]').selectOption('');
      await page.waitForFunction(() => window.__toasts.length === 1);
      assert.deepEqual(await page.evaluate(() => window.__toasts), ['No such log']);
      await page.waitForFunction(() => document.querySelector('#logList select[data-role="afr"]').value === '2');
    } finally {
      await restoreEngine();
    }
  });

  test('the sample filter reads the inputs at the moment of sending', async () => {
    const filter = await page.evaluate(() => {
      document.querySelector('#fWarm').value = '65';
      const out = sampleFilter();
      document.querySelector('#fWarm').value = '70';
      return out;
    });
    assert.deepEqual(filter, {
      warm_coolant_c: 65,
      idle_rpm: 1800,
      idle_tps: 2,
      afr_min: 10,
      afr_max: 17,
      decel_tps: 1,
      delay_curve: [
        [1000, 600],
        [4000, 300],
        [8000, 150],
        [14000, 80],
      ],
    });
  });

  // Runs last: the page's clock stays under the test's control afterwards.
  test('a second toast within 3200 ms replaces the first and stays a full 3200 ms', async () => {
    // The installed clock flows on in real time; paused, only runFor moves
    // it, so a slow machine cannot add to the 3200 ms.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    const shown = () =>
      page.evaluate(() => {
        const box = document.querySelector('#toast');
        return box.hidden ? null : box.textContent;
      });
    await page.evaluate(() => toast('first'));
    await page.clock.runFor(2000);
    assert.equal(await shown(), 'first');
    await page.evaluate(() => toast('second'));
    await page.clock.runFor(3100);
    assert.equal(await shown(), 'second');
    await page.clock.runFor(200);
    assert.equal(await shown(), null);
  });
});
