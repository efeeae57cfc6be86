// Where the focus goes, from the keyboard, in headless Chromium against the
// test host and a loopback fake of the accounts server and tuning service:
// the sign-in dialog takes the focus, keeps Tab inside and gives it back to
// what opened it; a button that is off while it works has the focus again
// when it comes back (or the focus moves to what it made); a chosen tab
// keeps it; the Fuel mix tab keeps it across its redraws and hands a
// removed row's focus to its neighbour; the remove question keeps Tab inside
// and gives the focus back; Cell detail's decision keeps it; the tabs move
// with the arrow keys; after the last Use it goes on to Copy to WRT, past
// an older run the table no longer fits (shown as such, never as a live
// Use), and Copy to WRT opens with the focus on its first control. The
// control that started a piece of work (Sign in or the password field, a
// knock button, the Logs chooser, a Garage command, Explain, Review's Use)
// keeps the focus while the work runs, busy and whole in the window, and a
// second Enter or Space on it does nothing: one piece of work, nothing else
// pressed, nothing typed; Cancel of a waiting sign-in is one Tab away. When
// the work ends the focus is where the rider left it, or on what the work
// drew in the control's place. Never does the focus fall to the page, where
// Tab starts over at the header.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  ACCOUNTS_API as API,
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
import { FakeServer, heldReply, releaseHeldReplies } from './fake-server.mjs';
import { focused, framesDrawn, framesOnBody, onAgain, watchFalls } from './focus-watch.mjs';
import { releaseAll } from './held-calls.mjs';
import { chooseBike, importDone, openReadyPage, showScreen, waitInPage } from './page.mjs';
import { WIDE_SLOT, pendingFuelSet } from './review-measure.mjs';

const COMMUNITY_TOKEN = `${API}/community/token`;
const EXPLAIN = '/v1/ravolt/tune/explain';

function serverGarage(bikes = [trackBike()]) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

// Waits until the focused element matches `selector`.
const focusReaches = (page, selector, what) =>
  waitInPage(
    page,
    (selector) => document.activeElement && document.activeElement.matches(selector),
    selector,
    async () => `${what}: the focus on ${selector}; it is on ${await focused(page)}`,
  );

// Lets the page finish what a key started (its answers and redraws).
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 150)));

async function go(page, view) {
  await showScreen(page, view);
}

const SIZES = [
  { width: 1440, height: 900 },
  { width: 1100, height: 700 },
];

// Whether the element lies whole in the window, above the safety footer.
const inWindow = (page, selector) =>
  page.locator(selector).evaluate((element) => {
    const box = element.getBoundingClientRect();
    const foot = document.querySelector('.foot').getBoundingClientRect().height;
    return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight - foot;
  });

// Holds every engine call the page makes to one of `names` (an operation
// or a list of them), so that its work stays in progress until releaseCall
// lets the oldest held one go on to the engine. Each call is counted in
// window.__made.
const holdCalls = (page, names) =>
  page.evaluate((names) => {
    window.__unheld = window.__unheld || window.call;
    window.__held = [];
    window.__made = 0;
    window.call = (op, args) => {
      if (!names.includes(op)) return window.__unheld(op, args);
      window.__made += 1;
      return new Promise((resolve) => window.__held.push(resolve)).then(() => window.__unheld(op, args));
    };
    window.__letGo = window.__letGo || new Map();
    window.__letGo.set('held calls', () => {
      const held = window.__held.splice(0);
      if (window.__unheld) window.call = window.__unheld;
      delete window.__unheld;
      held.forEach((go) => go());
    });
  }, [names].flat());
// Holds every call of the shell command `name` (a function of GL) the same
// way, until releaseCall lets the oldest held one go on to the shell.
const holdShell = (page, name) =>
  page.evaluate((name) => {
    window.__unheldShell = window.__unheldShell || GL[name];
    window.__held = [];
    window.__made = 0;
    const real = window.__unheldShell;
    GL[name] = (...args) => {
      window.__made += 1;
      return new Promise((resolve) => window.__held.push(resolve)).then(() => real(...args));
    };
    window.__letGo = window.__letGo || new Map();
    window.__letGo.set('held shell', () => {
      const held = window.__held.splice(0);
      if (window.__unheldShell) GL[name] = window.__unheldShell;
      delete window.__unheldShell;
      held.forEach((go) => go());
    });
  }, name);
const unholdShell = (page, name) =>
  page.evaluate((name) => {
    GL[name] = window.__unheldShell;
    delete window.__unheldShell;
  }, name);
const callHeld = (page, what) => waitInPage(page, () => window.__held.length > 0, null, what);
const releaseCall = (page) => page.evaluate(() => window.__held.shift()());
// How many calls were held, and how many are waiting now.
const callsMade = (page) => page.evaluate(() => ({ made: window.__made, waiting: window.__held.length }));
const unholdCalls = (page) =>
  page.evaluate(() => {
    window.call = window.__unheld;
    delete window.__unheld;
  });

// How the control `selector` stands while its work runs: the control that
// started the work has the focus and is busy (aria-disabled and aria-busy),
// never disabled, which would drop the focus, and lies whole in the window,
// above the safety footer.
const standing = (page, selector) =>
  page.evaluate((selector) => {
    const control = document.querySelector(selector);
    const box = control.getBoundingClientRect();
    const foot = document.querySelector('.foot').getBoundingClientRect().height;
    return {
      focused: document.activeElement === control,
      disabled: control.disabled,
      ariaDisabled: control.getAttribute('aria-disabled'),
      ariaBusy: control.getAttribute('aria-busy'),
      whole: box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight - foot,
    };
  }, selector);
