// What the rider typed and chose stays where the rider put it, in headless
// Chromium against the test host and a loopback fake of the accounts
// server, at 1440 × 900 and 1100 × 700, by the keyboard and by the mouse,
// with the real work held where it waits. A refusal of a Garage field that
// comes once the rider moved on leaves the focus, and the rest of the
// typing, with the rider, and says its words beside the control pressed;
// one that comes while the rider is still at the press takes the focus to
// its field.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { GARAGE_PATH as GARAGE, LOGIN_PATH as LOGIN, ME_PATH as ME, tokenPair, trackBike } from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { focused, framesOnBody, onAgain, watchFalls } from './focus-watch.mjs';
import { callHeld, holdCalls, releaseHeld, unholdCalls } from './held-calls.mjs';
import { openReadyPage, showScreen } from './page.mjs';

const SIZES = [
  { width: 1440, height: 900 },
  { width: 1100, height: 700 },
];

function serverGarage(bikes) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

async function engine(host, cmd, args = {}) {
  const reply = await host.invoke('engine', { cmd, args });
  if ('error' in reply) throw new Error(`${cmd}: ${reply.error}`);
  return reply.ok;
}

// How a rider presses a control: Enter on it, or a click.
const PRESS = {
  keyboard: async (page, control) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
  },
  mouse: (page, control) => page.locator(control).click(),
};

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
});
