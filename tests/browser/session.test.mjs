// The rider's session as every screen tells it, in headless Chromium against
// the test host and loopback fakes of the accounts server and the tuning
// service: the header says the Garage is synced only while nothing waits to
// be sent, and a session the server no longer takes (the call and its
// renewal both refused) leaves the rider signed out in the shell, the
// engine's state, the header and the Account screen alike, with a way to
// sign in again from the screen where the refusal came.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { ACCOUNTS_API as API, GARAGE_PATH as GARAGE, LOGIN_PATH as LOGIN, ME_PATH as ME, tokenPair, trackBike } from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { openReadyPage, screenshot, showScreen, waitInPage } from './page.mjs';

const REFRESH = `${API}/auth/refresh`;
const COMMUNITY_TOKEN = `${API}/community/token`;
const EXPLAIN = '/v1/ravolt/tune/explain';
const SIGN_IN_FIRST = 'Sign in with your Corvantis account first.';
const SIGNED_OUT_CHIP = 'Signed out · Sign in';

// A fuel table, a ride and one fuel analysis: something to explain.
const SEED = [
  ['table.paste', { table_id: 'fuel_iap', instance: 'lower', text: 'RPM\t20\t60\t100\r\n2000\t1000\t1000\t1000\r\n4000\t1000\t1000\t1000\r\n6000\t1000\t1000\t1000\r\n' }],
  ['log.import', { name: 'ride.csv', text: 'Time,RPM,IAP,AFR\n0.00,4000,60,13.9\n0.02,4000,60,14.1\n0.04,4000,60,13.9\n0.06,4000,60,14.1\n' }],
  [
    'fuel.analyze',
    {
      slot: 'unknown/fuel_iap/lower',
      target_afr: 13,
      filters: { warm_coolant_c: 70, idle_rpm: 1800, idle_tps: 2, afr_min: 10, afr_max: 17, decel_tps: 1, delay_curve: [] },
      config: { max_pct: 8, min_samples: 3, no_lean_above_load: 80, deadband_pct: 0.5 },
    },
  ],
];

function serverGarage(bikes = [trackBike()]) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

const textOf = async (page, selector) => (await page.locator(selector).innerText()).trim();

// Waits until the header's account chip reads `expected`.
async function chipSays(page, expected, why) {
  await waitInPage(
    page,
    (expected) => document.getElementById('acctText').textContent === expected,
    expected,
    async () => `${why}: the chip to read "${expected}"; it reads "${await page.locator('#acctText').textContent()}"`,
  );
}

const go = (page, view) => showScreen(page, view);

// The helpers both suites share, over the fake server, page and host that
// `current` gives once the suite's `before` has run.
function sessionHelpers(current) {
  const accountOfShell = async () => {
    const reply = await current().host.invoke('engine', { cmd: 'state', args: {} });
    assert.ok('ok' in reply, JSON.stringify(reply));
    return reply.ok.account;
  };

  // Signs in through the shell and redraws, as a sign-in of the dialog ends.
  const signIn = async () => {
    const { fake, page, host } = current();
    fake.script('POST', LOGIN, { body: tokenPair() });
    fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
    const signedIn = await host.invoke('sign_in', { email: 'dana@example.com', password: 'pw' });
    assert.ok('ok' in signedIn, JSON.stringify(signedIn));
    await page.evaluate(() => refresh());
  };

  // Signs in with the dialog that the offer at `offer` opens.
  const signInThrough = async (offer) => {
    const { fake, page } = current();
    fake.script('POST', LOGIN, { body: tokenPair('A2', 'R2') });
    fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
    await page.locator(offer).click();
    await page.locator('#signin').waitFor();
    await page.locator('#siEmail').fill('dana@example.com');
    await page.locator('#siPassword').fill('pw');
    await page.locator('#siSubmit').click();
    await page.locator('#signin').waitFor({ state: 'hidden' });
  };

  // What the Account screen offers.
  const accountCard = async () => {
    const { page } = current();
    await go(page, 'account');
    return page.evaluate(() => ({
      heading: document.querySelector('#acctCard h2').textContent,
      signIn: document.querySelector('#acctSignIn') !== null,
      signOut: document.querySelector('#acctSignOut') !== null,
    }));
  };

  return { accountOfShell, signIn, signInThrough, accountCard };
}

