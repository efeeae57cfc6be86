// Sign-in, the account and the explanations, in headless Chromium against
// the test host with the real engine. Where a reply is a page rule alone (the
// terms step, each explanation outcome, the provider options), the one GL
// function is stood in inside the page; everything else goes to the shell.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';

import { ACCOUNTS_API as API, LOGIN_PATH as LOGIN, ME_PATH as ME, tokenPair } from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { releaseAll } from './held-calls.mjs';
import { openReadyPage, screenshot, showScreen } from './page.mjs';

const TOKENS = tokenPair();
const CREDENTIAL = 'Corvantis.Gearloom/refresh';
const PROVIDERS = `${API}/auth/providers`;
// Google and Microsoft through the accounts server's desktop broker.
const PROVIDER_DOCUMENT = {
  desktop: {
    authorize_path: `${API}/auth/desktop/authorize`,
    token_path: `${API}/auth/desktop/token`,
    providers: ['google', 'microsoft'],
  },
  google: { enabled: true, web_client_id: '123456-abc123.apps.googleusercontent.com' },
  microsoft: { enabled: true },
  apple: { enabled: false },
};

// A fuel table, a ride and one fuel analysis: one proposed change at
// 4000 rpm x 60 kPa in the slot below.
const FUEL_SLOT = 'unknown/fuel_iap/lower';
const SEED = [
  ['table.paste', { table_id: 'fuel_iap', instance: 'lower', text: 'RPM\t20\t60\t100\r\n2000\t1000\t1000\t1000\r\n4000\t1000\t1000\t1000\r\n6000\t1000\t1000\t1000\r\n' }],
  ['log.import', { name: 'ride.csv', text: 'Time,RPM,IAP,AFR\n0.00,4000,60,13.9\n0.02,4000,60,14.1\n0.04,4000,60,13.9\n0.06,4000,60,14.1\n' }],
  [
    'fuel.analyze',
    {
      slot: FUEL_SLOT,
      target_afr: 13,
      filters: { warm_coolant_c: 70, idle_rpm: 1800, idle_tps: 2, afr_min: 10, afr_max: 17, decel_tps: 1, delay_curve: [] },
      config: { max_pct: 8, min_samples: 3, no_lean_above_load: 80, deadband_pct: 0.5 },
    },
  ],
];

const text = async (page, selector) => (await page.locator(selector).textContent()).trim();

async function go(page, view) {
  await showScreen(page, view);
}

// Stands in GL[name] inside the page: each call is noted in
// window.__standIn[name] and answered by the next reply of `replies` (the
// last one repeats): {ok: VALUE}, {error: TEXT}, or {held: true}, which
// waits until releaseHeld(page, name, reply) answers it.
async function standIn(page, name, replies) {
  await page.evaluate(
    ([name, replies]) => {
      window.__real = window.__real || {};
      if (!(name in window.__real)) window.__real[name] = GL[name];
      window.__standIn = window.__standIn || {};
      window.__standIn[name] = [];
      window.__held = window.__held || {};
      const queue = replies.slice();
      GL[name] = (...args) => {
        window.__standIn[name].push(args);
        const reply = queue.length > 1 ? queue.shift() : queue[0];
        if (reply.held) {
          return new Promise((resolve, reject) => {
            window.__held[name] = (answer) => ('error' in answer ? reject(answer.error) : resolve(answer.ok));
          });
        }
        return 'error' in reply ? Promise.reject(reply.error) : Promise.resolve(reply.ok);
      };
      window.__letGo = window.__letGo || new Map();
      window.__letGo.set('stand-ins', () => {
        Object.entries(window.__real || {}).forEach(([name, real]) => {
          GL[name] = real;
        });
        window.__real = {};
        Object.values(window.__held || {}).forEach((answer) => answer({ error: 'The check ended' }));
        window.__held = {};
      });
    },
    [name, replies],
  );
}

const standInCalls = (page, name) => page.evaluate((name) => window.__standIn[name], name);

async function releaseHeld(page, name, answer) {
  await page.evaluate(([name, answer]) => window.__held[name](answer), [name, answer]);
}

// Puts every stood-in GL function back.
async function restoreGL(page) {
  await page.evaluate(() => {
    Object.entries(window.__real || {}).forEach(([name, fn]) => {
      GL[name] = fn;
    });
    window.__real = {};
  });
}

async function openSignInDialog(page) {
  await page.evaluate(() => closeSignIn());
  await go(page, 'account');
  await page.locator('#acctSignIn').click();
  await page.locator('#signin').waitFor();
}

