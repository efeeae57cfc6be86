// One press, one piece of work, in headless Chromium against the test host
// and a loopback fake of the accounts server and tuning service, at
// 1440 × 900 and 1100 × 700. Every control the page lists as starting work
// (WORK_CONTROLS) is pressed twice in each way a rider presses twice (two
// Enters, Enter then Space, a double click, Enter then a click, Enter with
// Tab away and back, Enter then Escape, as each control takes them) while
// its work is held at a gate: it is busy from the press with the focus, the
// others of its group are off, the second press starts nothing, and once
// the work ends the control is on again with the focus, which never fell to
// the page. A control the list gains without a case here fails the suite.
// Then, with the real work held where it waits: the fuel mix's Save and
// Remove save once and keep the other Garage commands off; Save to my
// Garage and Create in my Garage are busy while the field rules are still
// coming and send once; a Bike setup line's Remove takes one line out and
// saves once, as Keep rows saves once; a double click on a knock button
// leaves the button under the pointer with the focus and imports once; and
// a Logs select the rider Tabbed to while an import ran keeps the focus
// when the list is drawn again.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  GARAGE_PATH as GARAGE,
  KNOCK_SHIFT_S,
  LOGIN_PATH as LOGIN,
  ME_PATH as ME,
  knockCsv,
  longRideCsv,
  rideCsv,
  tokenPair,
  trackBike,
} from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { focused, framesOnBody, onAgain, watchFalls } from './focus-watch.mjs';
import {
  callHeld,
  callsMade,
  holdCalls,
  passCalls,
  pointerClick,
  releaseAll,
  releaseHeld,
  releaseUntilDone,
  unholdCalls,
} from './held-calls.mjs';
import { engine } from './host.mjs';
import { chooseBike, importDone, openReadyPage, screenDrawn, showScreen, waitInPage } from './page.mjs';
import { pendingFuelSet } from './review-measure.mjs';

const SIZES = [
  { width: 1440, height: 900 },
  { width: 1100, height: 700 },
];

// Bike setup's Boost by rpm table (Power tab) and the Remove of its line
// `line`.
const BOOST = '#bsf-ravolt-engine_forcedInduction_controller_boostByRpm';
const LINE_REMOVE = (line) => `${BOOST} tbody tr:nth-child(${line + 1}) [data-act="remove"]`;

function serverGarage(bikes = [trackBike()]) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

// Holds every piece of work a press starts at a gate of the test's, in
// place of the work itself: the page's own press rule (startWork) still
// runs around it. Each piece begun is noted by the control it began for.
const gateWork = (page) =>
  page.evaluate(() => {
    window.__realStart = window.__realStart || window.startWork;
    window.__pieces = [];
    window.__gates = [];
    window.__letGo = window.__letGo || new Map();
    window.__letGo.set('gates', () => {
      window.__gates.splice(0).forEach((open) => open());
      window.startWork = window.__realStart;
    });
    window.startWork = (control, work, options) =>
      window.__realStart(
        control,
        () => {
          window.__pieces.push(control);
          return new Promise((resolve) => window.__gates.push(resolve));
        },
        options,
      );
  });
const ungateWork = (page) =>
  page.evaluate(() => {
    window.startWork = window.__realStart;
  });
const pieceBegun = (page, what) => waitInPage(page, () => window.__pieces.length > 0, null, `${what}: a piece of work begun`);
const openGates = (page) =>
  page.evaluate(() => {
    window.__gates.splice(0).forEach((open) => open());
  });

// How the pressed control stands while its work is held: busy, not
// disabled, with the focus (the control shown busy in its place, when it
// has one, busy too); each other control of its group off.
const holding = (page, pressed, shown) =>
  page.evaluate(
    ([pressed, shown]) => {
      const control = document.querySelector(pressed);
      const busy = document.querySelector(shown || pressed);
      const groups = Object.values(window.WORK_GROUPS).filter((selectors) => selectors.some((s) => control.matches(s)));
      const othersOn = groups
        .flatMap((selectors) => selectors.flatMap((s) => [...document.querySelectorAll(s)]))
        .filter((other) => other !== control && other !== busy && !other.disabled)
        .map((other) => other.id || other.outerHTML.slice(0, 60));
      return {
        pieces: window.__pieces.length,
        busy: busy.getAttribute('aria-busy') === 'true' && busy.getAttribute('aria-disabled') === 'true' && !busy.disabled,
        focused: document.activeElement === control || document.activeElement === busy,
        othersOn,
      };
    },
    [pressed, shown],
  );

