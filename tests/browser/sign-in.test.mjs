// The sign-in dialog on a slow, a refusing and an offline server, in headless
// Chromium against the test host and the loopback fake of the accounts
// server: one login however often Sign in is clicked, everything off while
// it waits, Cancel and Escape ending the sign-in (a pair that comes later is
// dropped by the shell), empty fields refused before anything is sent, and
// failures told as sentences. The social flow's browser wait is stood in
// inside the page, so no sign-in port is bound.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { ACCOUNTS_API as API, LOGIN_PATH as LOGIN, ME_PATH as ME, tokenPair } from './fixtures.mjs';
import { FakeServer, heldReply, releaseHeldReplies } from './fake-server.mjs';
import { releaseAll } from './held-calls.mjs';
import { openReadyPage, screenshot } from './page.mjs';

const PROVIDERS = `${API}/auth/providers`;
const TOKENS = tokenPair();
const PROVIDER_DOCUMENT = {
  desktop: {
    authorize_path: `${API}/auth/desktop/authorize`,
    token_path: `${API}/auth/desktop/token`,
    providers: ['google', 'microsoft'],
  },
  google: { enabled: true, web_client_id: '123456-abc123.apps.googleusercontent.com' },
  microsoft: { enabled: true },
};
const OFFLINE = "Couldn't reach the Corvantis servers. Check your connection and try again.";

const text = async (page, selector) => (await page.locator(selector).textContent()).trim();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page ready against a host aimed at `base`; every invocation the page
// sends is noted in `sent` as {cmd, args, reply} (reply null until it comes).
async function openNoted(fake, base = fake.base) {
  const sent = [];
  const session = await openReadyPage({
    host: { accountsBase: base, tuneBase: base, caFile: fake.caFile },
    prepare: (host) => {
      const envelope = host.envelope.bind(host);
      host.envelope = async (invocation) => {
        const { cmd, args } = JSON.parse(invocation);
        const entry = { cmd, args, reply: null };
        sent.push(entry);
        entry.reply = JSON.parse(await envelope(invocation));
        return JSON.stringify(entry.reply);
      };
    },
  });
  return { ...session, sent };
}

// The reply envelope of the last `cmd` in `sent`, once it has come back.
async function answered(page, sent, cmd) {
  const entry = sent.filter((e) => e.cmd === cmd).at(-1);
  assert.ok(entry, `${cmd} was not sent`);
  while (entry.reply === null) await sleep(25);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return entry.reply;
}

async function openSignInDialog(page) {
  await page.locator('.rail a.nav[data-view="account"]').click();
  await page.locator('#acctSignIn').click();
  await page.locator('#signin').waitFor();
  await page.waitForFunction(() => GL && document.querySelector('#siProviderNote') !== null);
}

// Which of the dialog's controls are off (disabled, or busy with the
// sign-in it started), and what the wait shows.
const controls = (page) =>
  page.evaluate(() => {
    const off = (selector) => {
      const control = document.querySelector(selector);
      return control.disabled || control.getAttribute('aria-disabled') === 'true';
    };
    return {
      google: off('#signin [data-provider="google"]'),
      microsoft: off('#signin [data-provider="microsoft"]'),
      email: off('#siEmail'),
      password: off('#siPassword'),
      submit: off('#siSubmit'),
      busy: document.querySelector('#siSubmit').getAttribute('aria-busy'),
      cancel: off('#siClose'),
      message: document.querySelector('#siMsg').textContent,
    };
  });

const IDLE = { google: false, microsoft: false, email: false, password: false, submit: false, busy: 'false', cancel: false, message: '' };

async function accountOfShell(host) {
  const reply = await host.invoke('engine', { cmd: 'state', args: {} });
  assert.ok('ok' in reply, JSON.stringify(reply));
  return reply.ok.account;
}

// Stands in GL[name] inside the page: each call is noted in
// window.__calls[name]; the answer waits until settle(page, name, answer)
// gives {ok: VALUE} or {error: TEXT}.
async function holdGL(page, name) {
  await page.evaluate((name) => {
    window.__real = window.__real || {};
    if (!(name in window.__real)) window.__real[name] = GL[name];
    window.__calls = window.__calls || {};
    window.__calls[name] = [];
    window.__settle = window.__settle || {};
    GL[name] = (...args) => {
      window.__calls[name].push(args);
      return new Promise((resolve, reject) => {
        window.__settle[name] = (answer) => ('error' in answer ? reject(answer.error) : resolve(answer.ok));
      });
    };
    window.__letGo = window.__letGo || new Map();
    window.__letGo.set('stand-ins', () => {
      Object.entries(window.__real || {}).forEach(([name, real]) => {
        GL[name] = real;
      });
      window.__real = {};
      Object.values(window.__settle || {}).forEach((settle) => settle({ error: 'The check ended' }));
      window.__settle = {};
    });
  }, name);
}

