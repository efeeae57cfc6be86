// What the rider typed and chose stays where the rider put it, in headless
// Chromium against the test host and a loopback fake of the accounts
// server, at 1440 × 900 and 1100 × 700, by the keyboard and by the mouse,
// with the real work held where it waits. A refusal of a Garage field that
// comes once the rider moved on leaves the focus, and the rest of the
// typing, with the rider, and says its words beside the control pressed;
// one that comes while the rider is still at the press takes the focus to
// its field. A text typed while Pull my Garage, Sync with Corvantis Garage
// or Tune this bike runs stays in the field drawn in its place, with its
// caret and selection, while the work's new values go into the fields the
// rider did not touch, and it goes to the engine when the rider leaves the
// field; a rows table's line the rider added and has not kept stays, with
// its cells' texts, after the engine's lines. The Bike and ECU card's Bike picker shows the engine's bike, after
// a pick, after a choice in it and at start, and editing the card's texts
// never changes the bike's year or model. The Garage card acts on the bike
// its picker shows: the gearing box holds that bike's values and saves
// them to it, a redraw keeps the rider's choice and says a chosen bike
// that left; a pick brings its year, make and model together, and the ECU
// variant its part number names.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { FUEL_TABLE, GARAGE_PATH as GARAGE, LOGIN_PATH as LOGIN, ME_PATH as ME, tokenPair, trackBike } from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { focused, framesOnBody, onAgain, watchFalls } from './focus-watch.mjs';
import { callHeld, holdCalls, releaseAll, releaseHeld, unholdCalls } from './held-calls.mjs';
import { engine } from './host.mjs';
import { waitNoting } from './waiting.mjs';
import { chooseBike, openReadyPage, showScreen, waitInPage } from './page.mjs';

const SIZES = [
  { width: 1440, height: 900 },
  { width: 1100, height: 700 },
];

// Bike setup's Intake fields: the one the rider types into, and one the
// server's Garage changes.
const BRAND = '#bsf-ravolt-engine_intake_brand';
const PART = '#bsf-ravolt-engine_intake_partNumber';

// Bike setup's Dyno sheet table, and a cell of its line `line` (from 0).
const DYNO = '#bsf-ravolt-engine_dyno_points';
const DYNO_CELL = (line, k) => `${DYNO} tbody tr:nth-child(${line + 1}) input[data-k="${k}"]`;

function serverGarage(bikes) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

// How a rider presses a control: Enter on it, or a click.
const PRESS = {
  keyboard: async (page, control) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
  },
  mouse: (page, control) => page.locator(control).click(),
};

// How a rider goes into a field: Tab from the control before it (a
// box's summary between them takes a Tab of its own), or a click.
const ENTER = {
  keyboard: async (page, field) => {
    await page.evaluate((field) => {
      const stops = tabStops(document.body);
      stops[stops.indexOf(document.querySelector(field)) - 1].focus();
    }, field);
    for (let tabs = 0; tabs < 2; tabs += 1) {
      await page.keyboard.press('Tab');
      if (await page.evaluate((field) => document.activeElement === document.querySelector(field), field)) return;
    }
    assert.fail(`Tab did not reach ${field}`);
  },
  mouse: (page, field) => page.locator(field).click(),
};

// How a rider leaves a field for `next`: Tab, or a click on it.
const LEAVE = {
  keyboard: (page) => page.keyboard.press('Tab'),
  mouse: (page, next) => page.locator(next).click(),
};

// Waits until the page has sent `value` to the engine as `sent` says: an
// edit of the Bike setup field `edit` ("garage.spec_set"), or the member
// `member` of the current bike ("garage.set").
const sentToEngine = (page, sent, value, what) =>
  waitInPage(
    page,
    ([sent, value]) =>
      window.__calls.some(
        (call) =>
          call.op === sent.op &&
          (sent.edit
            ? (call.args.edits || []).some((edit) => edit.key === sent.edit && edit.value === value)
            : call.args[sent.member] === value),
      ),
    [sent, value],
    what,
  );

// Notes from now on each text field whose value the page's code sets (a
// rider's typing sets none this way), by its place.
const noteDrawnTexts = (page) =>
  page.evaluate(() => {
    window.__drawnTexts = new Set();
    if (window.__notingTexts) return;
    window.__notingTexts = true;
    [HTMLInputElement, HTMLTextAreaElement].forEach((kind) => {
      const own = Object.getOwnPropertyDescriptor(kind.prototype, 'value');
      Object.defineProperty(kind.prototype, 'value', {
        ...own,
        set(value) {
          if (isTextField(this)) window.__drawnTexts.add(this);
          own.set.call(this, value);
        },
      });
    });
  });

// The text fields noted since noteDrawnTexts that the page's list of the
// fields a redraw sets does not hold, by their places.
const unlistedTexts = (page) =>
  page.evaluate(() =>
    [...window.__drawnTexts]
      .filter((field) => !DRAWN_TEXTS.some((listed) => field.matches(listed)))
      .map((field) => placeOf(field) || field.outerHTML),
  );

// Notes the page's engine calls from now on, each { op, args }.
const noteCalls = (page) =>
  page.evaluate(() => {
    window.__calls = [];
    if (window.__noting) return;
    window.__noting = true;
    const engineCall = window.call;
    window.call = (op, args) => {
      window.__calls.push({ op, args: JSON.parse(JSON.stringify(args || {})) });
      return engineCall(op, args);
    };
  });

