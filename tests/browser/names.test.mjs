// What the Garage side names and where the page puts things: bikes by their
// name (a bike without a year or make has no stray blank), the fields a
// figure came from by their labels with the engine's internal names only in
// tooltips, the header chip of a bike without a year, a name or text longer
// than its field takes refused beside it and never cut, the toast clear of
// the controls, the knock Alignment picker whole at 1100 x 700 and a damaged
// garage file told in a sentence.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { trackBike } from './fixtures.mjs';
import { engine } from './host.mjs';
import { openReadyPage, screenshot } from './page.mjs';

const SIZES = [
  { width: 1440, height: 900 },
  { width: 1100, height: 700 },
];

// An internal name of the bike record ("ext.loom.octane", "(ext.loom)").
const INTERNAL = /\bext\.[a-z]/;

// The server's Garage: a named bike with Gearloom's own octane and measured
// tire, a yearless R1 without gearing whose octane is the record's own, and
// a bike without make or name whose octane another app keeps.
const BIKES = [
  trackBike({ id: 'srv-3', ext: { loom: { octane: 91, tireCircMm: 1990 } } }),
  { id: 'gl-mxncja91-6yt9', make: 'Yamaha', model: 'R1', octane: 95, updatedAt: 5000 },
  {
    id: 'srv-m',
    model: 'Mystery',
    year: 2019,
    primary: 1.6,
    gears: [2.5, 2.0, 1.7, 1.5, 1.3, 1.2],
    front: 16,
    rear: 42,
    tire: [190, 50, 17],
    updatedAt: 5000,
    ext: { dovar: { fuel: { octane: 98 } } },
  },
];