describe('one session state on every screen', () => {
  let fake;
  let tune;
  let session;
  let page;
  let host;

  const { accountOfShell, signIn, signInThrough, accountCard } = sessionHelpers(() => ({ fake, page, host }));

  before(async () => {
    fake = await FakeServer.start();
    tune = await FakeServer.start({ certificates: fake.certificates });
    session = await openReadyPage({ host: { accountsBase: fake.base, tuneBase: tune.base, caFile: fake.caFile } });
    ({ page, host } = session);
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
  });

  after(async () => {
    await session?.close();
    await tune?.close();
    await fake?.close();
  });

  test('the header says "Garage synced" only while nothing waits to be sent and no sync failed', async () => {
    await signIn();
    fake.script('GET', GARAGE, { body: serverGarage() });
    await page.locator('#cgPull').click();
    await page.locator('#toast:has-text("Garage pulled")').waitFor();
    await chipSays(page, 'Dana · Garage synced', 'pulled, nothing waiting');

    // A bike made on this PC waits to be sent.
    await page.locator('#bsNewToggle').click();
    await page.locator('#bnName').fill('Spare');
    await page.locator('#bnMake').fill('Honda');
    await page.locator('#bnModel').fill('CBR600RR');
    await page.locator('#bnYear').fill('2009');
    await page.locator('#bnGo').click();
    await page.locator('#bsMsg .note.ok:has-text("Bike added on this PC")').waitFor();
    await chipSays(page, 'Dana · 1 change not in your Garage yet', 'a bike on this PC');

    // A sync that fails leaves it waiting.
    fake.reset();
    fake.script('GET', GARAGE, { status: 500, body: {} });
    await page.locator('#bsSync').click();
    await page.locator('#bsMsg .note.bad').waitFor();
    await chipSays(page, 'Dana · 1 change not in your Garage yet · last sync failed', 'a failed sync');

    // A sync that goes through: synced again.
    fake.reset();
    let held = [trackBike()];
    fake.script('GET', GARAGE, () => ({ body: serverGarage(held) }));
    fake.script('PUT', GARAGE, (request) => {
      held = [...held, ...request.json.bikes.filter((bike) => !held.some((kept) => kept.id === bike.id))];
      return { body: serverGarage(held) };
    });
    await page.locator('#bsSync').click();
    await page.locator('#bsMsg .note.ok').waitFor();
    await chipSays(page, 'Dana · Garage synced', 'after a good sync');

    // Nothing to send, but the last sync failed.
    fake.reset();
    fake.script('GET', GARAGE, { status: 503, body: {} });
    await page.locator('#bsSync').click();
    await page.locator('#bsMsg .note.bad').waitFor();
    await chipSays(page, 'Dana · last sync failed', 'a failed sync with nothing waiting');
    assert.deepEqual(session.errors, []);
  });

  test('a refused session and renewal at the Garage card sign the rider out everywhere, and the card offers the sign-in', async () => {
    fake.reset();
    fake.script('GET', GARAGE, { status: 401, body: {} });
    fake.script('POST', REFRESH, { status: 401, body: {} });
    await go(page, 'garage');
    await page.locator('#cgPull').click();
    await page.locator('#cgMsg .note.bad').waitFor();
    assert.equal(await textOf(page, '#cgMsg'), SIGN_IN_FIRST);
    assert.equal(fake.requestsTo(REFRESH).length, 1, 'one renewal');
    await chipSays(page, SIGNED_OUT_CHIP, 'the header');
    assert.deepEqual(await accountOfShell(), { key: '', name: '', signed_in: false }, 'the engine state');
    assert.deepEqual(await host.peek('credentials'), {}, 'nothing stored');
    assert.deepEqual(await accountCard(), { heading: 'Signed out', signIn: true, signOut: false }, 'the Account screen');

    // The card's "Sign in" opens the dialog; signing in takes the note away.
    await go(page, 'garage');
    await screenshot(page, 'session-expired-garage');
    await signInThrough('#cgMsg [data-sign-in]');
    assert.equal(await textOf(page, '#cgMsg'), '');
    await chipSays(page, 'Dana · last sync failed', 'signed in again');
    const { key, ...facts } = await accountOfShell();
    assert.deepEqual(facts, { name: 'Dana', signed_in: true });
    assert.match(key, /^[0-9a-f]{64}$/, 'the account known by a hash of its identity');
    assert.deepEqual(session.errors, []);
  });
});

