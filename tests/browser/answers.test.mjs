// Where a command's answer stands and what it replaces, in headless Chromium
// against the test host and a loopback fake of the accounts server: the
// Garage card's busy line and failure stand beside the button pressed at the
// foot of its box, in view at both window sizes; a later answer takes an
// earlier success away, the toast included, and so does a warning; while
// one Garage command works
// the others are off, so none takes its words; "Save to my Garage" is off
// with its reason while there is no Garage bike; and "Use" is off while it
// works, so a double click uses the set once and reports no failure.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { ACCOUNTS_API as API, GARAGE_PATH as GARAGE, tokenPair, trackBike } from './fixtures.mjs';
import { FakeServer, heldReply, releaseHeldReplies } from './fake-server.mjs';
import { engine } from './host.mjs';
import { openReadyPage, screenshot, showScreen } from './page.mjs';
import { pendingFuelSet } from './review-measure.mjs';

const SIZES = [
  [1440, 900],
  [1100, 700],
];
const TROUBLE = 'The Corvantis servers are having trouble (HTTP 500). Try again later.';

function serverGarage(bikes = [trackBike()]) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

// Holds the server's next METHOD PATH request and answers `reply` once
// released.
function holdServer(fake, method, path, reply) {
  const held = heldReply(reply);
  const arrived = new Promise((resolve) => {
    fake.script(method, path, (request) => {
      resolve();
      return held.reply(request);
    });
  });
  return async () => {
    await arrived;
    held.release();
  };
}

async function openBox(page, id) {
  if (!(await page.locator(`#${id}`).evaluate((d) => d.open))) await page.locator(`#${id} summary`).click();
}

// Scrolls so that `selector` stands at the foot of the window, just above
// the safety footer, as a rider who filled its box from the top sees it.
async function buttonAtFoot(page, selector) {
  await page.locator(selector).evaluate((button) => {
    const footer = document.querySelector('.foot').getBoundingClientRect();
    const box = button.getBoundingClientRect();
    window.scrollBy(0, box.bottom - (footer.top - 4));
  });
}

// Where `text` is shown nearest `button` among the visible elements
// matching `selector` (its own line, or the words said beside the button):
// whether it lies whole inside the window above the footer, and how far it
// is from `button` (0 when they overlap vertically). An element in the
// window is taken before one out of it.
const placeOf = (page, selector, text, button) =>
  page.evaluate(
    ([selector, text, button]) => {
      const footer = document.querySelector('.foot').getBoundingClientRect();
      const pressed = document.querySelector(button).getBoundingClientRect();
      const places = [...document.querySelectorAll(selector)]
        .filter((element) => element.getClientRects().length > 0 && element.textContent.includes(text))
        .map((element) => {
          const box = element.getBoundingClientRect();
          return {
            inView: box.height > 0 && box.top >= 0 && Math.floor(box.bottom) <= Math.min(footer.top, window.innerHeight),
            gap: Math.round(Math.max(0, box.top - pressed.bottom, pressed.top - box.bottom)),
          };
        })
        .sort((a, b) => Number(b.inView) - Number(a.inView) || a.gap - b.gap);
      return places[0] ?? null;
    },
    [selector, text, button],
  );

// Where `selector` stands in the window: its top and bottom.
const spanOf = (page, selector) =>
  page.locator(selector).evaluate((element) => {
    const box = element.getBoundingClientRect();
    return { top: box.top, bottom: box.bottom };
  });

// Whether the point a click at the middle of `before` pressed still lies on
// `now`: the control stayed under the pointer.
const underPointer = (before, now) => {
  const middle = (before.top + before.bottom) / 2;
  return middle >= now.top && middle <= now.bottom;
};

const visibleText = (page) => page.evaluate(() => document.body.innerText);
const toastShown = (page) => page.locator('#toast').isVisible();