const visiblePanel = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#signin [data-panel]')].filter((p) => !p.hidden).map((p) => p.dataset.panel),
  );

describe('sign-in dialog and account, page rules', () => {
  let session;
  let page;

  before(async () => {
    session = await openReadyPage();
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  // A check that failed while holding lets go of it here, so the next
  // check starts with nothing held.
  afterEach(async () => {
    await releaseAll(page);
  });

  test('signed out, the card and the chip say so', async () => {
    await go(page, 'account');
    assert.equal(await text(page, '#acctCard h2'), 'Signed out');
    assert.match(await text(page, '#acctCard'), /kept in your system keyring and never shown\./);
    assert.equal(await text(page, '#acctText'), 'Signed out · Sign in');
    assert.equal(await text(page, '#acctAv'), 'R');
    assert.deepEqual(
      await page.locator('#accountBody table td').allTextContents(),
      ['Paste tables, import logs, see analysis', 'Yes', 'Yes', 'Corvantis Garage sync', 'No', 'Yes'],
    );
  });

  test('"Sign in" opens the start panel with an empty message line and loads the options', async () => {
    await standIn(page, 'signInOptions', [{ ok: { google: { available: true }, microsoft: { available: true } } }]);
    await page.evaluate(() => {
      document.querySelector('#siMsg').textContent = 'left over';
    });
    await openSignInDialog(page);
    assert.deepEqual(await visiblePanel(page), ['start']);
    assert.equal(await text(page, '#siMsg'), '');
    assert.deepEqual(await standInCalls(page, 'signInOptions'), [[]]);
    assert.equal(await page.locator('#siProviderNote').isVisible(), false);
    await screenshot(page, 'page-signin');
    await page.locator('#siClose').click();
    assert.equal(await page.locator('#signin').isHidden(), true);
    await restoreGL(page);
  });

  test('provider options: unavailable providers are disabled and named in the note', async () => {
    const cases = [
      [
        { ok: { google: { available: true, mode: 'google_direct' }, microsoft: { available: false, reason: 'x' } } },
        [false, true],
        'Microsoft sign-in is coming soon for Corvantis accounts. Use Google or your email for now.',
      ],
      [
        { ok: { google: { available: false }, apple: { available: true } } },
        [true, true],
        'Google and Microsoft sign-in is coming soon for Corvantis accounts. Use your email for now.',
      ],
      [{ error: 'network' }, [false, false], "Couldn't reach the Corvantis servers. Check your connection and try again."],
    ];
    for (const [reply, disabled, note] of cases) {
      await standIn(page, 'signInOptions', [reply]);
      await openSignInDialog(page);
      await page.waitForFunction(() => document.querySelector('#siProviderNote').textContent !== '');
      const shown = await page.evaluate(() => ({
        disabled: ['google', 'microsoft'].map((id) => document.querySelector(`#signin [data-provider="${id}"]`).disabled),
        note: document.querySelector('#siProviderNote').textContent,
      }));
      assert.deepEqual(shown, { disabled, note }, JSON.stringify(reply));
      await page.locator('#siClose').click();
    }
    await restoreGL(page);
  });

  test('the terms step: unticked and disabled each time, create signs in, Cancel declines', async () => {
    await standIn(page, 'signInOptions', [{ ok: { google: { available: true }, microsoft: { available: true } } }]);
    await standIn(page, 'signInSocial', [{ ok: { needs_terms: true, provider: 'google' } }]);
    await standIn(page, 'signInSocialTerms', [
      { ok: null },
      { ok: { account_created: true, linked: false, me: { display_name: 'Dana' }, provider: 'google' } },
    ]);
    await openSignInDialog(page);
    for (let round = 0; round < 2; round += 1) {
      await page.locator('#signin [data-provider="google"]').click();
      await page.locator('#siTermsBox').waitFor();
      assert.deepEqual(await visiblePanel(page), ['terms']);
      assert.equal(await page.locator('#siTermsBox').isChecked(), false, `round ${round}`);
      assert.equal(await page.locator('#siCreate').isDisabled(), true, `round ${round}`);
      assert.equal(await text(page, '#siTermsLine'), "There's no Corvantis account for this Google email yet.");
      if (round === 0) {
        await page.locator('#siTermsBox').check();
        assert.equal(await page.locator('#siCreate').isDisabled(), false);
        await page.locator('#siTermsCancel').click();
        await page.waitForFunction(() => !document.querySelector('#signin [data-panel="start"]').hidden);
        assert.equal(await text(page, '#siMsg'), '');
      }
    }
    await screenshot(page, 'page-signin-terms');
    await page.locator('#siTermsBox').check();
    await page.locator('#siCreate').click();
    await page.locator('#signin').waitFor({ state: 'hidden' });
    assert.equal(await text(page, '#toast'), 'Corvantis account created. Signed in with Google');
    assert.deepEqual(await standInCalls(page, 'signInSocialTerms'), [[false], [true]]);
    await restoreGL(page);
  });

  test('a failed terms step or social sign-in shows the start panel and the error; "cancelled" shows nothing', async () => {
    await standIn(page, 'signInOptions', [{ ok: { google: { available: true }, microsoft: { available: true } } }]);
    const cases = [
      ['signInSocial', { error: 'cancelled' }, ''],
      ['signInSocial', { error: "Couldn't open your web browser." }, "Couldn't open your web browser."],
      ['signInSocialTerms', { error: 'That sign-in expired. Please start again.' }, 'That sign-in expired. Please start again.'],
    ];
    for (const [failing, error, message] of cases) {
      await standIn(page, 'signInSocial', [failing === 'signInSocial' ? error : { ok: { needs_terms: true, provider: 'microsoft' } }]);
      await standIn(page, 'signInSocialTerms', [error]);
      await openSignInDialog(page);
      await page.locator('#signin [data-provider="microsoft"]').click();
      if (failing === 'signInSocialTerms') {
        await page.locator('#siTermsBox').check();
        await page.locator('#siCreate').click();
      }
      await page.waitForFunction(() => !document.querySelector('#signin [data-panel="start"]').hidden);
      assert.equal(await text(page, '#siMsg'), message, failing + ' ' + JSON.stringify(error));
      await page.locator('#siClose').click();
    }
    await restoreGL(page);
  });

  test('while signed out, Explain is off and the status says so', async () => {
    await go(page, 'halvex');
    await page.locator('#hxCrew option').first().waitFor({ state: 'attached' });
    assert.equal(await page.locator('#hxExplain').isDisabled(), true);
    assert.equal(await text(page, '#hxLine'), 'Sign in to use Halvex AI.');
    assert.equal(await text(page, '#hxStatus .statusbox-label'), 'Signed out');
    assert.equal(await text(page, '#hxStatus .note'), 'Sign in again to use Halvex AI.');
    assert.equal(await text(page, '#hxPrivacyTitle'), 'Halvex AI tune explanations');
    assert.match(await text(page, '#hxPrivacyText'), /^When you ask Halvex AI to explain a tune/);
    assert.equal(await page.locator('#hxPrivacy').getAttribute('open'), '');
    assert.equal(await page.locator('#hxAnswerCard').isHidden(), true);
  });

  test('the page raised no script error', () => {
    assert.deepEqual(session.errors, []);
  });
});

describe('crew chiefs and portraits', () => {
  let session;
  let page;

  before(async () => {
    session = await openReadyPage();
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  // Stores the two keys, reloads the page and shows the Explanations screen.
  async function reloadWith(stored) {
    await page.evaluate((stored) => {
      localStorage.clear();
      Object.entries(stored).forEach(([key, value]) => localStorage.setItem(key, value));
    }, stored);
    await page.reload();
    await page.locator('#firstRun .steps').waitFor();
    await page.waitForFunction(() => HX !== null);
    await go(page, 'halvex');
    await page.locator('#hxCrew option').first().waitFor({ state: 'attached' });
  }

  const pictures = () =>
    page.evaluate(() => {
      const describe = (el) =>
        el.tagName === 'IMG'
          ? { src: el.getAttribute('src'), alt: el.alt, cls: el.className }
          : { letter: el.textContent, label: el.getAttribute('aria-label'), role: el.getAttribute('role'), cls: el.className };
      return {
        screen: describe(document.querySelector('#hxPortrait').firstElementChild),
        chip: describe(document.querySelector('#crewPic').firstElementChild),
        chipText: document.querySelector('#crewText').textContent,
        name: document.querySelector('#hxName').textContent,
        bio: document.querySelector('#hxBio').textContent,
        picked: [document.querySelector('#hxCrew').value, document.querySelector('#hxLook').value],
      };
    });

  test('the picker lists the twenty crew chiefs in order', async () => {
    await reloadWith({});
    const names = await page.locator('#hxCrew option').allTextContents();
    assert.equal(names.length, 20);
    assert.deepEqual([names[0], names[8], names[12], names[19]], ['Chicane', 'Pit Boss', 'Doc', 'Nova']);
  });

  test('stored choices: fallbacks, initials and looks', async () => {
    const cases = [
      [
        'a stored "doc" falls back to Doc; a bad look to the face',
        { 'gearloom-crew-chief-v1': 'doc', 'corvantis-crew-chief-look-v1': 'visor' },
        {
          screen: { src: 'crew-chiefs/doc-480.webp', alt: 'Doc · your crew chief', cls: 'portrait' },
          chip: { src: 'crew-chiefs/doc-160.webp', alt: 'Doc · your crew chief', cls: 'chip-img' },
          chipText: 'Crew Chief · Doc',
          name: 'Doc · Halvex AI',
          bio: 'Crew chief: Doc (default). The data engineer. Calm, precise, numbers first.',
          picked: ['Doc', 'face'],
        },
      ],
      [
        'Chicane shows its initial',
        { 'gearloom-crew-chief-v1': 'Chicane', 'corvantis-crew-chief-look-v1': 'helmet' },
        {
          screen: { letter: 'C', label: 'Chicane · your crew chief', role: 'img', cls: 'initials' },
          chip: { letter: 'C', label: 'Chicane · your crew chief', role: 'img', cls: 'chip-av' },
          chipText: 'Crew Chief · Chicane',
          name: 'Chicane · Halvex AI',
          bio: 'Crew chief: Chicane. Only Doc, Wrench and Nova have art; other crew chiefs show initials.',
          picked: ['Chicane', 'helmet'],
        },
      ],
      [
        'Nova in the helmet look',
        { 'gearloom-crew-chief-v1': 'Nova', 'corvantis-crew-chief-look-v1': 'helmet' },
        {
          screen: { src: 'crew-chiefs/nova-helmet-480.webp', alt: 'Nova · your crew chief (helmet look)', cls: 'portrait' },
          chip: { src: 'crew-chiefs/nova-helmet-160.webp', alt: 'Nova · your crew chief (helmet look)', cls: 'chip-img' },
          chipText: 'Crew Chief · Nova',
          name: 'Nova · Halvex AI',
          bio: 'Crew chief: Nova. The track-day coach. Upbeat and encouraging.',
          picked: ['Nova', 'helmet'],
        },
      ],
    ];
    for (const [what, stored, expected] of cases) {
      await reloadWith(stored);
      assert.deepEqual(await pictures(), expected, what);
    }
  });

  test('choosing a crew chief and a look redraws the screen and the chip, and survives a reload', async () => {
    await reloadWith({});
    await page.locator('#hxCrew').selectOption('Wrench');
    await page.locator('#hxLook').selectOption('headset');
    const chosen = await pictures();
    assert.equal(chosen.screen.src, 'crew-chiefs/wrench-headset-480.webp');
    assert.equal(chosen.chip.src, 'crew-chiefs/wrench-headset-160.webp');
    assert.equal(chosen.chipText, 'Crew Chief · Wrench');
    const keys = await page.evaluate(() => Object.keys(localStorage).sort());
    assert.deepEqual(keys, ['corvantis-crew-chief-look-v1', 'gearloom-crew-chief-v1']);

    await page.reload();
    await page.waitForFunction(() => HX !== null);
    await go(page, 'halvex');
    await page.locator('#hxCrew option').first().waitFor({ state: 'attached' });
    assert.deepEqual(await pictures(), chosen);
  });

  test('a storage that refuses keeps the choice for this run', async () => {
    await reloadWith({});
    await page.evaluate(() => {
      Storage.prototype.setItem = () => {
        throw new Error('QuotaExceededError');
      };
    });
    await page.locator('#hxCrew').selectOption('Nova');
    assert.equal(await text(page, '#crewText'), 'Crew Chief · Nova');
    assert.equal(await text(page, '#hxName'), 'Nova · Halvex AI');
    assert.equal(await page.evaluate(() => localStorage.getItem('gearloom-crew-chief-v1')), null);
  });

  test('every portrait is served, decodes at its size, and matches SOURCE-SHA256.txt', async () => {
    const { host } = session;
    const sums = await host.asset('/crew-chiefs/SOURCE-SHA256.txt');
    assert.equal(sums.found, true);
    const lines = Buffer.from(sums.body, 'base64').toString('utf8').trim().split('\n');
    const names = [];
    for (const persona of ['doc', 'wrench', 'nova']) {
      for (const look of ['', '-headset', '-helmet']) {
        for (const size of [160, 480]) names.push([`crew-chiefs/${persona}${look}-${size}.webp`, size]);
      }
    }
    assert.deepEqual(
      lines.map((line) => line.split('  ')[1]).sort(),
      names.map(([name]) => name).sort(),
    );
    const listed = Object.fromEntries(lines.map((line) => line.split('  ').reverse()));
    for (const [name] of names) {
      const served = await host.asset('/' + name);
      assert.equal(served.path, '/' + name, name);
      assert.equal(served.contentType, 'image/webp', name);
      const digest = createHash('sha256').update(Buffer.from(served.body, 'base64')).digest('hex');
      assert.equal(digest, listed[name], name);
    }
    const decoded = await page.evaluate(async (names) => {
      const out = [];
      for (const [name] of names) {
        const image = new Image();
        image.src = name;
        await image.decode();
        out.push([name, image.naturalWidth, image.naturalHeight]);
      }
      return out;
    }, names);
    assert.deepEqual(decoded, names.map(([name, size]) => [name, size, size]));
  });

  test('a portrait path with another look is answered by the page, not an image', async () => {
    const served = await session.host.asset('/crew-chiefs/doc-visor-480.webp');
    assert.equal(served.path, '/index.html');
  });

  test('the page raised no script error', () => {
    assert.deepEqual(session.errors, []);
  });
});

describe('signed in through the loopback fake of the servers', () => {
  let fake;
  let session;
  let host;
  let page;
  // Every invocation the page sends, as {cmd, args}.
  const sent = [];

  before(async () => {
    fake = await FakeServer.start();
    session = await openReadyPage({
      host: { accountsBase: fake.base, tuneBase: fake.base, caFile: fake.caFile },
      // Noted from the first invocation of the page on.
      prepare: (h) => {
        const envelope = h.envelope.bind(h);
        h.envelope = async (invocation) => {
          const { cmd, args } = JSON.parse(invocation);
          const entry = { cmd, args, reply: null };
          sent.push(entry);
          entry.reply = JSON.parse(await envelope(invocation));
          return JSON.stringify(entry.reply);
        };
      },
    });
    ({ host, page } = session);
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

  const sentOf = (cmd) => sent.filter((entry) => entry.cmd === cmd).map((entry) => entry.args);

  // The reply envelope of the last `cmd` the page sent, once it has come
  // back, and the page's next task after it.
  async function answered(cmd) {
    const entry = sent.filter((e) => e.cmd === cmd).at(-1);
    assert.ok(entry, `${cmd} was not sent`);
    while (entry.reply === null) await new Promise((resolve) => setTimeout(resolve, 25));
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    return entry.reply;
  }

  async function signInWithEmail(me, { email = 'dana@example.test', password = 'pw 1' } = {}) {
    fake.reset();
    fake.script('POST', LOGIN, { body: TOKENS, delayMs: 300 });
    fake.script('GET', ME, { body: me });
    await openSignInDialog(page);
    await page.locator('#siEmail').fill(email);
    await page.locator('#siPassword').fill(password);
    await page.locator('#siSubmit').click();
  }

  let seeded = false;

  // One fuel analysis in the engine, once, and the page redrawn.
  async function seedAnalysis() {
    if (seeded) return;
    for (const [cmd, args] of SEED) {
      const reply = await host.invoke('engine', { cmd, args });
      assert.ok('ok' in reply, `${cmd}: ${JSON.stringify(reply)}`);
    }
    seeded = true;
    await page.evaluate(() => refresh());
  }

  async function explainAndWait() {
    await page.locator('#hxExplain').click();
    await page.waitForFunction(() => document.querySelector('#hxAnswer').textContent !== 'Asking Halvex AI…');
  }

  async function signOut() {
    await go(page, 'account');
    await page.locator('#acctSignOut').click();
    await page.locator('#acctSignIn').waitFor();
  }

  test('social sign-in: the wait panel names the provider, the browser opens once, Cancel returns to the start', async () => {
    fake.reset();
    fake.script('GET', PROVIDERS, { body: PROVIDER_DOCUMENT });
    await openSignInDialog(page);
    assert.deepEqual(await answered('sign_in_options'), {
      ok: true,
      value: {
        apple: { available: false, reason: "Apple sign-in isn't switched on for Corvantis accounts yet. Use email and password for now." },
        google: { available: true, mode: 'broker' },
        microsoft: { available: true, mode: 'broker' },
      },
    });
    assert.deepEqual(
      await page.evaluate(() => ['google', 'microsoft'].map((id) => document.querySelector(`#signin [data-provider="${id}"]`).disabled)),
      [false, false],
    );
    assert.equal(await text(page, '#siProviderNote'), '');

    await page.locator('#signin [data-provider="google"]').click();
    assert.deepEqual(await visiblePanel(page), ['wait']);
    assert.equal(await text(page, '#siWaitTitle'), 'Finish signing in with Google in your browser');
    await screenshot(page, 'page-signin-wait');
    let opened = await host.peek('browser');
    while (opened.length === 0) {
      await new Promise((resolve) => setTimeout(resolve, 25));
      opened = await host.peek('browser');
    }
    assert.equal(opened.length, 1);
    assert.match(opened[0], /^https:\/\//);
    assert.equal(page.context().pages().length, 1);

    await page.locator('#siWaitCancel').click();
    assert.deepEqual(await answered('sign_in_social'), { ok: false, error: 'cancelled' });
    assert.deepEqual(sentOf('sign_in_social').at(-1), { provider: 'google' });
    assert.deepEqual(sentOf('sign_in_cancel'), [{}]);
    assert.deepEqual(await visiblePanel(page), ['start']);
    assert.equal(await text(page, '#siMsg'), '');
    assert.equal(page.context().pages().length, 1);
    await page.locator('#siClose').click();
  });

  test('a refused password shows the server sentence and keeps the dialog open', async () => {
    fake.reset();
    fake.script('POST', LOGIN, { status: 401, body: { message: 'That email and password do not match.' } });
    await openSignInDialog(page);
    await page.locator('#siEmail').fill('dana@example.test');
    await page.locator('#siPassword').fill('wrong');
    await page.locator('#siSubmit').click();
    await page.waitForFunction(() => document.querySelector('#siMsg').textContent !== 'Signing in…');
    assert.equal(await text(page, '#siMsg'), 'That email and password do not match.');
    assert.equal(await page.locator('#signin').isVisible(), true);
    assert.equal(await text(page, '#acctText'), 'Signed out · Sign in');
    await page.locator('#siClose').click();
  });

  test('e-mail sign-in: "Signing in…", then the dialog closes and the chip and card show the name', async () => {
    await signInWithEmail({ display_name: 'dana', id: 7 });
    await page.waitForFunction(() => document.querySelector('#siMsg').textContent === 'Signing in…');
    await page.locator('#signin').waitFor({ state: 'hidden' });
    assert.equal(await page.locator('#siPassword').inputValue(), '');
    assert.equal(await page.locator('#siEmail').inputValue(), 'dana@example.test');
    const { email, password } = fake.requestsTo(LOGIN).at(-1).json;
    assert.deepEqual([email, password], ['dana@example.test', 'pw 1']);
    assert.equal(await text(page, '#acctText'), 'dana');
    assert.equal(await text(page, '#acctAv'), 'D');
    assert.equal(await text(page, '#acctCard h2'), 'Signed in Corvantis account');
    assert.equal(await text(page, '#acctCard dd'), 'dana');
    assert.deepEqual(Object.keys(await host.peek('credentials')), [CREDENTIAL]);
    await screenshot(page, 'page-account');
  });

  test('"Sign out" shows "Signed out" at once and the credential entry is gone', async () => {
    await signOut();
    assert.equal(await text(page, '#acctCard h2'), 'Signed out');
    assert.equal(await text(page, '#acctText'), 'Signed out · Sign in');
    assert.equal(await text(page, '#acctAv'), 'R');
    assert.deepEqual(await host.peek('credentials'), {});
    assert.deepEqual(sentOf('sign_out'), [{}]);
  });

  test('with an empty name the chip and card show "Rider" and "R"', async () => {
    await signInWithEmail({ id: 8 });
    await page.locator('#signin').waitFor({ state: 'hidden' });
    assert.equal(await text(page, '#acctText'), 'Rider');
    assert.equal(await text(page, '#acctAv'), 'R');
    assert.equal(await text(page, '#acctCard dd'), 'Rider');
    await signOut();
  });

  test('signed in with the Garage pulled, the chip says the Garage is synced', async () => {
    await signInWithEmail({ display_name: 'dana' });
    await page.locator('#signin').waitFor({ state: 'hidden' });
    const ingest = await host.invoke('engine', {
      cmd: 'garage.remote_ingest',
      args: { garage: { schema: 'corvantis-garage-v1', bikes: [] } },
    });
    assert.ok('ok' in ingest, JSON.stringify(ingest));
    await page.evaluate(() => refresh());
    assert.equal(await text(page, '#acctText'), 'dana · Garage synced');
    assert.equal(await text(page, '#acctAv'), 'D');
  });

  test('signed in, Explain is on and the status is ready', async () => {
    await go(page, 'halvex');
    assert.equal(await page.locator('#hxExplain').isDisabled(), false);
    assert.equal(await text(page, '#hxLine'), '');
    assert.equal(await text(page, '#hxStatus .statusbox-label'), 'Ready');
    assert.equal(await text(page, '#hxStatus .note'), 'Ask about the selected change, or leave the question blank.');
  });

  test('every outcome gives its panel and status', async () => {
    await go(page, 'halvex');
    const answer = () =>
      page.evaluate(() => ({
        hidden: document.querySelector('#hxAnswerCard').hidden,
        box: document.querySelector('#hxAnswer .answer')?.textContent ?? null,
        error: document.querySelector('#hxAnswer .note.bad')?.textContent ?? null,
        empty: document.querySelector('#hxAnswer').textContent === '',
        status: [
          document.querySelector('#hxStatus .statusbox-label').textContent,
          document.querySelector('#hxStatus .note').className,
          document.querySelector('#hxStatus .note b').textContent,
        ],
      }));
    const shown = 'Cell 4000 × 60 went up 7.6%.\n\n  <b>AFR</b> read 14.0 against 13.0.';
    const ready = ['Ready', 'note ok', 'Ask about the selected change, or leave the question blank.'];
    const quiet = (status) => ({ hidden: true, box: null, error: null, empty: true, status });
    const refused = ['Refused', 'note warn', 'Halvex AI turned this request down. The answer says why.'];
    const trouble = 'The Halvex AI service is having trouble (HTTP 500). Try again later.';
    const offline = "Couldn't reach the Corvantis servers. Check your connection and try again.";
    // [reply of the stand-in, what the card and the status show]; an
    // answer is shown before each quiet outcome so that it must be cleared.
    const cases = [
      [{ ok: { outcome: { action: 'show', text: shown, model: 'm1' } } }, { hidden: false, box: shown, error: null, empty: false, status: ready }],
      [{ ok: { outcome: { action: 'sign_in' } } }, quiet(['Sign-in refused', 'note warn', "Halvex AI didn't accept your sign-in. Sign in again to use it."])],
      [{ ok: { outcome: { action: 'could_not_explain', message: "Halvex AI couldn't explain this one." } } }, quiet(["Couldn't explain", 'note warn', "Halvex AI couldn't explain this one."])],
      [{ ok: { outcome: { action: 'too_large', message: 'Too much.' } } }, quiet(['Too large', 'note warn', 'Send fewer cells or focus on one table.'])],
      [{ ok: { outcome: { action: 'rate_limited', message: 'Too many requests. Wait a minute and try again.' } } }, quiet(['Too many requests', 'note warn', 'Wait a minute and try again.'])],
      [{ ok: { outcome: { action: 'unavailable', message: 'Halvex AI is unavailable today.', retry_later: true } } }, quiet(['Unavailable', 'note bad', 'Halvex AI is unavailable today.'])],
      [{ ok: { outcome: { action: 'unavailable', message: '', retry_later: false } } }, quiet(['Unavailable', 'note bad', 'Halvex AI is unavailable. Try again.'])],
      [{ ok: { outcome: { action: 'maintenance' } } }, quiet(['Unavailable', 'note bad', 'Halvex AI is unavailable. Try again.'])],
      [
        { ok: { outcome: { action: 'bad_crew_chief', message: "Halvex AI didn't recognise that crew chief. <i>Pick</i> one." } } },
        { hidden: false, box: null, error: "Halvex AI didn't recognise that crew chief. <i>Pick</i> one.", empty: false, status: refused },
      ],
      [
        { ok: { outcome: { action: 'bug', error: 'http_500', errors: null } } },
        { hidden: false, box: null, error: trouble, empty: false, status: ['Unavailable', 'note bad', trouble] },
      ],
      [
        { ok: { outcome: { action: 'bug', error: 'http_422', errors: null } } },
        { hidden: false, box: null, error: 'Something in Gearloom sent a bad request (HTTP 422).', empty: false, status: refused },
      ],
      [
        { error: 'HALVEX_LOCAL: {"error":"bad_question","local":true}' },
        {
          hidden: false,
          box: null,
          error: 'Your question must be at most 400 characters (Halvex AI › Your question).',
          empty: false,
          status: ['Not sent', 'note warn', 'Nothing was sent to Halvex AI. The answer says why.'],
        },
      ],
      [
        { error: 'signed_out' },
        { hidden: false, box: null, error: 'Sign in with your Corvantis account first.', empty: false, status: ['Signed out', 'note info', 'Sign in again to use Halvex AI.'] },
      ],
      [
        { error: 'network' },
        { hidden: false, box: null, error: offline, empty: false, status: ['Unavailable', 'note bad', offline] },
      ],
    ];
    for (const [reply, expected] of cases) {
      if (expected.hidden) {
        await standIn(page, 'halvexExplain', [{ ok: { outcome: { action: 'show', text: 'earlier answer' } } }]);
        await page.locator('#hxExplain').click();
        await page.locator('#hxAnswer .answer').waitFor();
      }
      await standIn(page, 'halvexExplain', [{ held: true }]);
      await page.locator('#hxExplain').click();
      assert.equal(await text(page, '#hxAnswer'), 'Asking Halvex AI…');
      assert.equal(await page.locator('#hxAnswerCard').isVisible(), true);
      await releaseHeld(page, 'halvexExplain', reply);
      await page.waitForFunction(() => document.querySelector('#hxAnswer').textContent !== 'Asking Halvex AI…');
      assert.deepEqual(await answer(), expected, JSON.stringify(reply));
      if (expected.status === ready) continue;
      await page.evaluate(() => renderHalvex());
    }
    await restoreGL(page);
  });

  test('a real engine refusal shows in an error note', async () => {
    await go(page, 'halvex');
    await explainAndWait();
    assert.equal(await text(page, '#hxAnswer .note.bad'), 'Nothing to explain yet: run an analysis first');
  });

  test('the question, the crew chief and the focus go out as the page holds them', async () => {
    await seedAnalysis();
    fake.reset();
    fake.script('POST', `${API}/community/token`, { body: { token: 'C1', expires_at: 4102444800 } });
    fake.script('POST', '/v1/ravolt/tune/explain', {
      body: { text: 'Cell 4000 rpm × 60 kPa went up because the ride ran lean.\nNothing else changed.', model: 'm1' },
    });

    // The whole session with an empty question.
    await go(page, 'halvex');
    await page.locator('#hxQ').fill('');
    assert.equal(await text(page, '#hxCount'), '0 / 400');
    await explainAndWait();
    assert.equal(await text(page, '#hxAnswer .answer'), 'Cell 4000 rpm × 60 kPa went up because the ride ran lean.\nNothing else changed.');
    const whole = sentOf('halvex_explain').at(-1);
    assert.deepEqual(whole, { question: null, focus: null, crewChief: 'Doc', tableSlot: null });

    // From Cell detail: the slot and the question go with it.
    await go(page, 'review');
    await page.locator('#rvList tbody tr').first().click();
    await page.getByRole('button', { name: 'Explain with Halvex AI' }).click();
    assert.match(await text(page, '#hxFocus'), /^Focus: f1 · /);
    assert.equal(await page.locator('#hxClearFocus').isVisible(), true);
    const question = await page.locator('#hxQ').inputValue();
    assert.equal(await text(page, '#hxCount'), `${question.length} / 400`);
    await page.locator('#hxCrew').selectOption('Wrench');
    await explainAndWait();
    assert.deepEqual(sentOf('halvex_explain').at(-1), { question, focus: null, crewChief: 'Wrench', tableSlot: FUEL_SLOT });
    const posted = fake.requestsTo('/v1/ravolt/tune/explain').at(-1);
    assert.equal(posted.headers.authorization, 'Bearer C1');
    assert.equal(posted.json.crew_chief, 'Wrench');
    assert.equal(posted.json.question, question);
    await screenshot(page, 'page-explain');

    await page.locator('#hxClearFocus').click();
    assert.equal(await text(page, '#hxFocus'), 'Focus: whole session');
    assert.equal(await page.locator('#hxClearFocus').isHidden(), true);
    await explainAndWait();
    assert.deepEqual(sentOf('halvex_explain').at(-1), { question, focus: null, crewChief: 'Wrench', tableSlot: null });
    await page.locator('#hxCrew').selectOption('Doc');
  });

  test('Cell detail shows the small portrait of the chosen crew chief', async () => {
    await seedAnalysis();
    await go(page, 'review');
    await page.locator('#rvList tbody tr').first().click();
    const small = await page.evaluate(() => {
      const picture = document.querySelector('#cellHx .row').firstElementChild;
      return [picture.tagName, picture.className, picture.getAttribute('src'), document.querySelector('#cellHx p').textContent];
    });
    assert.deepEqual(small, [
      'IMG',
      'portrait sm',
      'crew-chiefs/doc-160.webp',
      'Ask Doc why this cell changed. Halvex AI only explains what Gearloom computed.',
    ]);
  });

  test('the explanation texts were asked once, however often the screen was drawn', () => {
    const asked = sent.filter((entry) => entry.cmd === 'engine' && entry.args.cmd === 'halvex.copy');
    assert.equal(asked.length, 1);
  });

  test('the page raised no script error', () => {
    assert.deepEqual(session.errors, []);
  });
});