describe('one session state when Halvex AI meets a refused session', () => {
  let fake;
  let tune;
  let session;
  let page;
  let host;

  const { accountOfShell, signIn, signInThrough, accountCard } = sessionHelpers(() => ({ fake, page, host }));

  before(async () => {
    fake = await FakeServer.start();
    tune = await FakeServer.start({ certificates: fake.certificates });
    session = await openReadyPage({ host: { accountsBase: fake.base, tuneBase: tune.base, caFile: fake.caFile } });
    ({ page, host } = session);
  });

  after(async () => {
    await session?.close();
    await tune?.close();
    await fake?.close();
  });

  test('a refused session and renewal at Halvex AI sign the rider out everywhere, and the screen offers the sign-in', async () => {
    for (const [cmd, args] of SEED) {
      const reply = await host.invoke('engine', { cmd, args });
      assert.ok('ok' in reply, `${cmd}: ${JSON.stringify(reply)}`);
    }
    await signIn();
    fake.reset();
    fake.script('POST', COMMUNITY_TOKEN, { status: 401, body: {} });
    fake.script('POST', REFRESH, { status: 401, body: {} });
    await go(page, 'halvex');
    await page.locator('#hxExplain:enabled').waitFor();
    await page.locator('#hxExplain').click();
    await page.locator('#hxAnswer .note.bad').waitFor();
    assert.equal(await textOf(page, '#hxAnswer'), SIGN_IN_FIRST);
    await chipSays(page, SIGNED_OUT_CHIP, 'the header');
    await page.locator('#hxExplain:disabled').waitFor();
    assert.equal(await textOf(page, '#hxLine'), 'Sign in to use Halvex AI.');
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('#hxStatus .statusbox-label, #hxStatus .note b')].map((e) => e.textContent)),
      ['Signed out', 'Sign in again to use Halvex AI.'],
    );
    assert.deepEqual(await accountOfShell(), { key: '', name: '', signed_in: false }, 'the engine state');
    assert.equal(tune.requestsTo(EXPLAIN).length, 0, 'nothing posted');

    // The screen's "Sign in" opens the dialog; after it Explain is on again.
    await screenshot(page, 'session-expired-halvex');
    await signInThrough('#hxLine [data-sign-in]');
    await page.locator('#hxExplain:enabled').waitFor();
    assert.equal(await textOf(page, '#hxLine'), '');
    assert.equal(await page.locator('#hxAnswer [data-sign-in]').count(), 0, 'the note that asked for a sign-in is gone');
    await chipSays(page, 'Dana', 'signed in again');

    // Signed in again, the next explanation goes through.
    fake.reset();
    fake.script('POST', COMMUNITY_TOKEN, { body: { token: 'C1', expires_at: 4102444800 } });
    tune.script('POST', EXPLAIN, { body: { text: 'Leaner at 4000 rpm.', model: 'm1' } });
    await page.locator('#hxExplain').click();
    await page.waitForFunction(() => !/^(Asking Halvex AI…)?$/.test(document.querySelector('#hxAnswer').textContent));
    assert.equal(await textOf(page, '#hxAnswer'), 'Leaner at 4000 rpm.');
    assert.deepEqual(session.errors, []);
  });
});