// The ways a rider presses a control twice. Each takes the control's
// selector; the first press must begin a piece of work.
const KEY_PATTERNS = {
  'Enter twice': async (page, control) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
    await pieceBegun(page, control);
    await page.keyboard.press('Enter');
  },
  'Enter, then Space': async (page, control) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
    await pieceBegun(page, control);
    await page.keyboard.press('Space');
  },
  // Away backwards: the header and the rail stand before every control,
  // where a control last on the page has no stop after it.
  'Enter, Tab away and back, Enter': async (page, control) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
    await pieceBegun(page, control);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
  },
  'Enter, then Escape': async (page, control) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
    await pieceBegun(page, control);
    await page.keyboard.press('Escape');
  },
};
const POINTER_PATTERNS = {
  'a double click': async (page, control) => {
    await page.locator(control).scrollIntoViewIfNeeded();
    await page.locator(control).dblclick();
  },
  'Enter, then a click': async (page, control) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
    await pieceBegun(page, control);
    await pointerClick(page, control);
  },
};
// One press of a control, by the keyboard and by the mouse.
const PRESS_ONCE = {
  keyboard: async (page, control) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
  },
  mouse: (page, control) => page.locator(control).click(),
};
// A field that Enter presses takes keys only; in a dialog Escape closes
// the dialog, which ends nothing held here.
const BUTTON = { ...KEY_PATTERNS, ...POINTER_PATTERNS };
const IN_DIALOG = Object.fromEntries(Object.entries(BUTTON).filter(([name]) => name !== 'Enter, then Escape'));
const FIELD = Object.fromEntries(
  Object.entries(KEY_PATTERNS).filter(([name]) => name !== 'Enter, then Space' && name !== 'Enter, then Escape'),
);
// A file chooser's work starts when files are chosen: chosen twice.
const CHOOSER = {
  'files chosen twice': async (page, control) => {
    const choose = () =>
      page.locator(control).evaluate((input) => input.dispatchEvent(new Event('change', { bubbles: true })));
    await page.locator(control).focus();
    await choose();
    await pieceBegun(page, control);
    await choose();
  },
};