describe('Garage commands answer where the rider pressed, and each answer replaces the last', () => {
  let fake;
  let session;
  let page;
  let host;

  before(async () => {
    fake = await FakeServer.start();
    session = await openReadyPage({ host: { accountsBase: fake.base, caFile: fake.caFile } });
    ({ page, host } = session);
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
  });

  after(async () => {
    await page?.setViewportSize({ width: 1440, height: 900 });
    await session?.close();
    await fake?.close();
  });

  // A check that failed while a server reply was held lets it go here, so
  // the next check's work is not kept behind it.
  afterEach(() => releaseHeldReplies());

  // Signs in and pulls a Garage of one bike, once.
  async function pulled() {
    if ((await page.locator('#cgSel option').count()) > 0) return;
    fake.script('POST', `${API}/auth/login`, { body: tokenPair() });
    fake.script('GET', `${API}/me`, { body: { display_name: 'Dana', id: 7 } });
    assert.ok('ok' in (await host.invoke('sign_in', { email: 'dana@example.com', password: 'pw' })));
    fake.script('GET', GARAGE, { body: serverGarage() });
    await page.locator('#cgPull').click();
    await page.locator('#cgSel option').first().waitFor({ state: 'attached' });
  }

  test('"Save to my Garage" is off and says why while there is no Garage bike; on once there is one', async () => {
    await openBox(page, 'cgEditBox');
    assert.equal(await page.locator('#cgSel option').count(), 0);
    const before = fake.requests.length;
    const save = await page.locator('#cgSave').evaluate((button) => {
      const reasons = (button.getAttribute('aria-describedby') || '')
        .split(' ')
        .map((id) => document.getElementById(id))
        .filter((element) => element && element.getClientRects().length > 0);
      return { off: button.disabled, why: reasons.map((element) => element.textContent.trim()).join(' ') };
    });
    assert.equal(save.off, true, 'Save is on with no Garage bike to save to');
    assert.match(save.why, /no Garage bike/i);
    assert.equal(fake.requests.length, before, 'nothing is sent');

    await pulled();
    await page.waitForFunction(() => !document.getElementById('cgSave').disabled);
    assert.equal(await page.locator('#cgSaveWhy').isVisible(), false);
    assert.deepEqual(session.errors, []);
  });

  // The box's button at the foot of the window: its busy line and then its
  // failure stand beside it, inside the window, at both sizes.
  const AT_FOOT = [
    { what: 'Save to my Garage', box: 'cgEditBox', button: '#cgSave', busy: 'Saving to your Garage…' },
    {
      what: 'Create in my Garage',
      box: 'cgNewBox',
      button: '#cnGo',
      busy: 'Creating the bike in your Garage…',
      fill: (page) => page.locator('#cnName').fill('Spare SP'),
    },
  ];

  // Clicked at the foot of the window, the button stays under the pointer:
  // its answer is said beside it while the answer's own place is out of the
  // window.
  test('Save and Create show their wait and their failure beside the button, in view at both sizes', async () => {
    await pulled();
    await openBox(page, 'cgEditBox');
    await openBox(page, 'cgNewBox');
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      for (const c of AT_FOOT) {
        const where = `${c.what} at ${width}×${height}`;
        fake.reset();
        fake.script('GET', GARAGE, { body: serverGarage() });
        if (c.fill) await c.fill(page);
        const release = holdServer(fake, 'PUT', GARAGE, { status: 500, body: { message: 'boom' } });
        await buttonAtFoot(page, c.button);
        const pressedAt = await spanOf(page, c.button);
        await page.locator(c.button).click();
        await page.locator(`.waiting-line:has-text("${c.busy}")`).waitFor();
        const busy = await placeOf(page, '.waiting-line, .said', c.busy, c.button);
        assert.ok(busy.inView, `${where}: the busy line is out of view`);
        assert.ok(busy.gap <= 40, `${where}: the busy line stands ${busy.gap} px from the button`);
        await release();
        await page.locator(`#cgCard .note.bad:has-text("${TROUBLE}")`).waitFor();
        const failed = await placeOf(page, '#cgCard .note.bad, .said.bad', TROUBLE, c.button);
        assert.ok(failed.inView, `${where}: the failure is out of view`);
        assert.ok(failed.gap <= 40, `${where}: the failure stands ${failed.gap} px from the button`);
        assert.ok(underPointer(pressedAt, await spanOf(page, c.button)), `${where}: the button moved from under the pointer`);
        await screenshot(page, `answers-${c.box}-failed-${width}x${height}`);
      }
    }
    await page.setViewportSize({ width: 1440, height: 900 });
    assert.deepEqual(session.errors, []);
  });

  // The Garage commands of the Garage card and Bike setup.
  const GARAGE_COMMANDS = ['#cgPull', '#cgPick', '#cgSave', '#cnGo', '#bsSave', '#bsSync', '#bnGo'];
  // On: neither disabled nor busy with the work it started.
  const commandsOn = () =>
    page.evaluate(
      (ids) => ids.filter((id) => !document.querySelector(id).disabled && document.querySelector(id).getAttribute('aria-disabled') !== 'true'),
      GARAGE_COMMANDS,
    );

  test('while "Save to my Garage" works no other Garage command can take its place, and its answer is seen', async () => {
    await pulled();
    await openBox(page, 'cgEditBox');
    await openBox(page, 'cgNewBox');
    if (await page.locator('#bsNew').isHidden()) await page.locator('#bsNewToggle').click();
    await page.locator('#cgFront').fill('16');
    fake.reset();
    fake.script('GET', GARAGE, { body: serverGarage() });
    const puts = () => fake.requests.filter((request) => request.method === 'PUT').length;
    const putsBefore = puts();
    const release = holdServer(fake, 'PUT', GARAGE, { body: serverGarage() });
    await page.locator('#cgSave').click();
    await page.locator('.waiting-line:has-text("Saving to your Garage…")').waitFor();
    assert.deepEqual(await commandsOn(), [], 'a Garage command is on while Save works');
    // Pull pressed meanwhile does nothing.
    await page.locator('#cgPull').click({ force: true });
    assert.equal(await page.locator('.waiting-line:has-text("Saving to your Garage…")').count(), 1);
    assert.equal((await visibleText(page)).includes('Pulling your Garage…'), false);
    await release();
    await page.locator('#toast:has-text("Saved to your Garage")').waitFor();
    await page.waitForFunction(
      (ids) => ids.every((id) => !document.querySelector(id).disabled && document.querySelector(id).getAttribute('aria-disabled') !== 'true'),
      GARAGE_COMMANDS,
    );
    assert.equal(puts() - putsBefore, 1);
    assert.deepEqual(session.errors, []);
  });

  // A good save, then at once a save that fails or is refused: the
  // success's words go, the toast included.
  test('a save that fails or is refused right after a good one takes "Saved to your Garage" away', async () => {
    await pulled();
    await openBox(page, 'cgEditBox');
    const cases = [
      {
        what: 'the server fails',
        next: () => {
          fake.script('GET', GARAGE, { body: serverGarage() });
          fake.script('PUT', GARAGE, { status: 500, body: { message: 'boom' } });
        },
        answered: () => page.locator(`#cgCard .note.bad:has-text("${TROUBLE}")`).waitFor(),
      },
      {
        what: 'a field is refused',
        next: () => page.locator('#cgFront').fill('sixteen'),
        answered: () => page.locator('#cgEditBox [role="alert"]:not(:empty)').first().waitFor(),
      },
      {
        what: 'the server is gone',
        next: async () => {
          await page.locator('#cgFront').fill('16');
          await fake.close();
          fake = null;
        },
        answered: () => page.locator('#cgCard .note.bad:has-text("reach the Corvantis servers")').waitFor(),
      },
    ];
    for (const c of cases) {
      fake.reset();
      await page.locator('#cgFront').fill('16');
      fake.script('GET', GARAGE, { body: serverGarage() });
      fake.script('PUT', GARAGE, { body: serverGarage() });
      await page.locator('#cgSave').click();
      await page.locator('#toast:has-text("Saved to your Garage")').waitFor();
      await page.locator('#cgSave:enabled:not([aria-disabled="true"])').waitFor({ state: 'attached' });
      fake.reset();
      await c.next();
      await page.locator('#cgSave').click();
      await c.answered();
      assert.equal(await toastShown(page), false, `${c.what}: the toast of the good save stays up`);
      assert.equal((await visibleText(page)).includes('Saved to your Garage'), false, c.what);
    }
    await page.locator('#cgFront').fill('16');
    assert.deepEqual(session.errors, []);
  });

  test('"Bike added on this PC" goes when the next bike\'s year is refused', async () => {
    if (await page.locator('#bsNew').isHidden()) await page.locator('#bsNewToggle').click();
    await page.locator('#bnName').fill('Winter');
    await page.locator('#bnMake').fill('Honda');
    await page.locator('#bnModel').fill('CBR600RR');
    await page.locator('#bnYear').fill('2009');
    await page.locator('#bnGo').click();
    await page.locator('#bsMsg .note.ok:has-text("Bike added on this PC")').waitFor();

    await page.locator('#bsNewToggle').click();
    await page.locator('#bnName').fill('Spring');
    await page.locator('#bnYear').fill('20O9');
    await page.locator('#bnGo').click();
    await page.locator('#bsNew [role="alert"]:not(:empty)').first().waitFor();
    assert.equal((await visibleText(page)).includes('Bike added on this PC'), false);
    assert.equal(await toastShown(page), false);
    assert.equal((await engine(host, 'garage.remote_list')).bikes.filter((b) => b.local_only).length, 1);
    assert.deepEqual(session.errors, []);
  });

  test('a warning takes down the toast of an earlier success, as a failure does', async () => {
    await pulled();
    await showScreen(page, 'garage');
    await page.locator('#cgSel').selectOption('srv-a');
    await page.locator('#cgPick').click();
    await page.locator('#toast:has-text("Tuning against your Garage bike")').waitFor();
    // The toast stands until an answer takes it down, however slow the machine.
    await page.evaluate(() => clearTimeout(toastTimer));
    await showScreen(page, 'knock');
    assert.equal(await toastShown(page), true);
    await page.locator('#knockImport').click();
    await page.locator('#knockMsg .note.warn').waitFor();
    assert.equal(await page.locator('#knockMsg').innerText(), 'Choose the knock sensor log file first.');
    assert.equal(await toastShown(page), false, 'the success toast stands beside the warning');
    assert.deepEqual(session.errors, []);
  });
});