describe('what the rider typed and chose stays', () => {
  let fake;
  let session;
  let page;
  let host;
  // The server's Garage: what a pull or a sync reads, and a sync writes.
  let garage;
  // Each round's bike differs, so that a work's new values show.
  let round = 0;

  // A 2023 bike of the server's Garage, its Intake's part number, its ECU
  // texts and its front sprocket new for the round.
  const roundBike = () => {
    round += 1;
    return trackBike({
      year: 2023,
      updatedAt: 6000 + round,
      front: 14 + (round % 5),
      ext: {
        loom: { octane: 93, ecuPartNumber: `38770-MKR-A${round}`, wrtVersion: '6.2', logBox: 'LB-1' },
        ravolt: { engine: { intake: { partNumber: `PN-${round}` } } },
      },
    });
  };

  before(async () => {
    fake = await FakeServer.start();
    garage = serverGarage([roundBike()]);
    scriptServer({ display_name: 'Dana', id: 7 });
    session = await openReadyPage({ host: { accountsBase: fake.base, tuneBase: fake.base, caFile: fake.caFile } });
    ({ page, host } = session);
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
    assert.ok('ok' in (await host.invoke('sign_in', { email: 'dana@example.test', password: 'pw' })));
    await pullNow();
    await engine(host, 'garage.pick', { id: 'srv-a' });
    await page.evaluate(() => redrawGarageCards());
  });

  after(async () => {
    await session?.close();
    await fake?.close();
  });

  // A check that failed while holding lets go of it here, so the next
  // check starts with nothing held.
  afterEach(async () => {
    await releaseAll(page);
  });

  // The server of the rider `me`, whose Garage is `garage`.
  function scriptServer(me) {
    fake.reset();
    fake.script('POST', LOGIN, { body: tokenPair() });
    fake.script('GET', ME, { body: me });
    fake.script('GET', GARAGE, () => ({ body: garage }));
    // A write keeps the bikes it does not carry, as the server does.
    fake.script('PUT', GARAGE, (request) => {
      const written = request.json.bikes || [];
      const ids = new Set(written.map((bike) => bike.id));
      garage = serverGarage([...garage.bikes.filter((bike) => !ids.has(bike.id)), ...written]);
      return { body: garage };
    });
  }

  // Waits until the Bike and ECU card's Bike picker shows `text`.
  const pickerShowing = (text, what) =>
    waitInPage(
      page,
      (text) => {
        const select = document.getElementById('bikeSel');
        return select.options[select.selectedIndex].textContent === text;
      },
      text,
      `${what}: the Bike picker showing ${text}`,
    );

  // A pull of the server's Garage, pressed on the Garage card, drawn once
  // the picker lists `id`.
  async function pullNow(id = 'srv-a') {
    await showScreen(page, 'garage');
    await page.locator('#cgPull').click();
    await onAgain(page, '#cgPull');
    await page.locator(`#cgSel option[value="${id}"]`).waitFor({ state: 'attached' });
  }

  // The Garage card with its box `box` open.
  async function garageCard(box) {
    await showScreen(page, 'garage');
    await page.locator('#cgSel option').first().waitFor({ state: 'attached' });
    if (box && !(await page.locator(`#${box}`).evaluate((details) => details.open))) {
      await page.locator(`#${box} summary`).click();
    }
  }

  // The Garage card's gearing box open on the bike just pulled, its front
  // sprocket emptied as a drawing does (no rider's text), so that a pick
  // shows it drawing the bike again.
  async function tunedBox() {
    await pullNow();
    await garageCard('cgEditBox');
    await page.evaluate(() => BOX_FILL.done);
    await page.locator('#cgFront').evaluate((field) => {
      field.value = '';
    });
  }

  // Bike setup on the server's bike `id`, its Intake tab open.
  async function intake(id = 'srv-a') {
    await showScreen(page, 'garage');
    await chooseBike(page, id);
    await page.locator('#bsTabs [data-tab="intake"]').click();
    await page.locator(BRAND).waitFor();
  }

  test('a refused Garage field takes the focus only from a rider still at the press; one who moved on keeps it and the typing', async () => {
    // [what, the control, its box, the field refused, its refused text, the field the rider moves to]
    const commands = [
      ['Save to my Garage', '#cgSave', 'cgEditBox', '#cgFront', '999', '#cgOct'],
      ['Create in my Garage', '#cnGo', 'cgNewBox', '#cnYear', '1800', '#cnOct'],
    ];
    // How the rider goes on while the field rules come: to the other field
    // by Shift+Tab or a click, or nowhere.
    const moves = {
      'Enter, then Shift+Tab away': { press: PRESS.keyboard, away: (page) => page.keyboard.press('Shift+Tab') },
      'a click, then a click away': { press: PRESS.mouse, away: (page, field) => page.locator(field).click() },
      'Enter, staying on the button': { press: PRESS.keyboard, away: null },
      'a click, staying on the button': { press: PRESS.mouse, away: null },
    };
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const [what, control, box, refused, bad, other] of commands) {
        for (const [how, move] of Object.entries(moves)) {
          const where = `${what}, ${how}, at ${size.width} × ${size.height}`;
          await garageCard(box);
          // The fields' texts before, which the rider puts back after.
          const was = [await page.locator(refused).inputValue(), await page.locator(other).inputValue()];
          await page.locator(refused).fill(bad);
          await page.locator(other).fill('');
          // The field rules are asked for afresh, as at the page's first
          // save, and held.
          await page.evaluate(() => {
            GARAGE_RULES = null;
          });
          await holdCalls(page, 'garage.spec_schema');
          await watchFalls(page);
          await move.press(page, control);
          await callHeld(page, where);
          if (move.away) {
            await move.away(page, other);
            await page.keyboard.type('12345');
          }
          await releaseHeld(page);
          await page.locator(`${refused}Err:not(:empty)`).waitFor();
          await onAgain(page, control);
          const words = await page.locator(`${refused}Err`).innerText();
          assert.equal(await page.locator(refused).getAttribute('aria-invalid'), 'true', `${where}: the field marked refused`);
          if (move.away) {
            await page.keyboard.type('67890');
            assert.equal(await focused(page), other, `${where}: the focus after the refusal`);
            assert.equal(await page.locator(other).inputValue(), '1234567890', `${where}: what the rider typed`);
            assert.equal(await page.locator(refused).inputValue(), bad, `${where}: the refused field`);
            const said = page.locator('.said[role="status"]');
            assert.equal(await said.count(), 1, `${where}: the refusal said beside ${control}`);
            assert.equal(await said.innerText(), words, `${where}: the words said`);
          } else {
            assert.equal(await focused(page), refused, `${where}: the focus after the refusal`);
          }
          assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
          await unholdCalls(page);
          await page.locator(refused).fill(box === 'cgNewBox' ? '2022' : was[0]);
          await page.locator(other).fill(was[1]);
        }
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  test('a text typed while a piece of work runs stays, caret and selection, in the field drawn in its place, and goes to the engine when the rider leaves', async () => {
    // Each work: its control, the call held, where the rider types, a field
    // the rider leaves alone and the value the work brings it, and the call
    // that takes the rider's text to the engine (none for the gearing box,
    // which Save to my Garage sends, nor for a rows table's cell, which Keep
    // rows sends). `redrawn` says the field is drawn anew; `text`, what the
    // rider types the `typed`th time; `left`, what the work left besides.
    // `movesOn`: the rider goes on into another field and types `text` there
    // before the work ends; the text typed first stays all the same, and
    // what it was drawn over no longer holds in the engine (`holds`).
    const works = [
      {
        what: 'Pull my Garage',
        control: '#cgPull',
        hold: () => holdCalls(page, [], ['garagePull']),
        ready: intake,
        field: BRAND,
        witness: PART,
        brought: () => `PN-${round}`,
        sent: { op: 'garage.spec_set', edit: 'engine.intake.brand' },
      },
      {
        what: 'Sync with Corvantis Garage',
        control: '#bsSync',
        hold: () => holdCalls(page, [], ['garageSync']),
        ready: intake,
        field: BRAND,
        witness: PART,
        brought: () => `PN-${round}`,
        sent: { op: 'garage.spec_set', edit: 'engine.intake.brand' },
        redrawn: true,
      },
      {
        // Two kept rows, and a third the rider added and has not kept: the
        // rider types into its hp cell while the sync runs.
        what: 'Sync with Corvantis Garage, a row added and not kept',
        control: '#bsSync',
        hold: () => holdCalls(page, [], ['garageSync']),
        ready: async () => {
          // The Intake tab first: Dyno sheet is drawn afresh from the engine.
          await intake();
          const rows = [
            { rpm: 8000, hp: 150, tq: 80 },
            { rpm: 10000, hp: 180, tq: 85 },
          ];
          await engine(host, 'garage.spec_set', {
            id: 'srv-a',
            edits: [{ ns: 'ravolt', key: 'engine.dyno.points', value: rows }],
            now_ms: Date.now(),
          });
          await page.evaluate(() => BS.reload());
          await page.locator('#bsTabs [data-tab="dyno"]').click();
          await page.locator(DYNO_CELL(1, 'rpm')).waitFor();
          await page.locator(`${DYNO} ~ .row [data-act="add"]`).click();
          await page.locator(DYNO_CELL(2, 'rpm')).fill('12000');
        },
        field: DYNO_CELL(2, 'hp'),
        witness: DYNO_CELL(0, 'rpm'),
        brought: () => '8000',
        sent: null,
        redrawn: true,
        text: (typed) => `20${typed % 10}`,
        left: async (where) => {
          const view = await engine(host, 'garage.spec_get', { id: 'srv-a' });
          const held = (view.values['ravolt:engine.dyno.points'] ?? []).map((row) => String(row.rpm));
          const shown = await page.locator(`${DYNO} input[data-k="rpm"]`).evaluateAll((inputs) => inputs.map((input) => input.value));
          assert.deepEqual(shown, [...held, '12000'], `${where}: the engine's rows, then the rider's`);
          // The rider removes the line added: a tab change keeps unkept
          // lines for their bike, and the next round starts from the
          // engine's.
          await page.locator(`${DYNO} tbody tr:nth-child(3) [data-act="remove"]`).click();
          await waitInPage(page, (table) => document.querySelector(table).tBodies[0].rows.length === 2, DYNO, `${where}: the line removed`);
          await onAgain(page, `${DYNO} tbody tr:nth-child(2) [data-act="remove"]`);
        },
      },
      {
        what: 'Tune this bike, WRT version',
        control: '#cgPick',
        hold: () => holdCalls(page, 'garage.pick'),
        ready: async () => {
          await pullNow();
          await garageCard();
        },
        field: '#wrtVer',
        witness: '#ecuPn',
        brought: () => `38770-MKR-A${round}`,
        sent: { op: 'garage.set', member: 'wrt_version' },
      },
      {
        what: 'Tune this bike, Fuel octane',
        control: '#cgPick',
        hold: () => holdCalls(page, 'garage.pick'),
        ready: tunedBox,
        field: '#cgOct',
        witness: '#cgFront',
        brought: () => String(14 + (round % 5)),
        sent: null,
      },
      {
        what: 'Tune this bike, Fuel octane, the rider moved on to the rear sprocket',
        control: '#cgPick',
        hold: () => holdCalls(page, 'garage.pick'),
        ready: tunedBox,
        field: '#cgOct',
        witness: '#cgFront',
        brought: () => String(14 + (round % 5)),
        sent: null,
        movesOn: { field: '#cgRear', text: '44' },
      },
      {
        what: 'Tune this bike, ECU part number, the rider moved on to Bike setup',
        control: '#cgPick',
        hold: () => holdCalls(page, 'garage.pick'),
        ready: async () => {
          await intake();
          await tunedBox();
        },
        field: '#ecuPn',
        witness: '#cgFront',
        brought: () => String(14 + (round % 5)),
        sent: { op: 'garage.set', member: 'ecu_part_number' },
        text: (typed) => `38770-MKR-Q${typed}`,
        movesOn: { field: BRAND, text: 'RiderBrand' },
        holds: async () => (await engine(host, 'garage.set', {})).ecu_part_number,
      },
      {
        what: 'Use this text, Row axis',
        control: '#useBoxBtn',
        hold: () => holdCalls(page, 'table.paste'),
        ready: async () => {
          // The fuel table pasted once, its axes drawn; pasted again, it
          // draws them again.
          await showScreen(page, 'tables');
          await page.locator('#tblSel').selectOption('fuel_iap');
          if (await page.locator('#pasteBox').isHidden()) await page.locator('#boxBtn').click();
          await page.locator('#pasteBox').fill(FUEL_TABLE);
          await page.locator('#useBoxBtn').click();
          await onAgain(page, '#useBoxBtn');
          await page.locator('#tblCard').waitFor();
          if (!(await page.locator('#axesBox').evaluate((details) => details.open))) await page.locator('#axesBox summary').click();
          await waitInPage(page, () => document.getElementById('rowAxis').value === '2000\t4000\t6000', null, 'the axes drawn');
          await page.locator('#colAxis').fill('');
        },
        field: '#rowAxis',
        witness: '#colAxis',
        brought: () => '20\t60\t100',
        sent: null,
      },
    ];
    // A text typed before the rider moved on stays in its field once the
    // work and its redraw are done, the field moved on to keeps its own,
    // and the engine holds the field's text, not the value drawn under it.
    const keptAfterMovingOn = async (work, text, where) => {
      await page.evaluate(() => BOX_FILL.done);
      assert.equal(await page.locator(work.field).inputValue(), text, `${where}: ${work.field} once the rider moved on`);
      assert.equal(
        await page.locator(work.movesOn.field).inputValue(),
        work.movesOn.text,
        `${where}: ${work.movesOn.field}, moved on to`,
      );
      if (!work.holds) return;
      await sentToEngine(page, work.sent, text, `${where}: the rider's text sent`);
      await waitNoting(
        `${where}: the engine holding ${text}`,
        (async () => {
          while ((await work.holds()) !== text) await new Promise((resolve) => setTimeout(resolve, 20));
        })(),
      );
    };
    let typed = 0;
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const work of works) {
        for (const how of ['keyboard', 'mouse']) {
          const where = `${work.what}, ${how}, at ${size.width} × ${size.height}`;
          // The server's Garage changes the field the rider leaves alone.
          garage = serverGarage([roundBike()]);
          await work.ready();
          await noteCalls(page);
          await work.hold();
          await watchFalls(page);
          await noteDrawnTexts(page);
          await PRESS[how](page, work.control);
          await callHeld(page, where);
          // The rider goes into the field, types over its text and selects
          // the last character typed.
          typed += 1;
          const text = work.text ? work.text(typed) : work.field === '#cgOct' ? `9${typed % 10}` : `Q${typed}WERTY`;
          await ENTER[how](page, work.field);
          await page.keyboard.press('Control+A');
          await page.keyboard.type(text);
          await page.keyboard.press('Shift+ArrowLeft');
          await page.evaluate((field) => {
            window.__typedInto = document.querySelector(field);
          }, work.field);
          if (work.movesOn) {
            await ENTER[how](page, work.movesOn.field);
            await page.keyboard.press('Control+A');
            await page.keyboard.type(work.movesOn.text);
          }
          await releaseHeld(page);
          await onAgain(page, work.control);
          // The work has drawn once the field it brought a value to shows it.
          await waitInPage(
            page,
            ([witness, value]) => document.querySelector(witness)?.value === value,
            [work.witness, work.brought()],
            `${where}: ${work.witness} showing the work's value`,
          );
          if (work.movesOn) {
            await keptAfterMovingOn(work, text, where);
            await unholdCalls(page);
            continue;
          }
          const kept = await page.evaluate((field) => {
            const input = document.querySelector(field);
            if (!input) return { drawnAgain: true, value: null, selection: null, focused: false };
            return {
              drawnAgain: input !== window.__typedInto,
              value: input.value,
              selection: [input.selectionStart, input.selectionEnd],
              focused: document.activeElement === input,
            };
          }, work.field);
          if (work.redrawn) assert.equal(kept.drawnAgain, true, `${where}: Bike setup drawn again`);
          assert.deepEqual(
            { value: kept.value, selection: kept.selection, focused: kept.focused },
            { value: text, selection: [text.length - 1, text.length], focused: true },
            `${where}: the field after the work`,
          );
          // Every text field the work's redraw set keeps a rider's text the
          // same way: it is on the page's list of them.
          assert.deepEqual(await unlistedTexts(page), [], `${where}: text fields a redraw set, missing from the page's list`);
          // The rider types on over the selection, then leaves the field.
          await page.keyboard.type('Z');
          const final = text.slice(0, -1) + 'Z';
          assert.equal(await page.locator(work.field).inputValue(), final, `${where}: what the rider typed`);
          if (work.field === BRAND) {
            assert.match(
              await page.locator(`${BRAND}-count`).innerText(),
              new RegExp(`^${final.length} of \\d+ characters$`),
              `${where}: the count under the field`,
            );
          }
          assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
          await LEAVE[how](page, work.witness);
          if (work.sent) await sentToEngine(page, work.sent, final, `${where}: the rider's text sent`);
          assert.equal(await page.locator(work.field).inputValue(), final, `${where}: the field once left`);
          if (work.left) await work.left(where);
          await unholdCalls(page);
        }
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  test('a text typed for a bike goes into no other bike, and one typed till the redraw is on screen stays in its field', async () => {
    const dyno = (rpm, hp, tq) => ({ points: [{ rpm, hp, tq }] });
    const track = trackBike({ id: 'srv-t', name: 'Track SP', ext: { ravolt: { engine: { intake: { brand: 'Akra' }, dyno: dyno(9000, 160, 82) } } } });
    const road = trackBike({ id: 'srv-r', name: 'Road SP', ext: { ravolt: { engine: { intake: { brand: 'Termi' }, dyno: dyno(8000, 150, 80) } } } });
    const brandOf = async (id) => (await engine(host, 'garage.spec_get', { id })).values['ravolt:engine.intake.brand'];
    const dynoOf = async (id) => JSON.stringify((await engine(host, 'garage.spec_get', { id })).values['ravolt:engine.dyno.points'] ?? null);
    // The Dyno tab of the bike `id`, with a line the rider added and has
    // not kept.
    const dynoAdded = async (id) => {
      await showScreen(page, 'garage');
      await chooseBike(page, id);
      await page.locator('#bsTabs [data-tab="dyno"]').click();
      await page.locator(DYNO_CELL(0, 'rpm')).waitFor();
      await page.locator(`${DYNO} ~ .row [data-act="add"]`).click();
      await page.locator(DYNO_CELL(1, 'rpm')).fill('12000');
    };
    // Each case: the bike Bike setup shows, the server's Garage the work
    // reads, the work pressed and held (and, once it ended, Bike setup's
    // read of the bike), what the rider types, the bike Bike setup draws,
    // whether its Filter brand keeps the rider's text (else it shows the
    // drawn bike's brand, and the engine's bikes keep theirs), and the
    // words of Bike setup's note.
    const cases = [
      {
        what: 'Pull my Garage drops the bike typed for',
        shown: 'srv-r',
        server: [track],
        control: '#cgPull',
        hold: () => holdCalls(page, [], ['garagePull']),
        typed: () => 'ForRoad',
        drawn: 'srv-t',
        kept: false,
        words: '“Road SP” left your Garage, so what you typed for it in Filter brand, “ForRoad”, was not saved.',
      },
      {
        // A rows table's line added and not kept, its hp typed while the
        // pull runs: the bike drawn shows its own lines.
        what: 'Pull my Garage drops the bike a line was added for',
        shown: 'srv-r',
        server: [track],
        open: dynoAdded,
        field: DYNO_CELL(1, 'hp'),
        watch: DYNO_CELL(0, 'rpm'),
        watched: '9000',
        leave: DYNO_CELL(0, 'tq'),
        engineValue: dynoOf,
        control: '#cgPull',
        hold: () => holdCalls(page, [], ['garagePull']),
        typed: () => '201',
        drawn: 'srv-t',
        kept: false,
        words: '“Road SP” left your Garage, so what you typed for it in Dyno points, “12000, 201”, was not saved.',
      },
      {
        what: 'Tune this bike draws another bike',
        shown: 'srv-r',
        server: [track, road],
        chosen: 'srv-t',
        control: '#cgPick',
        hold: () => holdCalls(page, 'garage.pick'),
        typed: () => 'ForRoad',
        drawn: 'srv-t',
        kept: false,
        words: 'Bike setup shows “Track SP” now, so what you typed for “Road SP” in Filter brand, “ForRoad”, was not saved.',
      },
      // The pull is done and Bike setup's read of the bike still to come:
      // the rider types, and leaves the field before the read comes or
      // once the bike is drawn.
      ...['before the read comes', 'once drawn'].map((left) => ({
        what: `Pull my Garage, a text typed after it and left ${left}`,
        shown: 'srv-t',
        server: [track, road],
        control: '#cgPull',
        hold: () => holdCalls(page, 'garage.spec_get', ['garagePull']),
        afterWork: true,
        leftFirst: left === 'before the read comes',
        typed: () => `Late${lates}`,
        drawn: 'srv-t',
        kept: true,
        words: '',
      })),
    ];
    let lates = 0;
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const one of cases) {
        for (const how of ['keyboard', 'mouse']) {
          const where = `${one.what}, ${how}, at ${size.width} × ${size.height}`;
          // The field typed into, the one watched for the redraw and its
          // text then, the one left to, and the engine's value of a bike.
          const into = one.field || BRAND;
          const watch = one.watch || into;
          const leave = one.leave || PART;
          const engineValue = one.engineValue || brandOf;
          garage = serverGarage([structuredClone(track), structuredClone(road)]);
          await pullNow('srv-r');
          await (one.open || intake)(one.shown);
          await page.evaluate(() => {
            document.getElementById('bsMsg').textContent = '';
          });
          garage = serverGarage(one.server.map((bike) => structuredClone(bike)));
          if (one.chosen) await CHOOSE[how](page, one.chosen);
          lates += 1;
          const typed = one.typed();
          const held = Object.fromEntries(await Promise.all(one.server.map(async (bike) => [bike.id, await engineValue(bike.id)])));
          const field = one.kept ? typed : one.watched ?? held[one.drawn];
          const brands = one.kept ? { ...held, [one.drawn]: typed } : held;
          await noteCalls(page);
          await one.hold();
          await PRESS[how](page, one.control);
          await callHeld(page, `${where}: the work held`);
          if (one.afterWork) {
            // The pull goes on and ends; Bike setup's read of the bike waits.
            await releaseHeld(page);
            await onAgain(page, one.control);
            await callHeld(page, `${where}: Bike setup's read held`);
          }
          await page.evaluate((field) => {
            window.__typedInto = document.querySelector(field);
          }, watch);
          await TYPE[how](page, into, typed);
          if (one.leftFirst) {
            await LEAVE[how](page, leave);
            await sentToEngine(page, { op: 'garage.spec_set', edit: 'engine.intake.brand' }, typed, `${where}: the text sent`);
          }
          await releaseHeld(page);
          if (!one.afterWork) await onAgain(page, one.control);
          // Bike setup has drawn once its Filter brand is another field, of
          // the bike it shows.
          await waitInPage(
            page,
            ([field, id]) => {
              const input = document.querySelector(field);
              return input && input !== window.__typedInto && document.getElementById('bsSel').value === id && !document.getElementById('bsCard').hasAttribute('aria-busy');
            },
            [watch, one.drawn],
            `${where}: Bike setup drawn for ${one.drawn}`,
          );
          assert.equal(await page.locator(watch).inputValue(), field, `${where}: ${watch} once drawn`);
          if (one.watch) assert.equal(await page.locator(into).count(), 0, `${where}: the line added for the bike before`);
          assert.equal(await page.locator('#bsMsg').innerText(), one.words, `${where}: Bike setup's words`);
          if (!one.leftFirst) {
            await LEAVE[how](page, leave);
            if (one.kept) await sentToEngine(page, { op: 'garage.spec_set', edit: 'engine.intake.brand' }, typed, `${where}: the text sent`);
          }
          assert.equal(await page.locator(watch).inputValue(), field, `${where}: ${watch} once left`);
          // A text sent is in once the page has drawn the state after it.
          if (one.kept) {
            await waitInPage(
              page,
              () => window.__calls.findLastIndex((call) => call.op === 'state') > window.__calls.findIndex((call) => call.op === 'garage.spec_set'),
              null,
              `${where}: the edit drawn`,
            );
          }
          for (const [id, value] of Object.entries(brands)) {
            assert.equal(await engineValue(id), value, `${where}: ${id}'s ${into} in the engine`);
          }
          await unholdCalls(page);
        }
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  test('the Bike picker shows the engine\'s bike, and editing the card\'s texts never changes its year or model', async () => {
    // What the picker shows, and how many bikes it offers.
    const picker = () =>
      page.evaluate(() => {
        const select = document.getElementById('bikeSel');
        return { shown: select.options[select.selectedIndex].textContent, offered: select.options.length };
      });
    const engineBike = async () => {
      const bike = await engine(host, 'garage.set', {});
      return `${bike.year} ${bike.make} ${bike.model}`;
    };
    // Waits until the engine holds `bike`: the page's call may still be on
    // its way when the picker already shows the choice.
    const engineHolding = (bike, what) =>
      waitNoting(
        what,
        (async () => {
          while ((await engineBike()) !== bike) await new Promise((resolve) => setTimeout(resolve, 20));
        })(),
      );
    const pick = async (how, id) => {
      await garageCard();
      await page.locator('#cgSel').selectOption(id);
      await PRESS[how](page, '#cgPick');
      await onAgain(page, '#cgPick');
    };
    // Each text of the card, edited as a rider does; the engine's bike
    // keeps its year and model, and the picker goes on showing it.
    let edits = 0;
    const editTexts = async (how, shown, bike, where) => {
      for (const [field, member, next] of [
        ['#ecuPn', 'ecu_part_number', '#wrtVer'],
        ['#wrtVer', 'wrt_version', '#logBox'],
        ['#logBox', 'log_box', '#ecuPn'],
      ]) {
        edits += 1;
        const text = `${member === 'ecu_part_number' ? '38770-MKR-B' : 'T'}${edits}`;
        await noteCalls(page);
        await ENTER[how](page, field);
        await page.keyboard.press('Control+A');
        await page.keyboard.type(text);
        await LEAVE[how](page, next);
        await sentToEngine(page, { op: 'garage.set', member }, text, `${where}: ${field} sent`);
        assert.equal(await engineBike(), bike, `${where}: the engine's bike after ${field} changed`);
        assert.deepEqual(await picker(), { shown, offered: 5 }, `${where}: the picker after ${field} changed`);
      }
    };
    garage = serverGarage([
      roundBike(),
      trackBike({ id: 'srv-19', name: 'Base', model: 'CBR1000RR-R', year: 2019 }),
      trackBike({ id: 'srv-21', name: 'Old SP', year: 2021 }),
    ]);
    await pullNow();
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const how of ['keyboard', 'mouse']) {
        const where = `${how} at ${size.width} × ${size.height}`;
        // A Garage bike of a year the picker does not offer: shown as its own.
        await pick(how, 'srv-a');
        await pickerShowing('2023 Honda CBR1000RR-R SP (from your Garage)', `${where}, the 2023 bike picked`);
        await editTexts(how, '2023 Honda CBR1000RR-R SP (from your Garage)', '2023 Honda CBR1000RR-R SP', `${where}, the 2023 bike`);
        await pick(how, 'srv-19');
        await pickerShowing('2019 Honda CBR1000RR-R (from your Garage)', `${where}, the 2019 bike picked`);
        await editTexts(how, '2019 Honda CBR1000RR-R (from your Garage)', '2019 Honda CBR1000RR-R', `${where}, the 2019 bike`);
        // A Garage bike the picker offers: its option, and no other.
        await pick(how, 'srv-21');
        await pickerShowing('2021 Honda CBR1000RR-R SP (SC82)', `${where}, the 2021 bike picked`);
        assert.equal((await picker()).offered, 4, `${where}: bikes offered`);
        // Chosen in the picker, a bike sets the year and model as before.
        await noteCalls(page);
        if (how === 'keyboard') {
          await page.locator('#bikeSel').focus();
          await page.keyboard.press('End');
        } else {
          await page.locator('#bikeSel').selectOption('2020-2022 Honda CBR1000RR-R (SC82)');
        }
        await sentToEngine(page, { op: 'garage.set', member: 'year' }, 2020, `${where}: the picker's bike sent`);
        await pickerShowing('2020-2022 Honda CBR1000RR-R (SC82)', `${where}, the picker's bike chosen`);
        await engineHolding('2020 Honda CBR1000RR-R', `${where}: the engine's bike chosen in the picker`);
      }
    }
    // At start the picker shows the bike the engine holds.
    await engine(host, 'garage.pick', { id: 'srv-a' });
    await page.reload();
    await page.locator('#firstRun .steps').waitFor();
    await pickerShowing('2023 Honda CBR1000RR-R SP (from your Garage)', 'at start');
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  // The Garage picker's choice, made by the keyboard (arrows, as a closed
  // picker takes them) or the mouse.
  const CHOOSE = {
    keyboard: async (page, id) => {
      const steps = await page.evaluate((id) => {
        const select = document.getElementById('cgSel');
        const to = Array.prototype.findIndex.call(select.options, (option) => option.value === id);
        return to - select.selectedIndex;
      }, id);
      await page.locator('#cgSel').focus();
      for (let i = 0; i < Math.abs(steps); i += 1) await page.keyboard.press(steps > 0 ? 'ArrowDown' : 'ArrowUp');
    },
    mouse: (page, id) => page.locator('#cgSel').selectOption(id),
  };

  // The rider's text in place of a field's: Ctrl+A and typing, or a fill.
  const TYPE = {
    keyboard: async (page, field, text) => {
      await page.locator(field).focus();
      await page.keyboard.press('Control+A');
      await page.keyboard.type(text);
    },
    mouse: (page, field, text) => page.locator(field).fill(text),
  };

  test('the Garage card acts on the bike its picker shows: the box holds that bike\'s values, a redraw keeps the choice, a bike gone is said', async () => {
    const track = trackBike({ id: 'srv-t', name: 'Track SP', front: 16, rear: 40, primary: 1.63, ext: { loom: { octane: 91 } } });
    const road = trackBike({
      id: 'srv-r',
      name: 'Road SP',
      front: 15,
      rear: 43,
      primary: 1.7,
      gears: [2.6, 2.1, 1.75, 1.5, 1.35, 1.25],
      ext: { loom: { octane: 98, tireCircMm: 1990 } },
    });
    const bare = { id: 'srv-b', make: 'Honda', model: 'CBR600RR', name: 'Bare', updatedAt: 5000 };
    // What the box shows of each bike: its own values, blank where it has none.
    const BOX = ['#cgPrimary', '#cgGears', '#cgFront', '#cgRear', '#cgTire', '#cgCirc', '#cgOct'];
    const shows = {
      'srv-t': ['1.63', '2.615, 2.058, 1.7, 1.478, 1.333, 1.214', '16', '40', '200/55-17', '', '91'],
      'srv-r': ['1.7', '2.6, 2.1, 1.75, 1.5, 1.35, 1.25', '15', '43', '200/55-17', '1990', '98'],
      'srv-b': ['', '', '', '', '', '', ''],
    };
    const boxShowing = (id, what) =>
      waitInPage(
        page,
        ([fields, values]) => fields.every((field, i) => document.querySelector(field).value === values[i]),
        [BOX, shows[id]],
        `${what}: the box showing ${id}'s values`,
      );
    const pickerValue = () => page.locator('#cgSel').inputValue();
    // How a redraw of the Garage list comes while, or after, the rider
    // chooses Road SP: a Sync that runs meanwhile, or an edit of Bike
    // setup's Filter brand left by Tab or a click.
    let edits = 0;
    const redraws = {
      'a Sync running': async (how) => {
        await holdCalls(page, [], ['garageSync']);
        await PRESS[how](page, '#bsSync');
        await callHeld(page, 'the sync held');
        await garageCard();
        await CHOOSE[how](page, 'srv-r');
        await releaseHeld(page);
        await onAgain(page, '#bsSync');
        await unholdCalls(page);
      },
      'a Bike setup edit': async (how) => {
        await CHOOSE[how](page, 'srv-r');
        await intake('srv-t');
        await noteCalls(page);
        edits += 1;
        await TYPE[how](page, BRAND, `Akra${edits}`);
        await LEAVE[how](page, PART);
        // The edit is in once the page has drawn the state after it, which
        // comes after the Garage list.
        await waitInPage(
          page,
          () => window.__calls.findIndex((call) => call.op === 'state') > window.__calls.findIndex((call) => call.op === 'garage.spec_set'),
          null,
          'the Bike setup edit drawn',
        );
        await showScreen(page, 'garage');
      },
    };
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const how of ['keyboard', 'mouse']) {
        for (const [way, redraw] of Object.entries(redraws)) {
          const where = `${way}, ${how}, at ${size.width} × ${size.height}`;
          garage = serverGarage([structuredClone(track), structuredClone(road), structuredClone(bare)]);
          await pullNow('srv-r');
          await garageCard('cgEditBox');
          await CHOOSE[how](page, 'srv-t');
          await PRESS[how](page, '#cgPick');
          await onAgain(page, '#cgPick');
          await boxShowing('srv-t', `${where}, Track SP tuned`);
          // A bike without gearing leaves the box blank.
          await CHOOSE[how](page, 'srv-b');
          await boxShowing('srv-b', `${where}, Bare chosen`);
          await CHOOSE[how](page, 'srv-t');
          await boxShowing('srv-t', `${where}, Track SP chosen again`);

          await redraw(how);
          assert.equal(await pickerValue(), 'srv-r', `${where}: the Garage picker after the redraw`);
          await garageCard('cgEditBox');
          await boxShowing('srv-r', `${where}, Road SP chosen`);
          await TYPE[how](page, '#cgOct', '95');
          await PRESS[how](page, '#cgSave');
          await onAgain(page, '#cgSave');
          await waitInPage(
            page,
            () => /Saved to your Garage/.test(document.getElementById('toast').textContent) || document.getElementById('cgSaveMsg').textContent,
            null,
            `${where}: the save's answer`,
          );
          assert.equal(await page.locator('#cgSaveMsg').innerText(), '', `${where}: the save's words`);
          const held = Object.fromEntries(garage.bikes.map((bike) => [bike.id, bike]));
          const gearing = (bike) => [bike.primary, bike.gears, bike.front, bike.rear, bike.ext.loom.octane, bike.ext.loom.tireCircMm];
          assert.deepEqual(gearing(held['srv-r']), [1.7, road.gears, 15, 43, 95, 1990], `${where}: Road SP on the server`);
          assert.deepEqual(gearing(held['srv-t']), gearing(track), `${where}: Track SP on the server`);
          assert.equal(await pickerValue(), 'srv-r', `${where}: the Garage picker after the save`);

          // Road SP leaves the Garage: the pull says so, and the picker
          // and the box show the bike tuned against.
          garage = serverGarage(garage.bikes.filter((bike) => bike.id !== 'srv-r'));
          await PRESS[how](page, '#cgPull');
          await onAgain(page, '#cgPull');
          assert.equal(
            await page.locator('#cgMsg').innerText(),
            'The bike you chose, “Road SP”, is no longer in your Garage, so the Garage picker shows “Track SP”.',
            `${where}: the words for the bike gone`,
          );
          assert.equal(await pickerValue(), 'srv-t', `${where}: the Garage picker once Road SP is gone`);
          await boxShowing('srv-t', `${where}, Road SP gone`);
        }
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  test('a rows table\'s unkept lines stay for their bike and account across a tab change and a sign-in of another rider', async () => {
    const dyno = { points: [{ rpm: 9000, hp: 160, tq: 82 }] };
    // Each round's bike is new, so that no round's lines meet another's.
    let rounds = 0;
    let id = null;
    const rpms = () => page.locator(`${DYNO} input[data-k="rpm"]`).evaluateAll((inputs) => inputs.map((input) => input.value));
    // Bike setup's tab `tab`, chosen by the keyboard or the mouse.
    const openTab = async (how, tab) => {
      await PRESS[how](page, `#bsTabs [data-tab="${tab}"]`);
      await page.locator(`#bsTabs [data-tab="${tab}"].on`).waitFor();
    };
    // How the Dyno table goes away and is drawn again for the same bike.
    const aways = {
      'the Intake tab chosen, then Dyno again': async (how) => {
        await openTab(how, 'intake');
        await page.locator(BRAND).waitFor();
        await openTab(how, 'dyno');
      },
      'another rider, whose Garage is not pulled, signed in, then the rider again': async (how) => {
        await host.invoke('sign_out', {});
        scriptServer({ display_name: 'Eli', id: 8 });
        assert.ok('ok' in (await host.invoke('sign_in', { email: 'eli@example.test', password: 'pw' })));
        await page.evaluate(() => signedInRedraw());
        await host.invoke('sign_out', {});
        scriptServer({ display_name: 'Dana', id: 7 });
        assert.ok('ok' in (await host.invoke('sign_in', { email: 'dana@example.test', password: 'pw' })));
        await page.evaluate(() => signedInRedraw());
        await pullNow(id);
        await chooseBike(page, id);
        await openTab(how, 'dyno');
      },
    };
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const how of ['keyboard', 'mouse']) {
        for (const [way, away] of Object.entries(aways)) {
          const where = `${way}, ${how}, at ${size.width} × ${size.height}`;
          rounds += 1;
          id = `srv-k${rounds}`;
          garage = serverGarage([trackBike({ id, name: `Kept ${rounds}`, ext: { loom: { octane: 91 }, ravolt: { engine: { dyno } } } })]);
          await pullNow(id);
          await chooseBike(page, id);
          await openTab(how, 'dyno');
          await page.locator(DYNO_CELL(0, 'rpm')).waitFor();
          await page.evaluate(() => {
            document.getElementById('bsMsg').textContent = '';
          });
          await PRESS[how](page, `${DYNO} ~ .row [data-act="add"]`);
          await TYPE[how](page, DYNO_CELL(1, 'rpm'), '12000');
          await TYPE[how](page, DYNO_CELL(0, 'hp'), '165');
          await away(how);
          await page.locator(DYNO_CELL(0, 'rpm')).waitFor();
          assert.deepEqual(await rpms(), ['9000', '12000'], `${where}: the lines`);
          assert.equal(await page.locator(DYNO_CELL(0, 'hp')).inputValue(), '165', `${where}: the cell changed`);
          assert.equal(await page.locator('#bsMsg').innerText(), '', `${where}: Bike setup's words`);
        }
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  test('the gearing box keeps the rider\'s unsaved text for its account, bike and field, and Save sends only the fields changed', async () => {
    const track = trackBike({ id: 'srv-t', name: 'Track SP', front: 16, rear: 40, ext: { loom: { octane: 91 } } });
    const road = trackBike({ id: 'srv-r', name: 'Road SP', front: 15, rear: 43, ext: { loom: { octane: 98 } } });
    // Another rider's Garage holds a bike of the same id.
    const theirs = trackBike({ id: 'srv-t', name: 'Their SP', front: 17, rear: 41, ext: { loom: { octane: 95 } } });
    const serverBike = (id) => garage.bikes.find((bike) => bike.id === id);
    const gearing = (id) => {
      const bike = serverBike(id);
      return { front: bike.front, rear: bike.rear, octane: bike.ext.loom.octane };
    };
    const boxFilled = () => page.evaluate(() => BOX_FILL.done);
    const boxShows = async (fields, where) => {
      await boxFilled();
      for (const [field, value] of Object.entries(fields)) {
        assert.equal(await page.locator(field).inputValue(), value, `${where}: ${field}`);
      }
    };
    const press = async (how, control) => {
      await PRESS[how](page, control);
      await onAgain(page, control);
    };
    const save = async (how, where) => {
      await press(how, '#cgSave');
      await waitInPage(
        page,
        () => /Saved to your Garage/.test(document.getElementById('toast').textContent) || document.getElementById('cgSaveMsg').textContent,
        null,
        `${where}: the save's answer`,
      );
      assert.equal(await page.locator('#cgSaveMsg').innerText(), '', `${where}: the save's words`);
    };
    const choose = async (how, id) => {
      await CHOOSE[how](page, id);
      await waitInPage(page, (id) => document.getElementById('cgEditBox').getAttribute('data-bike') === id, id, `${id} in the box`);
    };
    // Signs the rider `me` in, the server holding `bikes`, and draws the
    // page as a sign-in does.
    const signInAs = async (me, bikes) => {
      await host.invoke('sign_out', {});
      garage = serverGarage(bikes.map((bike) => structuredClone(bike)));
      scriptServer(me);
      assert.ok('ok' in (await host.invoke('sign_in', { email: 'rider@example.test', password: 'pw' })));
      await page.evaluate(() => signedInRedraw());
      await pullNow('srv-t');
      await garageCard('cgEditBox');
    };
    // Each case starts on Track SP of the rider's Garage, the box open, and
    // leaves nothing unsaved.
    const cases = {
      'a Pull brings the server\'s value into the fields the rider did not change': async (how, where) => {
        await choose(how, 'srv-r');
        await boxShows({ '#cgRear': '43' }, `${where}, Road SP chosen`);
        garage = serverGarage([structuredClone(track), { ...structuredClone(road), rear: 47, updatedAt: 9000 }]);
        await press(how, '#cgPull');
        await boxShows({ '#cgRear': '47' }, `${where}, pulled`);
        // The server's rear changes again, unpulled: a save sends no field
        // the rider did not change back over it.
        garage = serverGarage([structuredClone(track), { ...structuredClone(road), rear: 48, updatedAt: 9500 }]);
        await TYPE[how](page, '#cgOct', '95');
        await save(how, where);
        assert.deepEqual(gearing('srv-r'), { front: 15, rear: 48, octane: 95 }, `${where}: Road SP on the server`);
      },
      'a text typed stays over Tune this bike and a Pull of its bike': async (how, where) => {
        await TYPE[how](page, '#cgOct', '99');
        await press(how, '#cgPick');
        await boxShows({ '#cgOct': '99' }, `${where}, tuned`);
        await press(how, '#cgPull');
        await boxShows({ '#cgOct': '99', '#cgFront': '16' }, `${where}, pulled`);
        await TYPE[how](page, '#cgOct', '91');
      },
      'a text typed while Save runs stays unsaved and goes with the next Save': async (how, where) => {
        await TYPE[how](page, '#cgOct', '95');
        await holdCalls(page, [], ['garageEdit']);
        await PRESS[how](page, '#cgSave');
        await callHeld(page, `${where}: the save held`);
        await TYPE[how](page, '#cgRear', '44');
        await releaseHeld(page);
        await onAgain(page, '#cgSave');
        await unholdCalls(page);
        await boxShows({ '#cgRear': '44', '#cgOct': '95' }, `${where}, saved`);
        assert.deepEqual(gearing('srv-t'), { front: 16, rear: 40, octane: 95 }, `${where}: the first save`);
        await choose(how, 'srv-r');
        await choose(how, 'srv-t');
        await boxShows({ '#cgRear': '44' }, `${where}, Track SP chosen again`);
        await save(how, where);
        assert.deepEqual(gearing('srv-t'), { front: 16, rear: 44, octane: 95 }, `${where}: the next save`);
      },
      'a text typed for one rider goes into no other rider\'s bike of the same id': async (how, where) => {
        await TYPE[how](page, '#cgFront', '14');
        await TYPE[how](page, '#cgOct', '99');
        await choose(how, 'srv-r');
        await signInAs({ display_name: 'Eli', id: 8 }, [theirs]);
        await choose(how, 'srv-t');
        await boxShows({ '#cgFront': '17', '#cgOct': '95' }, `${where}, the other rider's bike`);
        await save(how, where);
        assert.deepEqual(gearing('srv-t'), { front: 17, rear: 41, octane: 95 }, `${where}: the other rider's bike on the server`);
        await signInAs({ display_name: 'Dana', id: 7 }, [track, road]);
        await choose(how, 'srv-t');
        await boxShows({ '#cgFront': '14', '#cgOct': '99' }, `${where}, the rider's own bike again`);
        await TYPE[how](page, '#cgFront', '16');
        await TYPE[how](page, '#cgOct', '91');
      },
    };
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const how of ['keyboard', 'mouse']) {
        for (const [what, run] of Object.entries(cases)) {
          const where = `${what}, ${how}, at ${size.width} × ${size.height}`;
          garage = serverGarage([structuredClone(track), structuredClone(road)]);
          await pullNow('srv-t');
          await garageCard('cgEditBox');
          await choose(how, 'srv-t');
          await boxShows({ '#cgFront': '16', '#cgRear': '40', '#cgOct': '91' }, `${where}, at the start`);
          await run(how, where);
          assert.deepEqual(await page.evaluate(() => UNSAVED.size), 0, `${where}: texts left unsaved`);
        }
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  test('a pick sets the bike\'s year, make and model together and the ECU variant its part number names; the Garage\'s tag stands while the Garage holds the bike', async () => {
    const bikes = [
      trackBike({ id: 'srv-23', name: 'New SP', year: 2023, ext: { loom: { octane: 93, ecuPartNumber: '38770-MKR-A81' } } }),
      trackBike({ id: 'srv-ny', name: 'No year', year: undefined }),
      trackBike({ id: 'srv-tx', name: 'Text year', year: '2021' }),
    ];
    const shown = () =>
      page.evaluate(() => {
        const select = document.getElementById('bikeSel');
        return select.options[select.selectedIndex].textContent;
      });
    const variantShowing = (variant, what) =>
      waitInPage(
        page,
        (variant) => document.getElementById('variantSel').value === variant && S.variant === variant,
        variant,
        `${what}: the variant ${variant}`,
      );
    const tune = async (how, id) => {
      await garageCard();
      await CHOOSE[how](page, id);
      await PRESS[how](page, '#cgPick');
      await onAgain(page, '#cgPick');
    };
    const engineYear = async () => (await engine(host, 'garage.set', {})).year;
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const how of ['keyboard', 'mouse']) {
        const where = `${how} at ${size.width} × ${size.height}`;
        garage = serverGarage(bikes.map((bike) => structuredClone(bike)));
        // A card with no part number and no variant.
        await engine(host, 'garage.set', { ecu_part_number: null });
        await engine(host, 'garage.set_variant', { variant: 'unknown' });
        await page.evaluate(() => {
          document.getElementById('ecuPn').value = '';
          return refresh();
        });
        await pullNow('srv-23');
        // Typed first by the keyboard round; the mouse round's card has none.
        if (how === 'keyboard') {
          await page.locator('#ecuPn').focus();
          await page.keyboard.type('38770-MKR-A31');
          await variantShowing('A31', `${where}, typed`);
        }
        await tune(how, 'srv-23');
        await pickerShowing('2023 Honda CBR1000RR-R SP (from your Garage)', `${where}, the 2023 bike`);
        assert.equal(await page.locator('#ecuPn').inputValue(), '38770-MKR-A81', `${where}: the part number picked`);
        await variantShowing('A81', `${where}, the 2023 bike's part number`);
        await waitInPage(page, () => document.getElementById('bikeChip').textContent.includes('sc82-a81'), null, `${where}: the header`);

        await tune(how, 'srv-ny');
        await pickerShowing('Honda CBR1000RR-R SP (from your Garage)', `${where}, the bike without a year`);
        assert.equal(await engineYear(), null, `${where}: the engine's year for the bike without one`);
        await variantShowing('A81', `${where}, a bike without a part number`);

        await tune(how, 'srv-tx');
        await pickerShowing('2021 Honda CBR1000RR-R SP (SC82)', `${where}, the year written as text`);
        assert.equal(await engineYear(), 2021, `${where}: the engine's year written as text`);
      }
    }
    // Another rider, whose Garage is empty, signs in: the bike stays the
    // engine's, and no longer the Garage's.
    await tune('mouse', 'srv-23');
    await pickerShowing('2023 Honda CBR1000RR-R SP (from your Garage)', 'before the other rider');
    await host.invoke('sign_out', {});
    garage = serverGarage([]);
    scriptServer({ display_name: 'Eli', id: 8 });
    assert.ok('ok' in (await host.invoke('sign_in', { email: 'eli@example.test', password: 'pw' })));
    await page.evaluate(() => signedInRedraw());
    await pickerShowing('2023 Honda CBR1000RR-R SP', 'the other rider signed in');
    assert.equal(await page.locator('#ecuPn').inputValue(), '38770-MKR-A81', 'the part number stays the card\'s');
    assert.equal(await shown(), '2023 Honda CBR1000RR-R SP');
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });
});