describe('one press, one piece of work', () => {
  let fake;
  let session;
  let page;
  let host;
  let localId;

  before(async () => {
    fake = await FakeServer.start();
    fake.script('POST', LOGIN, { body: tokenPair() });
    fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
    fake.script('GET', GARAGE, { body: serverGarage() });
    session = await openReadyPage({ host: { accountsBase: fake.base, tuneBase: fake.base, caFile: fake.caFile } });
    ({ page, host } = session);
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
    assert.ok('ok' in (await host.invoke('sign_in', { email: 'dana@example.test', password: 'pw' })));
    assert.ok('ok' in (await host.invoke('garage_pull', {})));
    const made = { name: 'Spare', make: 'Honda', model: 'CBR600RR', year: '2009', now_ms: Date.now(), salt: 1 };
    localId = (await engine(host, 'garage.local_new', made)).created;
    await engine(host, 'garage.fuelmix_save', {
      id: localId,
      mix: { components: [{ id: 'e85', name: 'E85', amount: 1 }], label: 'E85', unit: 'gal', result: { afr: 9.8, ethVolPct: 85 } },
      now_ms: Date.now(),
    });
    // A pending fuel set with one approved cell (a pasted table and a ride
    // over it), and a knock log lined up with a ride by hand.
    const set = await pendingFuelSet(host, 6);
    const change = set.changes[0];
    await engine(host, 'approval.set', { id: set.id, row: change.row, col: change.col, status: 'accepted' });
    await engine(host, 'log.import', { name: 'knock-ride.csv', text: rideCsv() });
    await page.evaluate(() => refresh());
    await showScreen(page, 'knock');
    await page.locator('#knockLog').selectOption({ label: 'knock-ride.csv' });
    await page.locator('#knockFile').setInputFiles({ name: 'knock.csv', mimeType: 'text/csv', buffer: Buffer.from(knockCsv()) });
    await page.waitForFunction(() => document.querySelector('#knockLevel').value === 'Knock Level');
    await page.locator('#knockLevelThr').fill('2');
    await page.locator('#knockAlignMode').selectOption('manual');
    await page.locator('#knockOffset').fill(String(-KNOCK_SHIFT_S));
    await page.locator('#knockImport').click();
    await page.locator('#knockMsg .note.ok').waitFor();
    // The Garage cards draw what the host's sign-in and pull brought.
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

  const closeDialog = () =>
    page.evaluate(() => {
      document.getElementById('signin').hidden = true;
    });

  // Bike setup on the bike made here, its tab `tab` open.
  async function bikeSetup(tab) {
    await showScreen(page, 'garage');
    await chooseBike(page, localId);
    if (tab) {
      await page.locator(`#bsTabs [data-tab="${tab}"]`).click();
      await page.locator(`#bsTabs [data-tab="${tab}"].on`).waitFor();
    }
  }

  // Bike setup's Power tab with at least `count` lines in Boost by rpm,
  // each line added with Add row, filled (each rpm new, above the others:
  // the engine keeps one line an rpm, sorted) and kept.
  let lastRpm = 4000;
  async function boostLines(count) {
    await bikeSetup('power');
    const lines = () => page.locator(`${BOOST} tbody tr`).count();
    while ((await lines()) < count) {
      const at = await lines();
      lastRpm += 250;
      await page.locator('#bsBody [data-act="add"]').click();
      await page.locator(`${BOOST} tbody tr`).nth(at).waitFor();
      await page.locator(`${BOOST} tbody tr:nth-child(${at + 1}) input[data-k="rpm"]`).fill(String(lastRpm));
      await page.locator(`${BOOST} tbody tr:nth-child(${at + 1}) input[data-k="psi"]`).fill(String(2 + at));
    }
    await page.locator('#bsBody [data-act="keep"]').click();
    await onAgain(page, '#bsBody [data-act="keep"]');
  }

  async function garageCard(box) {
    await showScreen(page, 'garage');
    await page.locator('#cgSel option').first().waitFor({ state: 'attached' });
    if (box && !(await page.locator(`#${box}`).evaluate((details) => details.open))) {
      await page.locator(`#${box} summary`).click();
    }
  }

  async function analyzeTab(tab) {
    await page.evaluate(() => show('analyze'));
    await screenDrawn(page, 'analyze');
    await page.locator(`#aTabs .tab[data-tab="${tab}"]`).click();
    await page.locator(`.apanel.on[data-panel="${tab}"]`).waitFor();
  }

  async function knockScreen() {
    await page.evaluate(() => show('knock'));
    await screenDrawn(page, 'knock');
  }

  async function signInDialog(panel) {
    await page.evaluate(() => openSignIn());
    await page.locator('#signin').waitFor();
    if (panel === 'terms') {
      await page.evaluate(() => {
        showTermsStep('google');
        document.getElementById('siTermsBox').checked = true;
        drawSignInControls();
      });
      return;
    }
    await page.locator('#siEmail').fill('dana@example.test');
    await page.locator('#siPassword').fill('pw');
  }

  async function review() {
    await page.evaluate(() => show('review'));
    await screenDrawn(page, 'review');
  }

  // Each control the page lists, made ready to press: `ready` shows it, on;
  // `press` is what it answers (its selector as listed, else a control of
  // it); `shows`, the control shown busy in its place; `ways`, the press
  // patterns it takes.
  const CASES = {
    '#cgPull': { ready: () => garageCard() },
    '#cgPick': { ready: () => garageCard() },
    '#cgSave': { ready: () => garageCard('cgEditBox') },
    '#cnGo': { ready: () => garageCard('cgNewBox') },
    '#pasteBtn': { ready: () => showScreen(page, 'tables') },
    '#useBoxBtn': {
      ready: async () => {
        await showScreen(page, 'tables');
        if (await page.locator('#pasteBox').isHidden()) await page.locator('#boxBtn').click();
      },
    },
    '#recBtn': { ready: () => showScreen(page, 'tables') },
    '#saveAxes': {
      ready: async () => {
        await showScreen(page, 'tables');
        await page.locator('#slotList .tile').first().click();
        await page.locator('#tblCard').waitFor();
        if (!(await page.locator('#axesBox').evaluate((details) => details.open))) await page.locator('#axesBox summary').click();
      },
    },
    '#logFile': { ready: () => showScreen(page, 'logs'), ways: CHOOSER },
    '#fuelRun': { ready: () => analyzeTab('fuel') },
    '#smoothRun': { ready: () => analyzeTab('smooth') },
    '#ignRun': { ready: () => analyzeTab('ign') },
    '#etvRun': { ready: () => analyzeTab('etv') },
    '#m4IgnRun': { ready: () => analyzeTab('m4ign') },
    '#m4IgnPin': { ready: () => analyzeTab('m4ign') },
    '#m4AfrRun': { ready: () => analyzeTab('m4afr') },
    '#m4GearRun': { ready: () => analyzeTab('m4gear') },
    '#m4SparkRun': { ready: () => analyzeTab('m4spark') },
    '#copyList [data-copy]': {
      ready: async () => {
        await page.evaluate(() => show('copy'));
        await screenDrawn(page, 'copy');
      },
      press: '#copyList [data-copy]',
    },
    '#saveSession': {
      ready: async () => {
        await page.evaluate(() => show('copy'));
        await screenDrawn(page, 'copy');
      },
    },
    '#signin [data-provider]': { ready: () => signInDialog('start'), press: '#signin [data-provider="google"]', ways: IN_DIALOG },
    '#siSubmit': { ready: () => signInDialog('start'), ways: IN_DIALOG },
    '#siPassword': { ready: () => signInDialog('start'), ways: FIELD },
    '#siCreate': { ready: () => signInDialog('terms'), ways: IN_DIALOG },
    '#bsSave': { ready: () => bikeSetup() },
    '#bsSync': { ready: () => bikeSetup() },
    '#bnGo': {
      ready: async () => {
        await bikeSetup();
        if (await page.locator('#bsNew').isHidden()) await page.locator('#bsNewToggle').click();
      },
    },
    '#bsRemoveYes': {
      ready: async () => {
        await bikeSetup();
        await page.evaluate(() => {
          document.getElementById('bsRemoveAsk').hidden = true;
        });
        await page.locator('#bsRemove').click();
        await page.locator('#bsRemoveYes').waitFor();
      },
      shows: '#bsRemove',
      ways: IN_DIALOG,
    },
    '#bsBody [data-act="add"]': { ready: () => bikeSetup('power') },
    '#bsBody [data-act="remove"]': { ready: () => boostLines(1), press: LINE_REMOVE(0) },
    '#bsBody [data-act="keep"]': { ready: () => bikeSetup('power') },
    '#fmTab [data-fm="save"]': { ready: () => bikeSetup('fuelmix') },
    '#fmTab [data-fm="unsave"]': { ready: () => bikeSetup('fuelmix') },
    '[data-decide]': { ready: review, press: '#rvList [data-decide="accepted"][data-idx="1"]' },
    '#rvSets [data-use-set]': { ready: review, press: '#rvSets [data-use-set]:not([disabled])' },
    '#knockImport': { ready: knockScreen },
    '#knockClear': { ready: knockScreen },
    '#knockMinus': { ready: knockScreen },
    '#knockPlus': { ready: knockScreen },
    '#knockAuto': { ready: knockScreen },
    '#acctSignOut': {
      ready: async () => {
        await page.evaluate(() => show('account'));
        await screenDrawn(page, 'account');
      },
    },
    '#hxExplain': {
      ready: async () => {
        await page.evaluate(() => show('halvex'));
        await screenDrawn(page, 'halvex');
      },
    },
  };

  test('every control the page lists as starting work has its case here', async () => {
    const listed = await page.evaluate(() => window.WORK_CONTROLS.slice());
    assert.deepEqual([...listed].sort(), Object.keys(CASES).sort());
  });

  test('every control that starts work takes one piece of work for two presses, at both sizes', async () => {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const [listed, c] of Object.entries(CASES)) {
        for (const [way, press] of Object.entries(c.ways ?? BUTTON)) {
          const where = `${listed}, ${way}, at ${size.width} × ${size.height}`;
          await closeDialog();
          await c.ready();
          const control = c.press ?? listed;
          await page.locator(control).first().waitFor();
          await page.waitForFunction(
            (control) => {
              const element = document.querySelector(control);
              return !element.disabled && element.getAttribute('aria-disabled') !== 'true';
            },
            control,
          );
          await page.locator(control).first().evaluate((element) => element.scrollIntoView({ block: 'center' }));
          // From the moment the rider is at the control.
          await page.locator(control).first().focus();
          await gateWork(page);
          await watchFalls(page);
          await press(page, control);
          const held = await holding(page, control, c.shows);
          assert.equal(held.pieces, 1, `${where}: pieces of work begun`);
          assert.equal(held.busy, true, `${where}: busy while its work runs`);
          assert.equal(held.focused, true, `${where}: the focus while its work runs is on ${await focused(page)}`);
          assert.deepEqual(held.othersOn, [], `${where}: others of its group on while it works`);
          await openGates(page);
          await onAgain(page, c.shows ?? control);
          assert.equal(await page.evaluate(() => window.__pieces.length), 1, `${where}: pieces of work in all`);
          await ungateWork(page);
          assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
          assert.notEqual(await focused(page), 'BODY', `${where}: the focus after the work`);
        }
      }
    }
    await closeDialog();
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  // The presses of a control twice with its real work held where it waits
  // (`hold`): each pattern gives one call of `counted`, the focus never
  // falls to the page, and `alsoOff` (the other Garage commands, say) is
  // off while it works; `done(where)`, when given, checks what the work
  // left.
  async function pressedTwiceHeld({ what, control, ready, hold, counted, alsoOff = [], patterns = BUTTON, done }) {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const [way, press] of Object.entries(patterns)) {
        const where = `${what}, ${way}, at ${size.width} × ${size.height}`;
        await ready();
        await page.locator(control).evaluate((element) => element.scrollIntoView({ block: 'center' }));
        await page.locator(control).focus();
        await hold();
        await watchFalls(page);
        // A pattern whose first press's work has run (AFTER_WORK) answers
        // true: nothing of it is held now.
        if (!(await press(page, control))) {
          await callHeld(page, where);
          assert.equal(await page.locator(control).getAttribute('aria-busy'), 'true', `${where}: busy while it works`);
          for (const other of alsoOff) {
            assert.equal(await page.locator(other).isDisabled(), true, `${where}: ${other} on while it works`);
          }
        }
        await releaseUntilDone(page, control);
        assert.equal(await callsMade(page, counted), 1, `${where}: calls of ${counted}`);
        if (done) await done(where);
        await unholdCalls(page);
        assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
        assert.notEqual(await focused(page), 'BODY', `${where}: the focus after the work`);
      }
    }
    await page.setViewportSize(SIZES[0]);
  }

  // The patterns of KEY_PATTERNS and POINTER_PATTERNS, for real work: the
  // first press has begun it once its first call is held.
  const firstEnter = async (page, control) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
    await callHeld(page, `${control}: its work begun`);
  };
  const HELD_PATTERNS = {
    'Enter twice': async (page, control) => {
      await firstEnter(page, control);
      await page.keyboard.press('Enter');
    },
    'Enter, then Space': async (page, control) => {
      await firstEnter(page, control);
      await page.keyboard.press('Space');
    },
    'Enter, Tab away and back, Enter': async (page, control) => {
      await firstEnter(page, control);
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
    },
    'Enter, then Escape': async (page, control) => {
      await firstEnter(page, control);
      await page.keyboard.press('Escape');
    },
    'a double click': (page, control) => page.locator(control).dblclick(),
    'Enter, then a click': async (page, control) => {
      await firstEnter(page, control);
      await pointerClick(page, control);
    },
  };

  // A double press from the keyboard whose first press's work is done
  // before the second comes: the second Enter lands on the control drawn in
  // the pressed one's place with the focus, right after the first's calls
  // went on; or both Enters with nothing held at all. Both answer true.
  const AFTER_WORK = {
    'Enter, then Enter once its work is done': async (page, control) => {
      await firstEnter(page, control);
      await releaseUntilDone(page, control);
      await page.keyboard.press('Enter');
      return true;
    },
    'Enter twice with nothing held': async (page, control) => {
      await passCalls(page);
      await page.locator(control).focus();
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      return true;
    },
  };

  test('the fuel mix saves once a press and turns the other Garage commands off while it saves', async () => {
    for (const [what, control, counted] of [
      ['Save mix to this bike', '#fmTab [data-fm="save"]', 'garage.fuelmix_save'],
      ['Remove saved mix', '#fmTab [data-fm="unsave"]', 'garage.fuelmix_save'],
    ]) {
      await pressedTwiceHeld({
        what,
        control,
        ready: async () => {
          await closeDialog();
          await bikeSetup('fuelmix');
          if (!(await page.locator(control).count())) {
            // The saved mix went with the last Remove: saved again.
            await page.locator('#fmTab [data-fm="save"]').click();
            await page.locator(control).waitFor();
          }
        },
        hold: () => holdCalls(page, counted),
        counted,
        alsoOff: ['#bsSync', '#bsSave', '#cgPull'],
        patterns: HELD_PATTERNS,
      });
    }
    assert.deepEqual(session.errors, []);
  });

  test('Save to my Garage and Create in my Garage are busy from the press while the field rules come, and send once', async () => {
    fake.script('PUT', GARAGE, (request) => ({ body: serverGarage(request.json.bikes ?? [trackBike()]) }));
    for (const [what, control, box, counted] of [
      ['Save to my Garage', '#cgSave', 'cgEditBox', 'garageEdit'],
      ['Create in my Garage', '#cnGo', 'cgNewBox', 'garageCreate'],
    ]) {
      await pressedTwiceHeld({
        what,
        control,
        ready: async () => {
          await closeDialog();
          await garageCard(box);
          await page.locator('#cgSel').selectOption({ index: 0 });
          if (box === 'cgNewBox') await page.locator('#cnName').fill('Spare SP');
          // The rules are asked for afresh, and held with the command.
          await page.evaluate(() => {
            GARAGE_RULES = null;
          });
        },
        hold: () => holdCalls(page, 'garage.spec_schema', [counted]),
        counted,
        patterns: HELD_PATTERNS,
      });
    }
    assert.deepEqual(session.errors, []);
  });

  test('a line\'s Remove pressed twice takes one line out and saves once; Keep rows pressed twice saves once', async () => {
    // The engine's lines of Boost by rpm, by their rpm.
    const boostRpms = async () => {
      const view = await engine(host, 'garage.spec_get', { id: localId });
      return (view.values['ravolt:engine.forcedInduction.controller.boostByRpm'] ?? []).map((line) => line.rpm);
    };
    const shownRpms = () => page.locator(`${BOOST} input[data-k="rpm"]`).evaluateAll((inputs) => inputs.map((input) => Number(input.value)));
    for (const [what, control, kept, patterns] of [
      ['Remove of the first line', LINE_REMOVE(0), (rpms) => rpms.slice(1), { ...HELD_PATTERNS, ...AFTER_WORK }],
      ['Keep rows', '#bsBody [data-act="keep"]', (rpms) => rpms, HELD_PATTERNS],
    ]) {
      let before;
      await pressedTwiceHeld({
        what,
        control,
        ready: async () => {
          await closeDialog();
          await boostLines(4);
          before = await shownRpms();
          assert.equal(before.length, 4, `${what}: lines before`);
        },
        hold: () => holdCalls(page, 'garage.spec_set', ['garageLocalSave']),
        counted: 'garage.spec_set',
        alsoOff: ['#bsSync', '#bsSave', '#cgPull', '#bsBody [data-act="add"]'],
        patterns,
        done: async (where) => {
          assert.equal(await callsMade(page, 'garageLocalSave'), 1, `${where}: saves of the garage file`);
          assert.deepEqual(await shownRpms(), kept(before), `${where}: the lines shown`);
          assert.deepEqual(await boostRpms(), kept(before), `${where}: the engine's lines`);
          // The first line's Remove is the one that took the pressed one's place.
          assert.ok(
            await page.evaluate((control) => document.activeElement.matches(control), control),
            `${where}: the focus after the work is on ${await focused(page)}`,
          );
        },
      });
    }
    assert.deepEqual(session.errors, []);
  });

  // A rows table's press whose work cannot be done, with the saves held at
  // their gate, by the keyboard and the mouse: nothing is saved, the table
  // shows what the engine holds, what the rider typed stays, and the words
  // under the table say why, with the focus on the control pressed. A
  // control the refused work put back is on at once, and its next press
  // does its work.
  test('a rows table\'s press that cannot do its work leaves the table as the engine holds it and says why', async () => {
    const DYNO = '#bsf-ravolt-engine_dyno_points';
    const AERO = '#bsf-ravolt-aero_mods';
    const set = (key, value) =>
      engine(host, 'garage.spec_set', { id: localId, edits: [{ ns: 'ravolt', key, value }], now_ms: Date.now() });
    const held = (key) => engine(host, 'garage.spec_get', { id: localId }).then((view) => view.values[`ravolt:${key}`] ?? []);
    const cells = (table, k) => page.locator(`${table} input[data-k="${k}"]`).evaluateAll((inputs) => inputs.map((input) => input.value));
    // Tab `tab` drawn with the engine's rows `rows` of `key`, the page's
    // view of the bike read again, its tab opened from another.
    async function tableOf(tab, key, rows) {
      await set(key, rows);
      await bikeSetup('engine');
      await page.evaluate(() => BS.reload());
      await bikeSetup(tab);
    }
    const DYNO_ROWS = [
      { rpm: 8000, hp: 150, tq: 80 },
      { rpm: 10000, hp: 180, tq: 85 },
      { rpm: 12000, hp: 200, tq: 84 },
    ];
    const AERO_ROWS = Array.from({ length: 12 }, (_, i) => ({ part: `Wing ${i + 1}`, dCd: 0.01, dAreaM2: null }));
    const cases = [
      {
        what: 'Remove of row 3 with row 1 changed and not kept',
        ready: async () => {
          await tableOf('dyno', 'engine.dyno.points', DYNO_ROWS);
          await page.locator(`${DYNO} tbody tr:nth-child(1) input[data-k="hp"]`).fill('1x0');
        },
        control: `${DYNO} tbody tr:nth-child(3) [data-act="remove"]`,
        words: [DYNO, 'Row 3 was not removed: Dyno points hp: “1x0” is not a number (1 to 2000).'],
        left: async (where) => {
          assert.deepEqual(await cells(DYNO, 'rpm'), ['8000', '10000', '12000'], `${where}: the rows shown`);
          assert.deepEqual(await cells(DYNO, 'hp'), ['1x0', '180', '200'], `${where}: what the rider typed`);
          assert.equal((await held('engine.dyno.points')).length, 3, `${where}: the engine's rows`);
        },
      },
      {
        // The engine refuses the rows left: the line comes back.
        what: 'Remove of row 2 the engine refuses',
        ready: async () => {
          // The rider puts row 1 back as the engine holds it: a line
          // changed and not kept stays with its table across a tab change.
          await page.locator(`${DYNO} tbody tr:nth-child(1) input[data-k="hp"]`).fill('150');
          await tableOf('dyno', 'engine.dyno.points', DYNO_ROWS);
        },
        refuse: 'The bike is no longer on this PC',
        control: `${DYNO} tbody tr:nth-child(2) [data-act="remove"]`,
        words: [DYNO, 'Row 2 was not removed: The bike is no longer on this PC.'],
        left: async (where) => {
          assert.deepEqual(await cells(DYNO, 'rpm'), ['8000', '10000', '12000'], `${where}: the rows shown`);
          assert.deepEqual(
            await page.locator(`${DYNO} tbody [data-act="remove"]`).evaluateAll((removes) => removes.map((remove) => remove.dataset.line)),
            ['0', '1', '2'],
            `${where}: the lines numbered`,
          );
          assert.equal((await held('engine.dyno.points')).length, 3, `${where}: the engine's rows`);
        },
        // The Remove put back takes the next press: its line goes.
        again: async (where) => {
          await waitInPage(page, (table) => document.querySelectorAll(`${table} tbody tr`).length === 2, DYNO, `${where}: row 2 gone`);
          await onAgain(page, '#bsSync');
          assert.deepEqual(await cells(DYNO, 'rpm'), ['8000', '12000'], `${where}: the rows shown after the next press`);
          assert.deepEqual(
            (await held('engine.dyno.points')).map((row) => row.rpm),
            [8000, 12000],
            `${where}: the engine's rows after the next press`,
          );
        },
      },
      {
        // The engine refuses the rows kept: the rider's text stays.
        what: 'Keep rows the engine refuses',
        ready: async () => {
          await tableOf('dyno', 'engine.dyno.points', DYNO_ROWS);
          await page.locator(`${DYNO} tbody tr:nth-child(1) input[data-k="hp"]`).fill('190');
        },
        refuse: 'The bike is no longer on this PC',
        control: `${DYNO} ~ .row [data-act="keep"]`,
        words: [DYNO, 'The bike is no longer on this PC'],
        left: async (where) => {
          assert.deepEqual(await cells(DYNO, 'hp'), ['190', '180', '200'], `${where}: what the rider typed`);
          assert.equal((await held('engine.dyno.points'))[0].hp, 150, `${where}: the engine's rows`);
        },
        // Keep rows takes the next press: the engine keeps the rider's row.
        again: async (where) => {
          await waitInPage(
            page,
            (table) => document.querySelector(`${table}-err`).textContent === '',
            DYNO,
            `${where}: the rows kept`,
          );
          await onAgain(page, '#bsSync');
          assert.equal((await held('engine.dyno.points'))[0].hp, 190, `${where}: the engine's rows after the next press`);
        },
      },
      {
        what: 'Add row at the most rows',
        ready: () => tableOf('aero', 'aero.mods', AERO_ROWS),
        control: `${AERO} ~ .row [data-act="add"]`,
        words: [AERO, 'Aero parts: at most 12 rows'],
        left: async (where) => {
          assert.equal((await cells(AERO, 'part')).length, 12, `${where}: the rows shown`);
          assert.equal((await held('aero.mods')).length, 12, `${where}: the engine's rows`);
        },
      },
    ];
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const c of cases) {
        for (const [how, press] of Object.entries(PRESS_ONCE)) {
          const where = `${c.what}, ${how}, at ${size.width} × ${size.height}`;
          await closeDialog();
          await c.ready();
          await page.locator(c.control).evaluate((element) => element.scrollIntoView({ block: 'center' }));
          await holdCalls(page, 'garage.spec_set', ['garageLocalSave']);
          if (c.refuse) {
            // The engine's refusal, counted as a call made.
            await page.evaluate((refusal) => {
              const held = window.call;
              window.call = (op, args) => {
                if (op !== 'garage.spec_set') return held(op, args);
                window.__made[op] = (window.__made[op] || 0) + 1;
                return Promise.reject(new Error(refusal));
              };
            }, c.refuse);
          }
          await watchFalls(page);
          await press(page, c.control);
          // The press's work is done once the other Garage commands are on.
          await onAgain(page, '#bsSync');
          const [table, words] = c.words;
          assert.equal(await page.locator(`${table}-err`).innerText(), words, `${where}: the words under the table`);
          assert.equal(await callsMade(page, 'garage.spec_set'), c.refuse ? 1 : 0, `${where}: edits sent`);
          assert.equal(await callsMade(page, 'garageLocalSave'), 0, `${where}: saves of the garage file`);
          await c.left(where);
          assert.ok(
            await page.evaluate((control) => document.activeElement.matches(control), c.control),
            `${where}: the focus after the press is on ${await focused(page)}`,
          );
          assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
          await unholdCalls(page);
          if (c.again) {
            // The control put back is on at once, and takes a press of its
            // own (the focus left first, so it is no second press of a
            // double one) with the engine taking the work now.
            const state = await page.locator(c.control).evaluate((control) => ({
              busy: control.getAttribute('aria-busy'),
              disabled: control.getAttribute('aria-disabled'),
            }));
            assert.ok(state.busy !== 'true' && state.disabled !== 'true', `${where}: the control put back is ${JSON.stringify(state)}`);
            await page.locator(`${c.words[0]} tbody tr:nth-child(1) input`).first().focus();
            await press(page, c.control);
            await c.again(where);
          }
        }
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  test('a double click on a knock button leaves it under the pointer with the focus, and imports once', async () => {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const button of ['#knockImport', '#knockPlus', '#knockAuto']) {
        const where = `a double click on ${button} at ${size.width} × ${size.height}`;
        await closeDialog();
        await knockScreen();
        await page.locator('#knockAlignMode').selectOption('manual');
        await page.locator('#knockOffset').fill(String(-KNOCK_SHIFT_S));
        await page.evaluate(() => {
          window.getSelection().removeAllRanges();
          document.getElementById('knockMsg').textContent = '';
        });
        // The rider goes to the button, with the screen at its top.
        await page.locator(button).focus();
        await page.evaluate(
          () =>
            new Promise((resolve) => {
              window.scrollTo(0, 0);
              requestAnimationFrame(() => requestAnimationFrame(resolve));
            }),
        );
        await holdCalls(page, []);
        await page.evaluate(() => {
          window.__imports = 0;
          const call = window.call;
          window.call = (op, args) => {
            if (op === 'knock.import') window.__imports += 1;
            return call(op, args);
          };
        });
        const before = await page.locator(button).boundingBox();
        const middle = { x: before.x + before.width / 2, y: before.y + before.height / 2 };
        await watchFalls(page);
        await page.mouse.dblclick(middle.x, middle.y);
        await page.locator('#knockMsg .note:not(.info)').waitFor();
        await onAgain(page, button);
        const after = await page.locator(button).boundingBox();
        assert.ok(
          middle.y >= after.y && middle.y <= after.y + after.height && middle.x >= after.x && middle.x <= after.x + after.width,
          `${where}: the button moved from under the pointer`,
        );
        assert.equal(await focused(page), button, `${where}: the focus after the answer`);
        assert.equal(await page.evaluate(() => window.getSelection().toString()), '', `${where}: the second click selected words`);
        assert.equal(await page.evaluate(() => window.__imports), 1, `${where}: imports`);
        assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
        await unholdCalls(page);
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  test('a Logs select Tabbed to while an import runs keeps the focus when the list is drawn again', async () => {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      const where = `at ${size.width} × ${size.height}`;
      await closeDialog();
      await showScreen(page, 'logs');
      const select = '#logList select[data-log="0"][data-role="afr"]';
      await page.locator(select).waitFor();
      await holdCalls(page, 'log.import');
      // A ride of its own at each size: a ride is imported once.
      const ride = longRideCsv(200 + size.width);
      await page.locator('#logFile').setInputFiles({ name: `another-${size.width}.csv`, mimeType: 'text/csv', buffer: Buffer.from(ride) });
      await callHeld(page, where);
      await page.locator(select).focus();
      await watchFalls(page);
      await releaseHeld(page);
      await importDone(page);
      await page.locator(`#logList .card:has-text("another-${size.width}.csv")`).waitFor();
      assert.ok(
        await page.evaluate((select) => document.activeElement.matches(select), select),
        `${where}: the focus after the import is on ${await focused(page)}`,
      );
      assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
      await unholdCalls(page);
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });
});