describe('"Use" on Review', () => {
  let session;
  let page;
  let host;
  let set;
  // The "approval.apply" calls the page made.
  const applies = (page) => page.evaluate(() => window.__applies);

  before(async () => {
    session = await openReadyPage();
    ({ page, host } = session);
    set = await pendingFuelSet(host, 4);
    await page.evaluate(() => {
      window.__applies = 0;
      const real = GL.engine;
      GL.engine = (name, args) => {
        if (name === 'approval.apply') window.__applies += 1;
        return real(name, args);
      };
    });
  });

  after(async () => {
    await session?.close();
  });

  async function approveOne(index) {
    const change = set.changes[index];
    await engine(host, 'approval.set', { id: set.id, row: change.row, col: change.col, status: 'accepted' });
    await page.evaluate(() => refresh());
    await showScreen(page, 'review');
    await page.locator('#rvSets button:has-text("Use 1 approved cell")').waitFor();
  }

  test('a double click uses the approved cell once and reports no failure', async () => {
    await approveOne(0);
    await page.locator('#rvSets button').dblclick();
    await page.locator('#rvMsg .note').first().waitFor();
    // Both clicks had their turn before the note is read.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
    assert.equal(await page.locator('#rvMsg .note.bad').count(), 0, await page.locator('#rvMsg').innerText());
    assert.equal(await page.locator('#rvMsg').innerText(), 'Used 1 approved cell. Go to Copy to WRT to paste the table back.');
    assert.equal(await applies(page), 1);
    assert.deepEqual(session.errors, []);
  });

  test('Use is off and says it works while its answer is held; a second press sends nothing', async () => {
    set = await pendingFuelSet(host, 5);
    await approveOne(1);
    const before = await applies(page);
    await page.evaluate(() => {
      const real = GL.engine;
      GL.engine = (name, args) => {
        if (name !== 'approval.apply') return real(name, args);
        GL.engine = real;
        const answer = real(name, args);
        return new Promise((resolve) => {
          window.__release = () => resolve(answer);
        });
      };
    });
    const use = page.locator(`#rvSets [data-use-set="${set.id}"]`);
    await use.click();
    await page.waitForFunction(() => typeof window.__release === 'function');
    assert.equal(await use.isDisabled(), true, 'Use is on while it works');
    assert.match(await page.locator('#rvMsg').innerText(), /…$/);
    await use.dispatchEvent('click');
    await page.evaluate(() => window.__release());
    await page.locator('#rvMsg .note.ok').waitFor();
    assert.equal((await applies(page)) - before, 1);
    assert.equal(await page.locator('#rvMsg .note.bad').count(), 0);
    assert.deepEqual(session.errors, []);
  });
});