const BUSY = { focused: true, disabled: false, ariaDisabled: 'true', ariaBusy: 'true', whole: true };

describe('the focus stays where the rider can go on', () => {
  let fake;
  let session;
  let page;
  let host;

  before(async () => {
    fake = await FakeServer.start();
    session = await openReadyPage({ host: { accountsBase: fake.base, tuneBase: fake.base, caFile: fake.caFile } });
    ({ page, host } = session);
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
  });

  after(async () => {
    await session?.close();
    await fake?.close();
  });

  // A check that failed while holding lets go of it here, so the next
  // check starts with nothing held.
  afterEach(async () => {
    await releaseAll(page);
    releaseHeldReplies();
  });

  // Each test starts with the dialog closed, whatever the one before left.
  const closeDialog = () =>
    page.evaluate(() => {
      document.getElementById('signin').hidden = true;
    });

  async function signedIn() {
    await closeDialog();
    if (await page.locator('#acctSignOut').count()) return;
    fake.script('POST', LOGIN, { body: tokenPair() });
    fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
    assert.ok('ok' in (await host.invoke('sign_in', { email: 'dana@example.test', password: 'pw' })));
    await page.evaluate(() => refresh());
  }

  // A bike made on this PC, made when there is none, shown in Bike setup.
  async function localBike() {
    const bikes = (await host.invoke('engine', { cmd: 'garage.remote_list', args: {} })).ok.bikes;
    let local = bikes.find((b) => b.local_only);
    if (!local) {
      const args = { name: 'Spare', make: 'Honda', model: 'CBR600RR', year: '2009', now_ms: Date.now(), salt: 1 };
      local = { id: (await host.invoke('engine', { cmd: 'garage.local_new', args })).ok.created };
      await page.evaluate(() => BS.reload());
    }
    await chooseBike(page, local.id);
    await page.locator('#bsTabs .tab').first().waitFor();
    return local;
  }

  async function openDialogFromKeyboard() {
    await go(page, 'account');
    await page.locator('#acctSignIn').focus();
    await page.keyboard.press('Enter');
    await page.locator('#signin').waitFor();
  }

  test('the sign-in dialog takes the focus, keeps Tab inside, and gives it back on Cancel, Escape and a failure', async () => {
    await openDialogFromKeyboard();
    await focusReaches(page, '#signin *', 'open');
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 12; i += 1) {
        await page.keyboard.press(key);
        await focusReaches(page, '#signin *', `${key} × ${i + 1}`);
      }
    }

    await page.locator('#siClose').focus();
    await page.keyboard.press('Enter');
    await focusReaches(page, '#acctSignIn', 'after Cancel');

    await page.keyboard.press('Enter');
    await focusReaches(page, '#signin *', 'open again');
    await page.keyboard.press('Escape');
    await focusReaches(page, '#acctSignIn', 'after Escape');

    fake.script('POST', LOGIN, { status: 401, body: { message: 'Wrong email or password.' } });
    await page.keyboard.press('Enter');
    await page.locator('#siEmail').fill('dana@example.test');
    await page.locator('#siPassword').fill('wrong');
    await page.locator('#siSubmit').focus();
    await page.keyboard.press('Enter');
    await page.locator('#siSubmit[aria-busy="false"]:enabled:not([aria-disabled="true"])').waitFor();
    await focusReaches(page, '#siSubmit', 'after a failed sign-in');
    assert.deepEqual(session.errors, []);
  });

  test('after a sign-in the focus is on the Account card drawn in place of the sign-in button', async () => {
    fake.reset();
    fake.script('POST', LOGIN, { body: tokenPair() });
    fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
    await closeDialog();
    await openDialogFromKeyboard();
    await page.locator('#siEmail').fill('dana@example.test');
    await page.locator('#siPassword').fill('right');
    await page.locator('#siPassword').press('Enter');
    await page.locator('#signin').waitFor({ state: 'hidden' });
    await focusReaches(page, '#acctCard *', 'after signing in');
    assert.deepEqual(session.errors, []);
  });

  // Each button from the keyboard: Enter while it has the focus, then the
  // focus where the rider goes on once the answer is in.
  test('a button that was off while it worked has the focus again, or the focus is on what it made', async () => {
    fake.reset();
    await signedIn();
    fake.script('GET', GARAGE, { body: serverGarage() });
    fake.script('PUT', GARAGE, { body: serverGarage() });
    fake.script('POST', COMMUNITY_TOKEN, { body: { token: 'C1', expires_at: 4102444800 } });
    fake.script('POST', EXPLAIN, { body: { text: 'It ran lean.', model: 'm1' } });
    await go(page, 'garage');
    await page.locator('#cgPull').click();
    await onAgain(page, '#cgPull');
    await page.locator('#cgSel option').first().waitFor({ state: 'attached' });
    if (!(await page.locator('#cgEditBox').evaluate((box) => box.open))) await page.locator('#cgEditBox summary').click();
    await page.locator('#cgSave').waitFor();

    const cases = [
      { what: 'Save to my Garage', button: '#cgSave', then: '#cgSave', done: '#toast:has-text("Saved to your Garage")' },
      { what: 'Sync', button: '#bsSync', then: '#bsSync', done: '#bsMsg .note' },
      {
        what: 'Add bike',
        button: '#bnGo',
        then: '#bsSel',
        before: async () => {
          await page.locator('#bsNewToggle').click();
          await page.locator('#bnName').fill('Winter');
          await page.locator('#bnMake').fill('Honda');
          await page.locator('#bnModel').fill('CBR600RR');
          await page.locator('#bnYear').fill('2009');
        },
        done: '#bsMsg .note.ok',
      },
      {
        what: 'Explain',
        button: '#hxExplain',
        then: '#hxExplain',
        before: async () => {
          await go(page, 'halvex');
          await page.locator('#hxExplain:enabled').waitFor();
        },
        done: '#hxAnswer .answer, #hxAnswer .note',
      },
    ];
    for (const c of cases) {
      if (c.before) await c.before();
      await page.evaluate(() => {
        document.querySelectorAll('.msg').forEach((area) => {
          area.textContent = '';
        });
        document.getElementById('toast').hidden = true;
      });
      await page.locator(c.button).focus();
      await page.keyboard.press('Enter');
      await page.locator(c.done).first().waitFor();
      await page.waitForFunction(
        (selector) => {
          const button = document.querySelector(selector);
          const off = button.disabled || button.getAttribute('aria-disabled') === 'true';
          return !off || button.offsetParent === null;
        },
        c.button,
      );
      await settle(page);
      await focusReaches(page, c.then, c.what);
    }
    assert.deepEqual(session.errors, []);
  });

  test('a Bike setup tab chosen with Enter keeps the focus, on every tab', async () => {
    await closeDialog();
    await go(page, 'garage');
    await localBike();
    const keys = await page.locator('#bsTabs .tab').evaluateAll((tabs) => tabs.map((tab) => tab.dataset.tab));
    assert.ok(keys.length > 10, keys.join());
    for (const key of keys) {
      await page.locator(`#bsTabs [data-tab="${key}"]`).focus();
      await page.keyboard.press('Enter');
      await settle(page);
      await focusReaches(page, `#bsTabs .tab.on[data-tab="${key}"]`, `tab ${key}`);
    }
  });

  test('the Fuel mix tab keeps the focus when the pump gas is left, a fuel is added or removed and the mix saved', async () => {
    await closeDialog();
    await go(page, 'garage');
    await localBike();
    await page.locator('#bsTabs [data-tab="fuelmix"]').click();
    await page.locator('#fm-pumpAki').waitFor();

    await page.locator('#fm-pumpAki').focus();
    await page.locator('#fm-pumpAki').fill('91');
    await page.keyboard.press('Tab');
    await settle(page);
    await focusReaches(page, '#fm-pumpEthPct', 'leaving Pump gas AKI');
    await page.locator('#fm-pumpEthPct').fill('5');
    await page.keyboard.press('Tab');
    await settle(page);
    await focusReaches(page, '#fm-boosterOz', 'leaving Pump gas ethanol');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await focusReaches(page, '#fm-pumpAki', 'Shift+Tab back');
    assert.equal(await page.locator('#fm-pumpAki').inputValue(), '91');
    assert.match(await page.locator('#fmRows select').first().evaluate((s) => s.selectedOptions[0].textContent), /91/);

    const rows = () => page.locator('#fmRows tbody tr').count();
    await page.locator('[data-fm="add"]').focus();
    await page.keyboard.press('Enter');
    await settle(page);
    assert.equal(await rows(), 3);
    await focusReaches(page, '[data-fm="add"]', 'Add fuel');

    // A removed row hands the focus to the row that takes its place, and
    // the last one to the row before it.
    await page.locator('[data-fm="remove"][data-row="0"]').focus();
    await page.keyboard.press('Enter');
    await settle(page);
    assert.equal(await rows(), 2);
    await focusReaches(page, '[data-fm="remove"][data-row="0"]', 'Remove of the first row');
    await page.locator('[data-fm="remove"][data-row="1"]').focus();
    await page.keyboard.press('Enter');
    await settle(page);
    assert.equal(await rows(), 1);
    await focusReaches(page, '[data-fm="remove"][data-row="0"]', 'Remove of the last row');

    await page.locator('#fmRows input[data-part="amount"]').fill('4');
    await page.locator('[data-fm="save"]').focus();
    await page.keyboard.press('Enter');
    await page.locator('#toast:has-text("Fuel mix saved to this bike")').waitFor();
    await settle(page);
    await focusReaches(page, '[data-fm="save"]', 'Save mix');
    assert.deepEqual(session.errors, []);
  });

  test('a removed line of a rows field hands the focus to its neighbour', async () => {
    await closeDialog();
    await go(page, 'garage');
    await localBike();
    await page.locator('#bsTabs [data-tab="aero"]').click();
    const table = page.locator('#bsf-ravolt-aero_mods');
    const box = table.locator('xpath=..');
    for (let i = 0; i < 3; i += 1) await box.locator('[data-act="add"]').click();
    const lines = () => table.locator('tbody tr').count();
    assert.equal(await lines(), 3);
    await table.locator('tbody tr').nth(1).locator('[data-act="remove"]').focus();
    // Each Remove saves the lines left; the next press waits for that save,
    // and for the 500 ms the control handed the place takes no press in (a
    // second key of a double press), by the page's clock.
    for (const [left, next, what] of [
      [2, '#bsf-ravolt-aero_mods tbody tr:nth-child(2) [data-act="remove"]', 'Remove of a middle line'],
      [1, '#bsf-ravolt-aero_mods tbody tr:nth-child(1) [data-act="remove"]', 'Remove of the last line'],
      [0, '#bsBody [data-act="add"]', 'Remove of the only line'],
    ]) {
      await page.keyboard.press('Enter');
      assert.equal(await lines(), left, what);
      await focusReaches(page, next, what);
      await onAgain(page, next);
      await page.evaluate(() => {
        window.__handedAt = performance.now();
      });
      await waitInPage(page, () => performance.now() - window.__handedAt >= 500, null, `${what}: 500 ms since its work ended`);
    }
    await settle(page);
    assert.deepEqual(session.errors, []);
  });

  test('the remove question takes the focus, keeps Tab inside, and gives it back on Escape and after Remove', async () => {
    await closeDialog();
    await go(page, 'garage');
    await localBike();
    await page.locator('#bsRemove:visible').waitFor();
    await page.locator('#bsRemove').focus();
    await page.keyboard.press('Enter');
    await focusReaches(page, '#bsRemoveAsk *', 'question open');
    for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      await focusReaches(page, '#bsRemoveAsk button', key);
    }
    await page.keyboard.press('Escape');
    await focusReaches(page, '#bsRemove', 'after Escape');

    await page.keyboard.press('Enter');
    await page.locator('#bsRemoveYes').focus();
    await page.keyboard.press('Enter');
    await page.locator('#bsMsg .note.ok:has-text("Removed")').waitFor();
    await settle(page);
    await focusReaches(page, '#bsSel', 'after Remove');
    assert.deepEqual(session.errors, []);
  });

  // The tab pattern, on every bar of tabs: Left and Right move the focus
  // (round at the ends), Home and End go to the ends, Enter chooses.
  test('the Analyze and Bike setup tabs move with the arrow keys, and Enter chooses', async () => {
    await closeDialog();
    const bars = [
      ['#aTabs', async () => {
        await go(page, 'tables');
        await page.locator('#toAnalyze').click();
      }],
      ['#bsTabs', async () => {
        await go(page, 'garage');
        await localBike();
      }],
    ];
    for (const [bar, open] of bars) {
      await open();
      const keys = await page.locator(`${bar} .tab`).evaluateAll((tabs) => tabs.map((tab) => tab.dataset.tab));
      const at = (i) => `${bar} [data-tab="${keys[(i + keys.length) % keys.length]}"]`;
      await page.locator(at(0)).click();
      await focusReaches(page, at(0), `${bar}: the first tab`);
      for (let i = 1; i <= keys.length; i += 1) {
        await page.keyboard.press('ArrowRight');
        await focusReaches(page, at(i), `${bar}: ArrowRight to ${i}`);
      }
      await page.keyboard.press('ArrowLeft');
      await focusReaches(page, at(-1), `${bar}: ArrowLeft from the first`);
      await page.keyboard.press('Home');
      await focusReaches(page, at(0), `${bar}: Home`);
      await page.keyboard.press('End');
      await focusReaches(page, at(-1), `${bar}: End`);
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('Enter');
      await settle(page);
      await focusReaches(page, `${at(-2)}.on[aria-selected="true"]`, `${bar}: Enter chooses`);
      assert.equal(await page.locator(`${bar} [aria-selected="true"]`).count(), 1);
      assert.equal(await page.locator(bar).getAttribute('role'), 'tablist');
    }
    assert.equal(await page.locator(`section[data-view="analyze"] .apanel.on`).getAttribute('data-panel'), 'm4gear');
    assert.deepEqual(session.errors, []);
  });

  test('after Use of the newer run the older one is shown as no longer usable, and the focus goes on to Copy to WRT, and into it', async () => {
    await closeDialog();
    const older = await pendingFuelSet(host, 6);
    // A second run of the same table and ride, from the page.
    await page.evaluate(() => refresh());
    await page.evaluate(() => show('analyze'));
    await page.locator('#aTabs [data-tab="fuel"]').click();
    await page.locator('#fuelSlot').selectOption(WIDE_SLOT);
    await page.locator('#fuelTarget').selectOption('const:13.0');
    await page.locator('#fuelOut').evaluate((out) => {
      out.textContent = '';
    });
    await page.locator('#fuelRun').click();
    const newer = await page.locator('#fuelOut [data-open-set]').getAttribute('data-open-set');
    assert.notEqual(newer, older.id);
    // The same cell approved in both runs.
    const change = older.changes[0];
    for (const id of [older.id, newer]) {
      const decided = await host.invoke('engine', {
        cmd: 'approval.set',
        args: { id, row: change.row, col: change.col, status: 'accepted' },
      });
      assert.ok('ok' in decided, JSON.stringify(decided));
    }
    await page.evaluate(() => refresh());
    await go(page, 'review');
    assert.equal(await page.locator('#rvSets [data-use-set]:enabled').count(), 2);

    const use = page.locator(`#rvSets [data-use-set="${newer}"]:enabled`);
    await use.focus();
    await page.keyboard.press('Enter');
    await page.locator('#rvMsg .note.ok').waitFor();
    await focusReaches(page, '#rvMsg [data-go="copy"]', 'after Use of the newer run');
    // The older run's approved cell no longer fits the table: no Use for it.
    assert.equal(await page.locator('#rvSets [data-use-set]').count(), 0, 'a Use is left');
    assert.equal(
      await page.locator('#rvSets').innerText(),
      'IAP Fuel Map · Lower Injector\nFuel from logs · 1 approved of 6\n' +
        "Can't be used: the table changed since this run. Run the analysis again.",
    );

    await page.keyboard.press('Enter');
    await page.locator('section.pane.on[data-view="copy"]').waitFor();
    await focusReaches(page, 'section[data-view="copy"] [data-copy]', 'Copy to WRT opened');
    assert.equal(
      await page.evaluate(() => document.activeElement === document.querySelector('section[data-view="copy"] [data-copy]')),
      true,
      'the first control of Copy to WRT',
    );
    assert.deepEqual(session.errors, []);
  });

  test('"Approve this cell" leaves the focus on the cell\'s decision', async () => {
    await closeDialog();
    const set = await pendingFuelSet(host, 4);
    await page.evaluate(() => refresh());
    await go(page, 'review');
    await page.locator('#rvList tbody tr').first().click();
    await page.getByRole('button', { name: 'Approve this cell' }).focus();
    await page.keyboard.press('Enter');
    await page.locator('#cellMain .st:has-text("Approved")').waitFor();
    await settle(page);
    await focusReaches(page, '#cellMain [data-decide]', 'after Approve this cell');
    assert.ok(set.changes.length > 0);
    assert.deepEqual(session.errors, []);
  });

  // The login is held at the fake server, so the sign-in is seen waiting.
  // The second key comes while it waits: it must press neither Cancel nor
  // anything else, nor type into the password.
  test('a sign-in keeps the focus on what started it, busy, takes no second key, and Cancel is one Tab away', async () => {
    const refused = { status: 401, body: { message: 'Wrong email or password.' } };
    const signedInAnswer = { body: tokenPair() };
    const cases = [
      { how: 'Enter twice in the password', from: '#siPassword', keys: ['Enter', 'Enter'], answer: signedInAnswer, then: '#acctCard *' },
      { how: 'Enter, then Space, in the password', from: '#siPassword', keys: ['Enter', 'Space'], answer: refused, then: '#siPassword' },
      { how: 'Enter twice on Sign in', from: '#siSubmit', keys: ['Enter', 'Enter'], answer: signedInAnswer, then: '#acctCard *' },
      { how: 'Space twice on Sign in', from: '#siSubmit', keys: ['Space', 'Space'], answer: signedInAnswer, then: '#acctCard *' },
      { how: 'Enter twice on Sign in', from: '#siSubmit', keys: ['Enter', 'Enter'], answer: refused, then: '#siSubmit' },
    ];
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const c of cases) {
        const where = `${c.how}, answered ${c.answer.status ?? 200}, at ${size.width} × ${size.height}`;
        await closeDialog();
        await go(page, 'account');
        if (await page.locator('#acctSignOut').count()) {
          await page.locator('#acctSignOut').click();
          await page.locator('#acctSignIn').waitFor();
        }
        fake.reset();
        const login = heldReply(c.answer);
        fake.script('POST', LOGIN, login.reply);
        fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
        const loginsBefore = fake.requestsTo(LOGIN).length;
        await openDialogFromKeyboard();
        await page.locator('#siEmail').fill('dana@example.test');
        await page.locator('#siPassword').fill('pw');
        await page.locator(c.from).focus();
        await watchFalls(page);
        await page.keyboard.press(c.keys[0]);
        await page.locator('#siSubmit[aria-busy="true"]').waitFor();
        await page.keyboard.press(c.keys[1]);
        assert.deepEqual(await standing(page, c.from), BUSY, `${where}: while it waits`);
        assert.equal(await page.locator('#signin').isVisible(), true, `${where}: the second key closed the dialog`);
        assert.equal(await page.locator('#siPassword').inputValue(), 'pw', `${where}: the second key typed`);
        assert.equal(await page.locator('#siMsg').textContent(), 'Signing in…', where);
        // Cancel is the next stop, and back is the control that waits.
        await page.keyboard.press('Tab');
        await focusReaches(page, '#siClose', `${where}: Tab while it waits`);
        await page.keyboard.press('Shift+Tab');
        await focusReaches(page, c.from, `${where}: Shift+Tab from Cancel`);
        login.release();
        if (c.answer.status) {
          await page.locator('#siSubmit[aria-busy="false"]:enabled:not([aria-disabled="true"])').waitFor();
          assert.equal(await page.locator('#siMsg').textContent(), 'Wrong email or password.', where);
        } else {
          await page.locator('#signin').waitFor({ state: 'hidden' });
          await page.locator('#acctSignOut').waitFor();
        }
        assert.ok(await page.evaluate((then) => document.activeElement.matches(then), c.then), `${where}: the focus on ${c.then}; it is on ${await focused(page)}`);
        assert.equal(fake.requestsTo(LOGIN).length - loginsBefore, 1, `${where}: logins sent`);
        assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  // Each piece of work is held in the page until the checks of its run are
  // done; the second key comes while it is held. "Auto-align again" is
  // refused on this short ride: its answer is a failure, and each round's
  // import is lined up by hand again. "Remove knock log" goes last: the
  // nudges need an import.
  test('a knock button keeps the focus, busy, while its work runs, takes no second key, and stays in view', async () => {
    await closeDialog();
    await host.invoke('engine', { cmd: 'log.import', args: { name: 'knock-ride.csv', text: rideCsv() } });
    await page.evaluate(() => refresh());
    await go(page, 'knock');
    await page.locator('#knockLog').selectOption({ label: 'knock-ride.csv' });
    await page.locator('#knockFile').setInputFiles({ name: 'knock.csv', mimeType: 'text/csv', buffer: Buffer.from(knockCsv()) });
    await page.waitForFunction(() => document.querySelector('#knockLevel').value === 'Knock Level');
    const byHand = async () => {
      await page.locator('#knockAlignMode').selectOption('manual');
      await page.locator('#knockOffset').fill(String(-KNOCK_SHIFT_S));
    };
    await page.locator('#knockLevelThr').fill('2');
    await holdCalls(page, ['knock.import', 'knock.clear']);
    // No key may reach the file chooser.
    const choosers = [];
    const noteChooser = (chooser) => choosers.push(chooser);
    page.on('filechooser', noteChooser);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const key of ['Enter', 'Space']) {
        for (const button of ['#knockImport', '#knockPlus', '#knockMinus', '#knockAuto', '#knockClear']) {
          const where = `${key} twice on ${button} at ${size.width} × ${size.height}`;
          if (button === '#knockImport') await byHand();
          await page.evaluate(() => window.scrollTo(0, 0));
          await page.locator(button).focus();
          await focusReaches(page, button, where);
          await page.evaluate(() => {
            document.getElementById('knockMsg').textContent = '';
          });
          const before = await callsMade(page);
          await watchFalls(page);
          await page.keyboard.press(key);
          await callHeld(page, `the work of ${where}`);
          await page.keyboard.press(key);
          assert.deepEqual(await standing(page, button), BUSY, `${where}: while it works`);
          assert.deepEqual(await callsMade(page), { made: before.made + 1, waiting: 1 }, `${where}: pieces of work`);
          await releaseCall(page);
          await page.locator('#knockMsg .note.ok, #knockMsg .note.bad').waitFor();
          assert.equal(await focused(page), button, `${where}: after the work`);
          assert.equal(await inWindow(page, button), true, `${where}: the button is out of the window`);
          assert.deepEqual(await callsMade(page), { made: before.made + 1, waiting: 0 }, `${where}: pieces of work`);
          assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
        }
      }
    }
    await unholdCalls(page);
    page.off('filechooser', noteChooser);
    assert.equal(choosers.length, 0, 'a file chooser opened');
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  // Each file's import is held in the page until the checks of its turn are
  // done; the second key comes while the first file is held.
  test('the Logs chooser keeps the focus, busy, while its import runs, opens nothing on a second key, and is shown', async () => {
    await closeDialog();
    await go(page, 'logs');
    await holdCalls(page, 'log.import');
    let rides = 0;
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.locator('#logFile').focus();
      for (const [key, count] of [['Space', 1], ['Enter', 3]]) {
        const where = `${key} on the chooser at ${size.width} × ${size.height}`;
        const files = Array.from({ length: count }, () => {
          rides += 1;
          return { name: `ride-${rides}.csv`, mimeType: 'text/csv', buffer: Buffer.from(longRideCsv(200 + rides)) };
        });
        const chooser = page.waitForEvent('filechooser');
        await watchFalls(page);
        await page.keyboard.press(key);
        await (await chooser).setFiles(files);
        const choosers = [];
        const noteChooser = (opened) => choosers.push(opened);
        page.on('filechooser', noteChooser);
        for (const [i, file] of files.entries()) {
          const turn = `${where}, ${file.name}`;
          await callHeld(page, `the import of ${turn}`);
          if (i === 0) await page.keyboard.press(key);
          assert.deepEqual(await standing(page, '#logFile'), BUSY, `${turn}: while it imports`);
          await releaseCall(page);
        }
        await importDone(page);
        await framesDrawn(page);
        page.off('filechooser', noteChooser);
        assert.equal(choosers.length, 0, `${where}: a second key opened the file chooser`);
        assert.equal(await page.locator('#importResults .note.ok').count(), count, where);
        assert.equal(await focused(page), '#logFile', `${where}: after the import`);
        // The chooser lies unseen over the drop zone, which shows its focus.
        assert.equal(await page.locator('#drop').evaluate((drop) => getComputedStyle(drop).outlineStyle), 'solid', where);
        assert.equal(await inWindow(page, '#drop'), true, `${where}: the drop zone is out of the window`);
        assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
      }
    }
    await unholdCalls(page);
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  // Halvex AI's line offers a sign-in when the rider is signed out, and a
  // new one after the tuning service refused the sign-in (401) of a
  // question about a fuel run; a good sign-in takes the line away.
  test('a sign-in opened from Halvex AI\'s line gives the focus back to the line, or to Explain once the line is gone', async () => {
    await pendingFuelSet(host, 30);
    // A bike whose tunes Halvex AI explains, whatever bike an earlier test picked.
    await host.invoke('engine', { cmd: 'garage.set', args: { model: 'CBR1000RR-R SP', year: 2022 } });
    const signInFromLine = async (where) => {
      await page.locator('#hxLine [data-sign-in]').focus();
      await page.keyboard.press('Enter');
      await focusReaches(page, '#signin *', `${where}: the dialog open`);
    };
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const how of ['signed out', 'refused by Halvex AI']) {
        const where = `${how} at ${size.width} × ${size.height}`;
        await closeDialog();
        fake.reset();
        if (how === 'signed out') {
          await go(page, 'account');
          if (await page.locator('#acctSignOut').count()) {
            await page.locator('#acctSignOut').click();
            await page.locator('#acctSignIn').waitFor();
          }
          await go(page, 'halvex');
          await page.locator('#hxLine:has-text("Sign in to use Halvex AI.")').waitFor();
        } else {
          await signedIn();
          fake.reset();
          fake.script('POST', COMMUNITY_TOKEN, { body: { token: 'C1', expires_at: 4102444800 } });
          fake.script('POST', EXPLAIN, { status: 401, body: {} });
          await go(page, 'halvex');
          await page.locator('#hxExplain:enabled').focus();
          await page.keyboard.press('Enter');
          await page.locator('#hxLine:has-text("Sign in again to use Halvex AI.")').waitFor();
        }
        // Escape: the line still offers the sign-in, and has the focus.
        await signInFromLine(where);
        await page.keyboard.press('Escape');
        await focusReaches(page, '#hxLine [data-sign-in]', `${where}: after Escape`);
        // A good sign-in: the line goes, and Explain beside it has the focus.
        fake.script('POST', LOGIN, { body: tokenPair() });
        fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
        await signInFromLine(where);
        await page.locator('#siEmail').fill('dana@example.test');
        await page.locator('#siPassword').fill('pw');
        await page.locator('#siPassword').press('Enter');
        await page.locator('#signin').waitFor({ state: 'hidden' });
        await page.locator('#hxLine:empty').waitFor({ state: 'attached' });
        await focusReaches(page, '#hxExplain', `${where}: after the sign-in`);
        assert.equal(await inWindow(page, '#hxExplain'), true, `${where}: Explain is out of the window`);
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  // The import is held in the page while the rider tabs on from the first
  // filter to "Idle below"; the import's result lines and log cards then
  // come in above the field.
  test('a field tabbed to while the Logs import runs stays whole in the window when the import\'s lines move it', async () => {
    await closeDialog();
    await go(page, 'logs');
    await holdCalls(page, 'log.import');
    let rides = 0;
    for (const size of SIZES) {
      const where = `at ${size.width} × ${size.height}`;
      await page.setViewportSize(size);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.locator('#logFile').focus();
      const files = Array.from({ length: 3 }, () => {
        rides += 1;
        return { name: `moved-${rides}.csv`, mimeType: 'text/csv', buffer: Buffer.from(longRideCsv(400 + rides)) };
      });
      // The files as the system's chooser gives them.
      await page.locator('#logFile').setInputFiles(files);
      await callHeld(page, `the import ${where}`);
      await page.locator('#fWarm').focus();
      await page.keyboard.press('Tab');
      await focusReaches(page, '#fIdle', `${where}: Tab from the first filter`);
      assert.equal(await inWindow(page, '#fIdle'), true, `${where}: Idle below is out of the window when tabbed to`);
      for (const file of files) {
        await callHeld(page, `the import of ${file.name} ${where}`);
        await releaseCall(page);
      }
      await importDone(page);
      // The lines the import drew moved the field; the page brings it back
      // at the frame after.
      await framesDrawn(page);
      assert.equal(await page.locator('#importResults .note.ok').count(), files.length, where);
      assert.equal(await focused(page), '#fIdle', `${where}: after the import`);
      assert.equal(await inWindow(page, '#fIdle'), true, `${where}: Idle below is out of the window after the import`);
    }
    await unholdCalls(page);
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });

  // Each command's work is held in the page (its engine operation or shell
  // command) until the checks of its run are done; the second key comes
  // while it is held. `ready` leaves the page where the command is pressed
  // and may answer the button, when it is known only then; `open` brings
  // the focus to what the first key presses; `ended` waits until the work
  // is over; `field`, when given, is a text the second key must not reach.
  test('a Garage command, Explain and Review\'s Use keep the focus, busy, while they work and take no second key', async () => {
    await closeDialog();
    fake.reset();
    await signedIn();
    fake.reset();
    fake.script('GET', GARAGE, { body: serverGarage() });
    // The server's Garage after a write: the track bike and the bikes written.
    fake.script('PUT', GARAGE, (request) => {
      const written = (request.json.bikes || [request.json]).filter((bike) => bike.id !== 'srv-a');
      return { body: serverGarage([trackBike(), ...written]) };
    });
    fake.script('POST', COMMUNITY_TOKEN, { body: { token: 'C1', expires_at: 4102444800 } });
    fake.script('POST', EXPLAIN, { body: { text: 'It ran lean.', model: 'm1' } });
    const garageCard = async (box) => {
      await go(page, 'garage');
      if (!(await page.locator('#cgSel option').count())) {
        await page.locator('#cgPull').click();
        await page.locator('#cgSel option').first().waitFor({ state: 'attached' });
      }
      if (box) {
        await page.locator(`#${box}`).evaluate((details) => {
          details.open = true;
        });
      }
    };
    let uses = 0;
    const bikeSetup = async () => {
      await go(page, 'garage');
      await localBike();
    };
    const cases = [
      {
        what: 'Pull my Garage',
        button: '#cgPull',
        ready: () => garageCard(),
        hold: { shell: 'garagePull' },
        ended: () => onAgain(page, '#cgPull'),
        then: '#cgPull',
      },
      {
        what: 'Tune this bike',
        button: '#cgPick',
        ready: () => garageCard(),
        hold: { engine: 'garage.pick' },
        ended: () => onAgain(page, '#cgPick'),
        then: '#cgPick',
      },
      {
        what: 'Save to my Garage',
        button: '#cgSave',
        ready: async () => {
          await garageCard('cgEditBox');
          await page.locator('#cgSel').selectOption('srv-a');
        },
        hold: { shell: 'garageEdit' },
        ended: () => onAgain(page, '#cgSave'),
        then: '#cgSave',
      },
      {
        what: 'Create in my Garage',
        button: '#cnGo',
        ready: async () => {
          await garageCard('cgNewBox');
          await page.locator('#cnName').fill('Spare SP');
        },
        hold: { shell: 'garageCreate' },
        ended: () => onAgain(page, '#cnGo'),
        then: '#cnGo',
      },
      {
        what: 'Save on this PC',
        button: '#bsSave',
        ready: bikeSetup,
        hold: { shell: 'garageLocalSave' },
        ended: () => onAgain(page, '#bsSave'),
        then: '#bsSave',
      },
      {
        what: 'Sync',
        button: '#bsSync',
        ready: bikeSetup,
        hold: { shell: 'garageSync' },
        ended: () => onAgain(page, '#bsSync'),
        then: '#bsSync',
      },
      // The box closes under its fields once the bike is made: the picker,
      // which shows the new bike, has the focus then.
      {
        what: 'Add bike',
        button: '#bnGo',
        ready: async () => {
          await bikeSetup();
          if (await page.locator('#bsNew').isHidden()) await page.locator('#bsNewToggle').click();
          await page.locator('#bnName').fill('Winter');
          await page.locator('#bnMake').fill('Honda');
          await page.locator('#bnModel').fill('CBR600RR');
          await page.locator('#bnYear').fill('2009');
        },
        hold: { engine: 'garage.local_new' },
        ended: () => onAgain(page, '#bnGo'),
        then: '#bsSel',
      },
      // "Remove bike" in the question, which goes as it is answered: the
      // Remove button that asked is busy with the focus while the bike goes,
      // and the picker then shows the bike left.
      {
        what: 'Remove this bike',
        button: '#bsRemove',
        ready: bikeSetup,
        open: async () => {
          await page.locator('#bsRemove').focus();
          await page.keyboard.press('Enter');
          await focusReaches(page, '#bsRemoveNo', 'the remove question open');
          await page.keyboard.press('Shift+Tab');
          await focusReaches(page, '#bsRemoveYes', 'Remove bike in the question');
        },
        hold: { engine: 'garage.local_delete' },
        ended: () => onAgain(page, '#bsRemove'),
        then: '#bsSel',
      },
      {
        what: 'Explain',
        button: '#hxExplain',
        ready: async () => {
          await go(page, 'halvex');
          await page.locator('#hxExplain:enabled').waitFor();
          await page.locator('#hxQ').fill('Why 4000?');
        },
        hold: { shell: 'halvexExplain' },
        field: '#hxQ',
        ended: () => page.locator('#hxAnswer .answer, #hxAnswer .note').first().waitFor(),
        then: '#hxExplain',
      },
      // Use is drawn again with the set's lines, and none is left to use:
      // the focus goes on to Copy to WRT in the answer. Nothing else marks
      // the end of the work.
      {
        what: 'Use',
        ready: async () => {
          // A ride of its own each time: a ride is imported once.
          uses += 1;
          const set = await pendingFuelSet(host, 6 + uses);
          const change = set.changes[0];
          const args = { id: set.id, row: change.row, col: change.col, status: 'accepted' };
          assert.ok('ok' in (await host.invoke('engine', { cmd: 'approval.set', args })));
          await page.evaluate(() => refresh());
          await go(page, 'review');
          const use = `#rvSets [data-use-set="${set.id}"]`;
          await page.locator(`${use}:enabled`).waitFor();
          return use;
        },
        hold: { engine: 'approval.apply' },
        ended: () => focusReaches(page, '#rvMsg [data-go="copy"]', 'the end of Use'),
        then: '#rvMsg [data-go="copy"]',
      },
    ];
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const key of ['Enter', 'Space']) {
        for (const c of cases) {
          const where = `${key} twice on ${c.what} at ${size.width} × ${size.height}`;
          await closeDialog();
          const button = (await c.ready()) ?? c.button;
          await page.evaluate(() => {
            document.querySelectorAll('.msg, #hxAnswer').forEach((area) => {
              area.textContent = '';
            });
            document.getElementById('toast').hidden = true;
          });
          await (c.hold.engine ? holdCalls(page, c.hold.engine) : holdShell(page, c.hold.shell));
          if (c.open) await c.open();
          else await page.locator(button).focus();
          const typed = c.field ? await page.locator(c.field).inputValue() : null;
          await watchFalls(page);
          await page.keyboard.press(key);
          await callHeld(page, `the work of ${where}`);
          await page.keyboard.press(key);
          assert.deepEqual(await standing(page, button), BUSY, `${where}: while it works`);
          assert.deepEqual(await callsMade(page), { made: 1, waiting: 1 }, `${where}: pieces of work`);
          if (c.field) assert.equal(await page.locator(c.field).inputValue(), typed, `${where}: the second key typed in ${c.field}`);
          await releaseCall(page);
          await c.ended();
          assert.deepEqual(await callsMade(page), { made: 1, waiting: 0 }, `${where}: pieces of work`);
          await (c.hold.engine ? unholdCalls(page) : unholdShell(page, c.hold.shell));
          assert.ok(
            await page.evaluate((then) => document.activeElement.matches(then), c.then),
            `${where}: the focus on ${c.then} after the work; it is on ${await focused(page)}`,
          );
          assert.equal(await inWindow(page, c.then), true, `${where}: ${c.then} is out of the window after the work`);
          assert.equal(await framesOnBody(page), 0, `${where}: frames drawn with the focus on the page`);
        }
      }
    }
    await page.setViewportSize(SIZES[0]);
    assert.deepEqual(session.errors, []);
  });
});