async function openGarage() {
  const session = await openReadyPage({
    prepare: (host) => engine(host, 'garage.remote_ingest', { garage: { schema: 'corvantis-garage-v1', active: null, bikes: BIKES } }),
  });
  try {
    await session.page.locator('#bsTabs .tab').first().waitFor();
    // Both pickers are drawn from the engine's answers, after the tabs.
    await session.page.locator('#cgSel option').first().waitFor({ state: 'attached' });
    await session.page.locator('#bsSel option').first().waitFor({ state: 'attached' });
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

const optionTexts = (page, selector) =>
  page.locator(`${selector} option`).evaluateAll((options) => options.map((option) => option.textContent));

// "Tune this bike" with the bike `id`, once the page is redrawn for it.
async function tune(page, id) {
  await page.locator('#cgSel').selectOption(id);
  await page.evaluate(() => {
    document.getElementById('cgOut').textContent = '';
  });
  await page.locator('#cgPick').click();
  await page.locator('#cgOut table').waitFor();
  await page.waitForFunction((picked) => window.S && S.cg_picked === picked, id);
}

// The value cell of the Garage card's row `field`: its text and tooltip.
async function mappingValue(page, field) {
  return page.locator('#cgOut tbody tr').evaluateAll(
    (rows, name) => {
      const row = rows.find((line) => line.cells[0].textContent === name);
      return { text: row.cells[1].textContent, title: row.cells[1].title };
    },
    field,
  );
}

async function openTab(page, key) {
  await page.locator(`#bsTabs [data-tab="${key}"]`).click();
  await page.locator(`#bsTabs [data-tab="${key}"].on`).waitFor();
}

describe('Garage bikes by their names', () => {
  let session;
  let page;

  before(async () => {
    session = await openGarage();
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  test('both pickers list a bike without a year or a make with no stray blank', async () => {
    assert.deepEqual(await optionTexts(page, '#cgSel'), [
      '2022 Honda Track SP (CBR1000RR-R SP)',
      'Yamaha R1 · no gearing',
      '2019 Mystery',
    ]);
    assert.deepEqual(await optionTexts(page, '#bsSel'), ['2022 Honda Track SP (CBR1000RR-R SP)', 'Yamaha R1', '2019 Mystery']);
  });

  test('the tag names the bike tuned against, its id only in the tooltip', async () => {
    const cases = [
      ['srv-3', 'Track SP'],
      ['gl-mxncja91-6yt9', 'Yamaha R1'],
      ['srv-m', 'Mystery'],
    ];
    for (const [id, name] of cases) {
      await tune(page, id);
      const tag = page.locator('#cgTag');
      assert.equal(await tag.textContent(), `3 bikes · tuning ${name}`);
      assert.match(await tag.getAttribute('title'), new RegExp(`\\b${id}\\b`));
    }
  });

  test('the Garage card names the field a figure came from; the engine\'s name is in the tooltip', async () => {
    const schema = (await engine(session.host, 'garage.spec_schema')).fields;
    const label = (ns, key) =>
      schema.sections.flatMap((s) => s.fields).find((field) => field.ns === ns && field.key === key).label;
    const cases = [
      {
        id: 'srv-3',
        bike: '2022 Honda CBR1000RR-R SP',
        tire: { text: `200/55-17 · 1990 mm (${label('loom', 'tireCircMm')})`, title: 'Source: ext.loom.tireCircMm (measured)' },
        octane: { text: `91 · ${label('loom', 'octane')} in Bike setup`, title: 'Source: ext.loom.octane' },
      },
      {
        id: 'gl-mxncja91-6yt9',
        bike: 'Yamaha R1',
        tire: { text: '—', title: '' },
        octane: { text: '95 · octane of your Garage bike', title: 'Source: octane' },
      },
      {
        id: 'srv-m',
        bike: '2019 Mystery',
        tire: { text: '190/50-17 · 1950 mm (from the rear tire size, unloaded)', title: 'Source: rear tire size (unloaded)' },
        octane: { text: '98 · fuel octane from another Corvantis app', title: 'Source: ext.dovar.fuel.octane' },
      },
    ];
    for (const { id, bike, tire, octane } of cases) {
      await tune(page, id);
      assert.equal((await mappingValue(page, 'Bike')).text, bike, id);
      const shownTire = await mappingValue(page, 'Rear tire');
      assert.equal(shownTire.title, tire.title, id);
      if (tire.text.includes('unloaded')) assert.match(shownTire.text, /^190\/50-17 · \d+ mm \(from the rear tire size, unloaded\)$/);
      else assert.equal(shownTire.text, tire.text, id);
      assert.deepEqual(await mappingValue(page, 'Fuel octane'), octane, id);
      assert.doesNotMatch(await page.locator('#cgCard').innerText(), INTERNAL, id);
    }
  });

  test('after picking the yearless R1 the header chip gives no year', async () => {
    await tune(page, 'srv-3');
    assert.equal(await page.locator('#bikeChip .dim').textContent(), 'CBR1000RR-R SP · 2022');
    await tune(page, 'gl-mxncja91-6yt9');
    await page.waitForFunction(() => document.querySelector('#bikeChip .dim').textContent.startsWith('R1'));
    assert.equal(await page.locator('#bikeChip .dim').textContent(), 'R1');
  });

  test('no tab of Bike setup shows an internal name; the section notes keep theirs in the tooltip', async () => {
    await page.locator('#bsSel').selectOption('srv-3');
    await page.locator('#bsSel').dispatchEvent('change');
    const notes = {
      engine: ['Ravolt / Trellan engine fields. Gearloom-only fields are marked GL.', 'ext.ravolt.engine'],
      fuelsys: ['Gearloom only. Used for the injector duty check and fuel-change scaling.', 'ext.loom'],
    };
    const keys = await page.locator('#bsTabs .tab').evaluateAll((tabs) => tabs.map((tab) => tab.dataset.tab));
    for (const key of keys) {
      await openTab(page, key);
      const body = page.locator('#bsBody');
      assert.doesNotMatch(await body.innerText(), INTERNAL, key);
      if (notes[key]) {
        const note = body.locator('> p.muted').first();
        assert.equal(await note.textContent(), notes[key][0]);
        assert.equal(await note.getAttribute('title'), notes[key][1]);
      }
    }
    await openTab(page, 'cams');
    const help = page.locator('#bsBody .bs-help', { hasText: 'Same catalog as the Trellan Spark page' });
    assert.equal(await help.getAttribute('title'), 'ext.trellan.camHead');
  });

  test('Tuning impact names the octane field its fuel came from', async () => {
    await openTab(page, 'impact');
    const note = page.locator('#bsBody li', { hasText: 'Spark fuel model' });
    assert.match(await note.textContent(), /^Fuel 91 octane \(Octane \(R\+M\)\/2 in Bike setup\) → Spark fuel model gas91/);
    assert.equal(await note.getAttribute('title'), 'ext.loom.octane');
    assert.deepEqual(session.errors, []);
  });
});

describe('a name longer than its field takes is refused, never cut', () => {
  let session;
  let page;

  before(async () => {
    session = await openGarage();
    page = session.page;
    await page.evaluate(() => {
      window.__sent = [];
      const engine = GL.engine;
      GL.engine = (name, args) => {
        window.__sent.push(name);
        return engine(name, args);
      };
      const create = GL.garageCreate;
      GL.garageCreate = (bike) => {
        window.__sent.push('garage_create');
        return create(bike);
      };
    });
  });

  after(async () => {
    await session?.close();
  });

  const sent = (name) => page.evaluate((name) => window.__sent.filter((entry) => entry === name).length, name);

  // Bike setup's texts: [tab, field id, label, most characters].
  const SETUP_TEXTS = [
    ['bike', 'bsf-bike-name', 'Bike name', 60],
    ['bike', 'bsf-bike-make', 'Make', 40],
    ['gearing', 'bsf-bike-chain', 'Chain size', 10],
  ];

  test('Bike setup keeps a pasted or typed text whole, counts it and refuses it beside the field, sending nothing', async () => {
    for (const [tab, id, label, most] of SETUP_TEXTS) {
      await openTab(page, tab);
      const field = page.locator(`#${id}`);
      const before = await sent('garage.spec_set');
      // Pasted whole, then typed on past the limit.
      await field.fill('n'.repeat(most + 5));
      await field.press('End');
      await page.keyboard.type('typed');
      assert.equal((await field.inputValue()).length, most + 10, `${label}: the text was cut`);
      assert.equal(await page.locator(`#${id}-count`).textContent(), `${most + 10} of ${most} characters`);
      await field.press('Tab');
      assert.equal(await page.locator(`#${id}-err`).textContent(), `${label}: ${most + 10} characters; at most ${most}`);
      assert.equal(await field.getAttribute('aria-invalid'), 'true');
      assert.equal(await sent('garage.spec_set'), before, `${label}: a refused text was sent`);

      // At the limit it is taken, as typed.
      await field.fill('m'.repeat(most));
      await field.press('Tab');
      await page.waitForFunction((before) => window.__sent.filter((e) => e === 'garage.spec_set').length > before, before);
      await page.locator(`#${id}:not([aria-invalid])`).waitFor();
      assert.equal(await page.locator(`#${id}-count`).textContent(), `${most} of ${most} characters`);
    }
    assert.deepEqual(session.errors, []);
  });

  test('"Create in my Garage" refuses a name over 60 characters beside the field and sends nothing', async () => {
    await page.locator('#cgNewBox summary').click();
    await page.locator('#cnName').fill('Track bike with a name far longer than the Garage keeps for it, sadly');
    const length = 'Track bike with a name far longer than the Garage keeps for it, sadly'.length;
    await page.locator('#cnNameCount:not(:empty)').waitFor();
    assert.equal(await page.locator('#cnNameCount').textContent(), `${length} of 60 characters`);
    await page.locator('#cnGo').click();
    await page.locator('#cnNameErr:not(:empty)').waitFor();
    assert.equal(await page.locator('#cnNameErr').textContent(), `Name: ${length} characters; at most 60`);
    assert.equal(await page.locator('#cnName').inputValue(), 'Track bike with a name far longer than the Garage keeps for it, sadly');
    assert.equal(await sent('garage_create'), 0);
    // The make keeps its own limit.
    await page.locator('#cnName').fill('Track SP');
    await page.locator('#cnMake').fill('H'.repeat(41));
    await page.locator('#cnGo').click();
    await page.locator('#cnMakeErr:not(:empty)').waitFor();
    assert.equal(await page.locator('#cnMakeErr').textContent(), 'Make: 41 characters; at most 40');
    assert.equal(await sent('garage_create'), 0);
    assert.deepEqual(session.errors, []);
  });

  test('a text holding a control character is refused with the same rule and words in Bike setup, "Create in my Garage" and "New bike on this PC", and nothing is sent', async () => {
    // Bike setup: the engine's check of its text fields.
    await openTab(page, 'bike');
    const setupName = page.locator('#bsf-bike-name');
    await setupName.fill('Track\tSP');
    await setupName.dispatchEvent('change');
    await page.locator('#bsf-bike-name-err', { hasText: 'control' }).waitFor();
    assert.equal(await page.locator('#bsf-bike-name-err').textContent(), 'Bike name: no control characters');
    await setupName.fill('Track SP');
    await setupName.dispatchEvent('change');

    // [box, field, text, its button, the command it would send, the refusal]
    const cases = [
      ['cgNewBox', 'cnName', 'Track\tSP', 'cnGo', 'garage_create', 'Name: no control characters'],
      ['cgNewBox', 'cnName', 'Track\u0085SP', 'cnGo', 'garage_create', 'Name: no control characters'],
      ['cgNewBox', 'cnMake', 'Hon\u001bda', 'cnGo', 'garage_create', 'Make: no control characters'],
      ['bsNew', 'bnName', 'Winter\tbike', 'bnGo', 'garage.local_new', 'Name: no control characters'],
      ['bsNew', 'bnModel', 'CBR\u007f600RR', 'bnGo', 'garage.local_new', 'Model: no control characters'],
    ];
    for (const [box, id, text, button, command, words] of cases) {
      const label = `${id} ${JSON.stringify(text)}`;
      if (box === 'cgNewBox' && !(await page.locator('#cgNewBox').evaluate((details) => details.open))) {
        await page.locator('#cgNewBox summary').click();
      }
      if (box === 'bsNew' && (await page.locator('#bsNew').isHidden())) await page.locator('#bsNewToggle').click();
      if (box === 'bsNew') {
        await page.locator('#bnMake').fill('Honda');
        await page.locator('#bnModel').fill('CBR600RR');
      }
      const before = await sent(command);
      await page.locator(`#${id}`).fill(text);
      assert.equal(await page.locator(`#${id}`).inputValue(), text, `${label}: the field keeps the text`);
      await page.locator(`#${button}`).click();
      await page.locator(`#${id}Err:not(:empty)`).waitFor();
      assert.equal(await page.locator(`#${id}Err`).textContent(), words, label);
      assert.equal(await page.locator(`#${id}`).getAttribute('aria-invalid'), 'true', label);
      assert.equal(await page.evaluate(() => document.activeElement.id), id, label);
      assert.equal(await sent(command), before, `${label}: nothing sent`);
      await page.locator(`#${id}`).fill(id === 'cnMake' || id === 'bnModel' ? (id === 'cnMake' ? 'Honda' : 'CBR600RR') : 'Track SP');
    }
    assert.deepEqual(session.errors, []);
  });
});

describe('where the page puts things', () => {
  let session;
  let page;

  before(async () => {
    session = await openGarage();
    page = session.page;
  });

  after(async () => {
    await page?.setViewportSize(SIZES[0]);
    await session?.close();
  });

  // The controls the toast's box overlaps where they show (the sticky
  // footer hides what scrolls under it), by id or text.
  const coveredByToast = () => {
    const box = document.getElementById('toast').getBoundingClientRect();
    const footTop = document.querySelector('.foot').getBoundingClientRect().top;
    return Array.from(document.querySelectorAll('button, input, select, textarea, a, summary, .nav'))
      .filter((element) => {
        const r = element.getBoundingClientRect();
        if (!r.width || !r.height || !element.checkVisibility()) return false;
        const bottom = Math.min(r.bottom, footTop);
        return r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < bottom;
      })
      .map((element) => element.id || element.textContent.trim());
  };

  test('the toast covers no control, with "New bike on this PC" just above the footer', async () => {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      // The button's bottom at the footer's top edge: where the toast sat.
      await page.evaluate(() => {
        const button = document.getElementById('bsNewToggle').getBoundingClientRect();
        const foot = document.querySelector('.foot').getBoundingClientRect();
        window.scrollBy(0, button.bottom - foot.top + 2);
      });
      await page.evaluate(() => toast('Tuning against your Garage bike'));
      await page.locator('#toast').waitFor();
      assert.deepEqual(await page.evaluate(coveredByToast), [], `${size.width} x ${size.height}`);
      // It lies in the footer's band, over the footer's own words.
      const [box, foot] = await page.evaluate(() =>
        ['#toast', '.foot'].map((selector) => document.querySelector(selector).getBoundingClientRect().toJSON()),
      );
      assert.ok(box.top >= foot.top && box.bottom <= foot.bottom, `${JSON.stringify(box)} in ${JSON.stringify(foot)}`);
      const longer = 'Track SP.wrl: 123,456 samples (no usable AFR) (ECU ID does not match the A81 profile)';
      await page.evaluate((text) => toast(text), longer);
      assert.deepEqual(await page.evaluate(coveredByToast), [], `${size.width} x ${size.height}, two lines`);
      await screenshot(page, `names-toast-${size.width}`);
    }
  });

  test('the knock Alignment picker shows its whole text at both sizes', async () => {
    await page.locator('.nav[data-view="knock"]').click();
    for (const size of SIZES) {
      await page.setViewportSize(size);
      const select = page.locator('#knockAlignMode');
      await select.scrollIntoViewIfNeeded();
      // The width the picker takes for its longest option, against the width it has.
      const widths = await select.evaluate((element) => {
        const free = element.cloneNode(true);
        free.style.cssText = 'position:absolute;visibility:hidden;width:auto;min-width:0;max-width:none';
        document.body.appendChild(free);
        const needed = free.getBoundingClientRect().width;
        free.remove();
        return { needed, has: element.getBoundingClientRect().width };
      });
      assert.ok(widths.has >= widths.needed - 0.5, `${size.width} x ${size.height}: ${JSON.stringify(widths)}`);
    }
    await page.setViewportSize(SIZES[1]);
    await screenshot(page, 'names-knock-1100');
  });
});

describe('a damaged garage file at start', () => {
  test('is told in a sentence that says what was not loaded and where the file was kept', async () => {
    let dataDir;
    const session = await openReadyPage({
      prepare: async (host) => {
        dataDir = await host.peek('data_dir');
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(join(dataDir, 'garage-local.json'), '{"schema": "corvantis-loom-garage-local/1", "bikes": [');
      },
    });
    try {
      const { page } = session;
      await page.locator('#bsMsg .note.bad').waitFor();
      const note = await page.locator('#bsMsg').innerText();
      const kept = readdirSync(dataDir).find((name) => name.startsWith('garage-local.json.bad-'));
      assert.ok(kept, readdirSync(dataDir).join(', '));
      assert.equal(
        note,
        'Your bikes saved on this PC could not be loaded: unexpected end of the text at line 1 column 55. ' +
          `The file was kept as ${join(dataDir, kept)}.`,
      );
      assert.doesNotMatch(note, /json\.exception|parse_error|syntax error/i);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
});
