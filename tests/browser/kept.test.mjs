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
// field. The Bike and ECU card's Bike picker shows the engine's bike, after
// a pick, after a choice in it and at start, and editing the card's texts
// never changes the bike's year or model.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { GARAGE_PATH as GARAGE, LOGIN_PATH as LOGIN, ME_PATH as ME, tokenPair, trackBike } from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { focused, framesOnBody, onAgain, watchFalls } from './focus-watch.mjs';
import { callHeld, holdCalls, releaseHeld, unholdCalls } from './held-calls.mjs';
import { engine } from './host.mjs';
import { chooseBike, openReadyPage, showScreen, waitInPage } from './page.mjs';

const SIZES = [
  { width: 1440, height: 900 },
  { width: 1100, height: 700 },
];

// Bike setup's Intake fields: the one the rider types into, and one the
// server's Garage changes.
const BRAND = '#bsf-ravolt-engine_intake_brand';
const PART = '#bsf-ravolt-engine_intake_partNumber';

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

// How a rider goes into a field: Tab from the control before it, or a click.
const ENTER = {
  keyboard: async (page, field) => {
    await page.evaluate((field) => {
      const stops = tabStops(document.body);
      stops[stops.indexOf(document.querySelector(field)) - 1].focus();
    }, field);
    await page.keyboard.press('Tab');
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
    fake.script('POST', LOGIN, { body: tokenPair() });
    fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
    garage = serverGarage([roundBike()]);
    fake.script('GET', GARAGE, () => ({ body: garage }));
    fake.script('PUT', GARAGE, (request) => {
      garage = request.json;
      return { body: garage };
    });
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

  // A pull of the server's Garage, pressed on the Garage card.
  async function pullNow() {
    await showScreen(page, 'garage');
    await page.locator('#cgPull').click();
    await onAgain(page, '#cgPull');
    await page.locator('#cgSel option[value="srv-a"]').waitFor({ state: 'attached' });
  }

  // The Garage card with its box `box` open.
  async function garageCard(box) {
    await showScreen(page, 'garage');
    await page.locator('#cgSel option').first().waitFor({ state: 'attached' });
    if (box && !(await page.locator(`#${box}`).evaluate((details) => details.open))) {
      await page.locator(`#${box} summary`).click();
    }
  }

  // Bike setup on the server's bike, its Intake tab open.
  async function intake() {
    await showScreen(page, 'garage');
    await chooseBike(page, 'srv-a');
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
          await page.locator(refused).fill(box === 'cgNewBox' ? '2022' : '');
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
    // which Save to my Garage sends).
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
        ready: async () => {
          await pullNow();
          await garageCard('cgEditBox');
          // The pull drew the bike's gearing here: the pick draws it again.
          await page.locator('#cgFront').fill('');
        },
        field: '#cgOct',
        witness: '#cgFront',
        brought: () => String(14 + (round % 5)),
        sent: null,
      },
    ];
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
          await PRESS[how](page, work.control);
          await callHeld(page, where);
          // The rider goes into the field, types over its text and selects
          // the last character typed.
          typed += 1;
          const text = work.field === '#cgOct' ? `9${typed % 10}` : `Q${typed}WERTY`;
          await ENTER[how](page, work.field);
          await page.keyboard.press('Control+A');
          await page.keyboard.type(text);
          await page.keyboard.press('Shift+ArrowLeft');
          await page.evaluate((field) => {
            window.__typedInto = document.querySelector(field);
          }, work.field);
          await releaseHeld(page);
          await onAgain(page, work.control);
          // The work has drawn once the field it brought a value to shows it.
          await waitInPage(
            page,
            ([witness, value]) => document.querySelector(witness)?.value === value,
            [work.witness, work.brought()],
            `${where}: ${work.witness} showing the work's value`,
          );
          const kept = await page.evaluate((field) => {
            const input = document.querySelector(field);
            return {
              drawnAgain: input !== window.__typedInto,
              value: input.value,
              selection: [input.selectionStart, input.selectionEnd],
              focused: document.activeElement === input,
            };
          }, work.field);
          if (work.field === BRAND) assert.equal(kept.drawnAgain, true, `${where}: Bike setup drawn again`);
          assert.deepEqual(
            { value: kept.value, selection: kept.selection, focused: kept.focused },
            { value: text, selection: [text.length - 1, text.length], focused: true },
            `${where}: the field after the work`,
          );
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
    const pickerShowing = (shown, what) =>
      waitInPage(
        page,
        (shown) => {
          const select = document.getElementById('bikeSel');
          return select.options[select.selectedIndex].textContent === shown;
        },
        shown,
        `${what}: the Bike picker showing ${shown}`,
      );
    const engineBike = async () => {
      const bike = await engine(host, 'garage.set', {});
      return `${bike.year} ${bike.make} ${bike.model}`;
    };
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
        assert.equal(await engineBike(), '2020 Honda CBR1000RR-R', `${where}: the engine's bike chosen in the picker`);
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
});