const callsOf = (page, name) => page.evaluate((name) => window.__calls[name], name);
const settle = (page, name, answer) => page.evaluate(([name, answer]) => window.__settle[name](answer), [name, answer]);

async function restoreGL(page) {
  await page.evaluate(() => {
    Object.entries(window.__real || {}).forEach(([name, fn]) => {
      GL[name] = fn;
    });
    window.__real = {};
  });
}

describe('the sign-in dialog on a slow and a refusing server', () => {
  let fake;
  let session;
  let page;
  let host;
  let sent;
  const sentOf = (cmd) => sent.filter((entry) => entry.cmd === cmd);

  before(async () => {
    fake = await FakeServer.start();
    fake.script('GET', PROVIDERS, { body: PROVIDER_DOCUMENT });
    session = await openNoted(fake);
    ({ page, host, sent } = session);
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

  test('a slow sign-in: one login for a double click, all off while it waits, Cancel drops the late answer', async () => {
    const login = heldReply({ body: TOKENS });
    fake.script('POST', LOGIN, login.reply);
    fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
    await openSignInDialog(page);
    assert.deepEqual(await controls(page), IDLE);
    await page.locator('#siEmail').fill('dana@example.test');
    await page.locator('#siPassword').fill('pw 1');
    await page.locator('#siSubmit').dblclick();
    for (let i = 0; i < 200 && fake.requestsTo(LOGIN).length === 0; i += 1) await sleep(25);
    await page.evaluate(() => signInWithEmail());  // as Enter in the password would
    await sleep(300);  // a second login would be on its way by now
    assert.equal(fake.requestsTo(LOGIN).length, 1);
    assert.equal(sentOf('sign_in').length, 1);
    assert.deepEqual(await controls(page), {
      google: true, microsoft: true, email: true, password: true, submit: true, busy: 'true', cancel: false, message: 'Signing in…',
    });
    await screenshot(page, 'signin-email-wait');
    await page.setViewportSize({ width: 1100, height: 700 });
    await screenshot(page, 'signin-email-wait-1100');
    await page.setViewportSize({ width: 1440, height: 900 });

    await page.locator('#siClose').click();
    assert.equal(await page.locator('#signin').isHidden(), true);
    login.release();
    assert.deepEqual(await answered(page, sent, 'sign_in'), { ok: false, error: 'cancelled' });
    assert.equal(sentOf('sign_in_cancel').length, 1);
    assert.deepEqual(await accountOfShell(host), { key: '', name: '', signed_in: false });
    assert.deepEqual(await host.peek('credentials'), {});
    await page.evaluate(() => refresh());
    assert.equal(await text(page, '#acctText'), 'Signed out · Sign in');
    assert.equal(await text(page, '#acctCard h2'), 'Signed out');
    assert.equal(fake.requestsTo(LOGIN).length, 1);

    // The next sign-in starts afresh and is not touched by that cancel.
    fake.reset();
    fake.script('GET', PROVIDERS, { body: PROVIDER_DOCUMENT });
    fake.script('POST', LOGIN, { body: TOKENS });
    fake.script('GET', ME, { body: { display_name: 'Dana', id: 7 } });
    await openSignInDialog(page);
    assert.deepEqual(await controls(page), IDLE);
    await page.locator('#siSubmit').click();
    await page.locator('#signin').waitFor({ state: 'hidden' });
    // The header is drawn from the next state snapshot, after the dialog closes.
    await page.locator('#acctText', { hasText: 'Dana' }).waitFor();
    assert.equal(await text(page, '#acctText'), 'Dana');
    assert.equal(fake.requestsTo(LOGIN).length, 2);
    await page.locator('.rail a.nav[data-view="account"]').click();
    await page.locator('#acctSignOut').click();
    await page.locator('#acctSignIn').waitFor();
  });

  test('Escape closes the dialog like Cancel, from every panel', async () => {
    // The start panel with nothing running: closed, nothing sent.
    const cancels = sentOf('sign_in_cancel').length;
    await openSignInDialog(page);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#signin').isHidden(), true);
    assert.equal(sentOf('sign_in_cancel').length, cancels);

    // An e-mail sign-in waiting: ended in the shell, its pair dropped.
    fake.reset();
    fake.script('GET', PROVIDERS, { body: PROVIDER_DOCUMENT });
    const login = heldReply({ body: TOKENS });
    fake.script('POST', LOGIN, login.reply);
    fake.script('GET', ME, { body: { display_name: 'Dana' } });
    const logins = fake.requestsTo(LOGIN).length;
    await openSignInDialog(page);
    await page.locator('#siPassword').fill('pw 1');
    await page.locator('#siPassword').press('Enter');
    await page.waitForFunction(() => document.querySelector('#siMsg').textContent === 'Signing in…');
    for (let i = 0; i < 200 && fake.requestsTo(LOGIN).length === logins; i += 1) await sleep(25);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#signin').isHidden(), true);
    login.release();
    assert.deepEqual(await answered(page, sent, 'sign_in'), { ok: false, error: 'cancelled' });
    assert.equal(sentOf('sign_in_cancel').length, cancels + 1);
    assert.deepEqual(await accountOfShell(host), { key: '', name: '', signed_in: false });
    assert.deepEqual(await host.peek('credentials'), {});

    // A social sign-in waiting in the browser: cancelled, and closed.
    await holdGL(page, 'signInSocial');
    await holdGL(page, 'signInCancel');
    await openSignInDialog(page);
    await page.locator('#signin [data-provider="microsoft"]').click();
    await page.locator('#siWaitTitle').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#signin').isHidden(), true);
    assert.deepEqual(await callsOf(page, 'signInCancel'), [[]]);
    await settle(page, 'signInCancel', { ok: null });
    await settle(page, 'signInSocial', { error: 'cancelled' });
    await page.waitForFunction(() => !document.querySelector('#signin [data-panel="start"]').hidden);
    assert.equal(await text(page, '#siMsg'), '');
    await restoreGL(page);
  });

  test('an empty e-mail or password is refused in the dialog and nothing is sent', async () => {
    const cases = [
      ['', '', 'Enter your email and password.', ['true', 'true'], 'siEmail'],
      ['   ', 'pw 1', 'Enter your email.', ['true', 'false'], 'siEmail'],
      ['dana@example.test', '', 'Enter your password.', ['false', 'true'], 'siPassword'],
    ];
    const signIns = sentOf('sign_in').length;
    const logins = fake.requestsTo(LOGIN).length;
    await openSignInDialog(page);
    for (const [email, password, message, invalid, focused] of cases) {
      for (const how of ['click', 'Enter']) {
        await page.locator('#siEmail').fill(email);
        await page.locator('#siPassword').fill(password);
        if (how === 'click') await page.locator('#siSubmit').click();
        else await page.locator('#siPassword').press('Enter');
        const shown = await page.evaluate(() => ({
          message: document.querySelector('#siMsg').textContent,
          invalid: ['#siEmail', '#siPassword'].map((s) => document.querySelector(s).getAttribute('aria-invalid')),
          focused: document.activeElement.id,
          open: !document.querySelector('#signin').hidden,
        }));
        assert.deepEqual(shown, { message, invalid, focused, open: true }, `${JSON.stringify([email, password])} ${how}`);
      }
    }
    await sleep(200);
    assert.equal(sentOf('sign_in').length, signIns);
    assert.equal(fake.requestsTo(LOGIN).length, logins);
    await page.locator('#siClose').click();
  });

  test('failures are sentences; the server\'s own refusal stands as it comes', async () => {
    const trouble = (code) => `The Corvantis servers are having trouble (HTTP ${code}). Try again later.`;
    const cases = [
      [{ status: 401, body: { message: 'That email and password do not match.' } }, null, 'That email and password do not match.'],
      // Without the server's words: a server in trouble as the Garage card
      // says it, any other refusal by its status, each a whole sentence.
      [{ status: 401, body: 'no' }, null, 'The Corvantis servers refused this sign-in (HTTP 401).'],
      [{ status: 403, body: {} }, null, 'The Corvantis servers refused this sign-in (HTTP 403).'],
      [{ status: 500, body: '' }, null, trouble(500)],
      [{ status: 503, body: '<html><body><h1>Service Unavailable</h1></body></html>', headers: { 'Content-Type': 'text/html' } }, null, trouble(503)],
      [{ status: 200, body: '<html>maintenance</html>' }, null, "The Corvantis servers sent a sign-in answer Gearloom couldn't read. Try again later."],
      [{ body: TOKENS }, { status: 401, body: {} }, "The Corvantis servers didn't accept this sign-in. Try signing in again."],
      [{ body: TOKENS }, { status: 503, body: {} }, 'The Corvantis servers are having trouble (HTTP 503). Try again later.'],
    ];
    for (const [login, me, message] of cases) {
      fake.reset();
      fake.script('GET', PROVIDERS, { body: PROVIDER_DOCUMENT });
      fake.script('POST', LOGIN, login);
      if (me) fake.script('GET', ME, me);
      await openSignInDialog(page);
      await page.locator('#siEmail').fill('dana@example.test');
      await page.locator('#siPassword').fill('pw 1');
      await page.locator('#siSubmit').click();
      await page.waitForFunction(() => document.querySelector('#siMsg').textContent !== 'Signing in…');
      assert.equal(await text(page, '#siMsg'), message, JSON.stringify([login, me]));
      assert.deepEqual(await controls(page), { ...IDLE, message }, 'usable again');
      await page.locator('#siClose').click();
    }
  });

  test('a social sign-in or terms step: the buttons are off while it runs and a failure is a sentence', async () => {
    await holdGL(page, 'signInSocial');
    await holdGL(page, 'signInSocialTerms');
    await openSignInDialog(page);
    await page.locator('#signin [data-provider="google"]').click();
    await page.locator('#siWaitTitle').waitFor();
    const during = await controls(page);
    assert.deepEqual([during.google, during.microsoft, during.email, during.submit], [true, true, true, true]);
    await settle(page, 'signInSocial', { error: 'timeout' });
    await page.waitForFunction(() => !document.querySelector('#signin [data-panel="start"]').hidden);
    assert.equal(await text(page, '#siMsg'), 'The Corvantis servers took too long to answer. Try again in a moment.');
    assert.deepEqual(await controls(page), { ...IDLE, message: 'The Corvantis servers took too long to answer. Try again in a moment.' });

    // The terms step: "Create account and sign in" goes once.
    await page.locator('#signin [data-provider="google"]').click();
    await settle(page, 'signInSocial', { ok: { needs_terms: true, provider: 'google' } });
    await page.locator('#siTermsBox').check();
    await page.locator('#siCreate').dblclick();
    assert.equal(await page.locator('#siCreate').isDisabled(), true);
    assert.equal(await page.locator('#siCreate').getAttribute('aria-busy'), 'true');
    assert.equal(await text(page, '#siMsg'), 'Creating your Corvantis account…');
    assert.deepEqual(await callsOf(page, 'signInSocialTerms'), [[true]]);
    await settle(page, 'signInSocialTerms', { error: 'network' });
    await page.waitForFunction(() => !document.querySelector('#signin [data-panel="start"]').hidden);
    assert.equal(await text(page, '#siMsg'), OFFLINE);
    await page.locator('#siClose').click();
    await restoreGL(page);
  });

  test('the page raised no script error', () => {
    assert.deepEqual(session.errors, []);
  });
});

describe('the sign-in dialog with the servers offline', () => {
  let fake;
  let session;

  before(async () => {
    fake = await FakeServer.start();
    const gone = await FakeServer.start({ certificates: fake.certificates });
    const base = gone.base;
    await gone.close();
    session = await openNoted(fake, base);
  });

  after(async () => {
    await session?.close();
    await fake?.close();
  });

  test('the provider note and the message line say the servers could not be reached', async () => {
    const { page } = session;
    await openSignInDialog(page);
    await page.waitForFunction(() => document.querySelector('#siProviderNote').textContent !== '');
    assert.equal(await text(page, '#siProviderNote'), OFFLINE);
    await page.locator('#siEmail').fill('dana@example.test');
    await page.locator('#siPassword').fill('pw 1');
    await page.locator('#siSubmit').click();
    await page.waitForFunction(() => document.querySelector('#siMsg').textContent !== 'Signing in…');
    assert.equal(await text(page, '#siMsg'), OFFLINE);
    assert.deepEqual(await answered(page, session.sent, 'sign_in'), { ok: false, error: 'network' });
    assert.equal(await page.locator('#siSubmit').isDisabled(), false);
  });

  test('the page raised no script error', () => {
    assert.deepEqual(session.errors, []);
  });
});
