// The Halvex AI screen while it asks and after, in headless Chromium against
// the test host with the real engine: the accounts server and the tuning
// service are two loopback fakes, so an explanation goes all the way to a
// post (held, failing or unreachable) and its outcome comes back through the
// shell.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { ACCOUNTS_API as API, GARAGE_PATH as GARAGE, LOGIN_PATH as LOGIN, ME_PATH as ME, tokenPair, trackBike } from './fixtures.mjs';
import { FakeServer, heldReply, releaseHeldReplies } from './fake-server.mjs';
import { releaseAll } from './held-calls.mjs';
import { openReadyPage, screenshot } from './page.mjs';

const COMMUNITY_TOKEN = `${API}/community/token`;
const EXPLAIN = '/v1/ravolt/tune/explain';
const TOKENS = tokenPair();

// A fuel table, a ride and one fuel analysis: something to explain.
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

const EXPLANATION = { text: 'Cell 4000 rpm × 60 kPa went up because the ride ran lean.', model: 'm1' };

// A proxy's page for a service behind it that is down, and a captive
// portal's page that a hotel network answers every request with.
const PROXY_PAGE =
  '<html>\r\n<head><title>503 Service Temporarily Unavailable</title></head>\r\n<body>\r\n' +
  '<center><h1>503 Service Temporarily Unavailable</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n';
const PORTAL_PAGE =
  '<!DOCTYPE html><html><head><title>Hotel Wi-Fi</title></head><body><h1>Accept the terms to go online</h1></body></html>';

const text = async (page, selector) => (await page.locator(selector).textContent()).trim();

// Every rule of the engine's tune session check, as `path problem` with each
// index of the path as [], read from the check's own source: a rule added
// there without words on the page fails the test that words them.
function sessionRules() {
  const source = readFileSync(new URL('../../engine/session/tune_session_check.cpp', import.meta.url), 'utf8');
  const rule = (path, problem) => `${path.replaceAll('{}', '')} ${problem}`;
  const rules = new Set();
  for (const [, path, problem] of source.matchAll(/push_(?:path_)?problem\(\s*check,\s*"([^"]+)",\s*(?:[a-z]+,\s*)*"([a-z_]+)"\)/g)) {
    rules.add(rule(path, problem));
  }
  // The axis rules name their paths through a variable, rows or columns.
  const named = new Map();
  for (const [, name, rows, cols] of source.matchAll(/std::string_view (\w+)\s*=\s*is_rows \? "([^"]+)"\s*:\s*"([^"]+)";/g)) {
    named.set(name, [rows, cols]);
  }
  for (const [, name, problem] of source.matchAll(/push_path_problem\(\s*check,\s*(\w+),\s*(?:[a-z]+,\s*)*"([a-z_]+)"\)/g)) {
    for (const path of named.get(name)) rules.add(rule(path, problem));
  }
  return [...rules];
}

// What the screen shows: the answer card, its error note, the status box
// and whether Explain is on.
const screenState = (page) =>
  page.evaluate(() => ({
    card: !document.querySelector('#hxAnswerCard').hidden,
    error: document.querySelector('#hxAnswer .note.bad')?.textContent ?? null,
    status: [
      document.querySelector('#hxStatus .statusbox-label').textContent,
      document.querySelector('#hxStatus .note b').textContent,
    ],
    // Off is disabled, or busy while a question is out.
    explainOn: !document.querySelector('#hxExplain').disabled && document.querySelector('#hxExplain').getAttribute('aria-disabled') !== 'true',
  }));

// Whether the answer card vouches for its numbers: only an answer may.
const vouched = (page) =>
  page.evaluate(() => {
    const card = document.querySelector('#hxAnswerCard');
    const line = [...card.querySelectorAll('p')].find((p) => p.textContent.includes('every number was checked'));
    return !card.hidden && !!line && !line.hidden && line.getClientRects().length > 0;
  });

// Whether the whole of `selector` lies inside the window, above the safety
// footer that stays over the content.
const inView = (page, selector) =>
  page.evaluate((selector) => {
    const box = document.querySelector(selector).getBoundingClientRect();
    const footer = document.querySelector('.foot').getBoundingClientRect();
    return box.height > 0 && box.top >= 0 && Math.floor(box.bottom) <= Math.min(footer.top, window.innerHeight);
  }, selector);

describe('Halvex AI against the loopback accounts server and tuning service', () => {
  let accounts;
  let tune;
  let session;
  let page;
  // Every invocation the page sends, as {cmd, args}.
  const sent = [];
  const explainsSent = () => sent.filter((entry) => entry.cmd === 'halvex_explain').length;

  before(async () => {
    accounts = await FakeServer.start();
    tune = await FakeServer.start({ certificates: accounts.certificates });
    session = await openReadyPage({
      host: { accountsBase: accounts.base, tuneBase: tune.base, caFile: accounts.caFile },
      prepare: (h) => {
        const envelope = h.envelope.bind(h);
        h.envelope = (invocation) => {
          sent.push(JSON.parse(invocation));
          return envelope(invocation);
        };
      },
    });
    page = session.page;
    for (const [cmd, args] of SEED) {
      const reply = await session.host.invoke('engine', { cmd, args });
      assert.ok('ok' in reply, `${cmd}: ${JSON.stringify(reply)}`);
    }
    accounts.script('POST', LOGIN, { body: TOKENS });
    accounts.script('GET', ME, { body: { display_name: 'dana', id: 7 } });
    accounts.script('POST', COMMUNITY_TOKEN, { body: { token: 'C1', expires_at: 4102444800 } });
    await page.evaluate(() => refresh());
    await page.locator('.rail a.nav[data-view="account"]').click();
    await signInFrom('#acctSignIn');
    await page.locator('.rail a.nav[data-view="halvex"]').click();
    await page.locator('#hxExplain:enabled').waitFor();
  });

  after(async () => {
    await page?.setViewportSize({ width: 1440, height: 900 });
    await session?.close();
    await tune?.close();
    await accounts?.close();
  });

  // A check that failed while holding lets go of it here, so the next
  // check starts with nothing held.
  afterEach(async () => {
    await releaseAll(page);
    releaseHeldReplies();
  });

  // Signs dana in through the dialog that `opener` opens.
  async function signInFrom(opener) {
    await page.locator(opener).click();
    await page.locator('#siEmail').fill('dana@example.test');
    await page.locator('#siPassword').fill('pw 1');
    await page.locator('#siSubmit').click();
    await page.locator('#signin').waitFor({ state: 'hidden' });
  }

  // Scripts the next posts of the explanation with `replies`, clicks
  // Explain and waits until the answer is no longer being asked for.
  async function explainWith(...replies) {
    tune.reset();
    tune.script('POST', EXPLAIN, ...replies);
    await page.locator('#hxExplain').click();
    await page.waitForFunction(() => document.querySelector('#hxAnswer').textContent !== 'Asking Halvex AI…');
  }

  // Holds the next post until `release(reply)` answers it; `arrived()`
  // waits for that post (the tuning service gets nothing else).
  function holdNextPost() {
    // Let go after a failed check with no reply given, it answers 503.
    let given;
    const held = heldReply(() => given ?? { status: 503, body: { message: 'the check ended' } });
    const count = tune.requests.length + 1;
    tune.reset();
    tune.script('POST', EXPLAIN, held.reply);
    return {
      arrived: () => tune.waitForRequests(count),
      release: (reply) => {
        given = reply;
        held.release();
      },
    };
  }

  // A double click on Explain with the post held, at the given window size:
  // one explanation goes out, Explain is off, the card says it is asking
  // and is in view, the status says so; then the answer comes.
  async function askHeld(width, height, shot) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => document.querySelectorAll('*').forEach((element) => element.scrollTo(0, 0)));
    const post = holdNextPost();
    const invocations = explainsSent();
    const posts = tune.requests.length;
    const spanOfExplain = () =>
      page.locator('#hxExplain').evaluate((button) => {
        const box = button.getBoundingClientRect();
        return { top: box.top, bottom: box.bottom };
      });
    const pressedAt = await spanOfExplain();
    await page.locator('#hxExplain').dblclick();
    await post.arrived();
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(explainsSent() - invocations, 1, 'one explanation for a double click');
    assert.equal(await text(page, '#hxAnswer'), 'Asking Halvex AI…');
    assert.deepEqual(await screenState(page), {
      card: true,
      error: null,
      status: ['Asking', 'Waiting for Halvex AI to answer.'],
      explainOn: false,
    });
    // Explain stays under the pointer, so the second click lands on it: the
    // asking card is in view, or its words are said beside Explain.
    const now = await spanOfExplain();
    const middle = (pressedAt.top + pressedAt.bottom) / 2;
    assert.ok(middle >= now.top && middle <= now.bottom, `Explain moved from under the pointer at ${width} × ${height}`);
    const said = await page.evaluate(() => document.querySelector('.said[data-said-for="#hxExplain"]')?.textContent ?? '');
    assert.ok(
      (await inView(page, '#hxAnswerCard')) || said === 'Asking Halvex AI…',
      `the asking words in view at ${width} × ${height}`,
    );
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '', 'the second click selected words');
    await screenshot(page, shot);
    assert.equal(await vouched(page), false, 'a question still asked vouches for nothing');
    post.release({ body: EXPLANATION });
    await page.locator('#hxAnswer .answer').waitFor();
    assert.equal(await text(page, '#hxAnswer .answer'), EXPLANATION.text);
    assert.equal(await vouched(page), true, 'an answer stands over the words that vouch for it');
    assert.equal(tune.requests.length - posts, 1, 'one post for a double click');
    assert.deepEqual(await screenState(page), {
      card: true,
      error: null,
      status: ['Ready', 'Ask about the selected change, or leave the question blank.'],
      explainOn: true,
    });
  }

  test('a double click asks once: Explain is off and the card says it is asking until the answer', async () => {
    await askHeld(1440, 900, 'halvex-asking-1440x900');
  });

  test('at 1100 × 700 Explain stays under the pointer and the asking words are in view', async () => {
    await askHeld(1100, 700, 'halvex-asking-1100x700');
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  test('a server fault of the tuning service is its trouble, its own words stand, and a request it could not take is a bad request', async () => {
    const refused = ['Refused', 'Halvex AI turned this request down. The answer says why.'];
    const long = 'Plan < Pro > ' + 'y'.repeat(400);
    // [reply of the tuning service, the answer's error note, the status]
    const cases = [
      // The service says why: its words, bounded, shown as text.
      [{ status: 403, body: { error: 'forbidden', message: 'Your plan does not include Halvex AI.' } },
        'Your plan does not include Halvex AI.', refused],
      [{ status: 403, body: { message: long } }, `${long.slice(0, 300)}…`, refused],
      [{ status: 500, body: { error: 'boom', message: 'Down for upkeep until noon.' } },
        'Down for upkeep until noon.', ['Unavailable', 'Down for upkeep until noon.']],
      [{ status: 400, body: { error: 'schema_mismatch', message: 'focus.tableId is unknown' } },
        'Something in Gearloom sent a bad request. Halvex AI says: focus.tableId is unknown', refused],
      // Under "error" too, and as a plain-text body, shown as text.
      [{ status: 403, body: { error: { message: 'Your plan ends in < 1 day.' } } }, 'Your plan ends in < 1 day.', refused],
      [{ status: 400, body: { error: { code: 'schema', message: 'focus.tableId is unknown' } } },
        'Something in Gearloom sent a bad request. Halvex AI says: focus.tableId is unknown', refused],
      [{ status: 500, body: 'Upstream down > 5 min' }, 'Upstream down > 5 min', ['Unavailable', 'Upstream down > 5 min']],
      // Markup is never words: a proxy's page, a message with tags in it.
      [{ status: 500, body: 'Upstream <i>down</i>' }, 'The Halvex AI service is having trouble (HTTP 500). Try again later.',
        ['Unavailable', 'The Halvex AI service is having trouble (HTTP 500). Try again later.']],
      [{ status: 502, body: PROXY_PAGE.replace(/503/g, '502') }, null, ['Unavailable', 'Halvex AI is unavailable. Try again.']],
      [{ status: 403, body: { error: { message: 'Your plan ends <b>today</b>.' } } },
        'Halvex AI turned this request down (HTTP 403).', ['Refused', 'Halvex AI turned this request down without saying why.']],
      // A refusal without words is not blamed on Gearloom, nor said to explain itself.
      [{ status: 403, body: { error: 'forbidden' } }, 'Halvex AI turned this request down (forbidden, HTTP 403).',
        ['Refused', 'Halvex AI turned this request down without saying why.']],
      [{ status: 402, body: '' }, 'Halvex AI turned this request down (HTTP 402).',
        ['Refused', 'Halvex AI turned this request down without saying why.']],
      [{ status: 500, body: {} }, 'The Halvex AI service is having trouble (HTTP 500). Try again later.',
        ['Unavailable', 'The Halvex AI service is having trouble (HTTP 500). Try again later.']],
      [{ status: 501, body: ' \r\n' }, 'The Halvex AI service is having trouble (HTTP 501). Try again later.',
        ['Unavailable', 'The Halvex AI service is having trouble (HTTP 501). Try again later.']],
      // No code of our own is shown as words: the status is.
      [{ status: 409, body: {} }, 'Something in Gearloom sent a bad request (HTTP 409).', refused],
      [{ status: 400, body: {} }, 'Something in Gearloom sent a bad request (HTTP 400).', refused],
      [{ status: 400, body: { error: 'schema_mismatch' } }, 'Something in Gearloom sent a bad request (schema_mismatch, HTTP 400).', refused],
    ];
    for (const [reply, error, status] of cases) {
      await explainWith(reply);
      assert.deepEqual(await screenState(page), { card: error !== null, error, status, explainOn: true }, JSON.stringify(reply));
      assert.equal(await vouched(page), false, `an error is no checked answer: ${JSON.stringify(reply)}`);
      assert.equal(await page.locator('#hxAnswer b, #hxAnswer i').count(), 0, 'the service\'s words are text');
    }
  });

  test('a refusal the service explains says its words in the status, not ours', async () => {
    const daily = 'Daily limit of 20 explanations reached.';
    // [replies of the tuning service, the status]
    const cases = [
      [[{ status: 429, body: { error: { message: daily } } }], ['Too many requests', daily]],
      [[{ status: 429, body: { message: daily } }], ['Too many requests', daily]],
      [[{ status: 422, body: {} }, { status: 422, body: 'Cell values out of range for this model.' }],
        ["Couldn't explain", 'Cell values out of range for this model.']],
      [[{ status: 413, body: { error: { message: 'At most 40 cells.' } } }], ['Too large', 'At most 40 cells.']],
      [[{ status: 503, body: { message: 'Back at noon.' } }], ['Unavailable', 'Back at noon.']],
      // A proxy's page in the service's place: ours, never its markup.
      [[{ status: 503, body: PROXY_PAGE }], ['Unavailable', 'Halvex AI is unavailable today.']],
      // Without words, ours.
      [[{ status: 429, body: {} }], ['Too many requests', 'Wait a minute and try again.']],
      [[{ status: 422, body: {} }, { status: 422, body: '' }], ["Couldn't explain", "Halvex AI couldn't explain this one."]],
    ];
    for (const [replies, status] of cases) {
      await explainWith(...replies);
      assert.deepEqual(await screenState(page), { card: false, error: null, status, explainOn: true }, JSON.stringify(replies));
    }
  });

  test('an answer without text is told as no explanation, with the service\'s words when it sent some, and nothing vouches for it', async () => {
    const none = 'Halvex AI sent no explanation.';
    const again = 'Halvex AI answered without an explanation. Try again later.';
    // [reply of the tuning service, the answer's error note, the status]
    const cases = [
      [{ body: { text: '' } }, none, ['No explanation', again]],
      [{ body: { text: ' \n\t ', model: 'm1' } }, none, ['No explanation', again]],
      [{ body: {} }, none, ['No explanation', again]],
      [{ body: { error: 'quota', message: 'Out of credit' } }, `${none} It says: Out of credit`, ['No explanation', 'Out of credit']],
      [{ body: { error: { message: 'Your plan ended.' } } }, `${none} It says: Your plan ended.`, ['No explanation', 'Your plan ended.']],
      [{ body: PORTAL_PAGE }, none, ['No explanation', again]],
      [{ body: { text: '', message: 'Sign in at <a href="http://portal">the portal</a>' } }, none, ['No explanation', again]],
    ];
    for (const [reply, error, status] of cases) {
      // A real answer first, so each case shows what it replaces.
      await explainWith({ body: EXPLANATION });
      assert.equal(await vouched(page), true);
      await explainWith(reply);
      const label = JSON.stringify(reply);
      assert.deepEqual(await screenState(page), { card: true, error, status, explainOn: true }, label);
      assert.equal(await vouched(page), false, `no text is no checked answer: ${label}`);
      assert.equal(await page.locator('#hxAnswer .answer').count(), 0, label);
      assert.equal(await page.locator('#hxAnswer a, #hxAnswer b, #hxAnswer h1').count(), 0, label);
    }
    await explainWith({ body: EXPLANATION });
    assert.equal(await text(page, '#hxAnswer .answer'), EXPLANATION.text);
    assert.equal(await vouched(page), true);
  });

  test('the status follows every outcome: too many requests, then a failure, then the accounts server in trouble', async () => {
    await explainWith({ status: 429, body: {} });
    assert.deepEqual(await screenState(page), {
      card: false,
      error: null,
      status: ['Too many requests', 'Wait a minute and try again.'],
      explainOn: true,
    });

    await explainWith({ status: 500, body: {} });
    assert.deepEqual((await screenState(page)).status, ['Unavailable', 'The Halvex AI service is having trouble (HTTP 500). Try again later.']);

    await explainWith({ status: 400, body: { error: 'bad_crew_chief' } });
    assert.deepEqual(await screenState(page), {
      card: true,
      error: "Halvex AI didn't recognise that crew chief. Pick one of the 20 crew chiefs and try again.",
      status: ['Refused', 'Halvex AI turned this request down. The answer says why.'],
      explainOn: true,
    });

    // The service's token cannot be had: the command fails with the
    // accounts server's status, told as a sentence; nothing is posted.
    const posts = tune.requestsTo(EXPLAIN).length;
    accounts.reset();
    accounts.script('POST', COMMUNITY_TOKEN, { status: 503, body: {} });
    await explainWith({ body: EXPLANATION });
    assert.equal(tune.requestsTo(EXPLAIN).length, posts);
    assert.deepEqual(await screenState(page), {
      card: true,
      error: 'The Corvantis servers are having trouble (HTTP 503). Try again later.',
      status: ['Unavailable', 'The Corvantis servers are having trouble (HTTP 503). Try again later.'],
      explainOn: true,
    });
    accounts.reset();
    accounts.script('POST', COMMUNITY_TOKEN, { body: { token: 'C1', expires_at: 4102444800 } });

    await explainWith({ body: EXPLANATION });
    assert.deepEqual((await screenState(page)).status, ['Ready', 'Ask about the selected change, or leave the question blank.']);
  });

  // The tuning service refuses the sign-in (401): the shell keeps the
  // session, so the screen says Halvex AI refused it and offers a new
  // sign-in, while the header still names the rider; each later answer's
  // words then stand alone.
  test('a sign-in Halvex AI refuses is told as such, never as signed out, and each later answer replaces its words', async () => {
    const refusedSignIn = {
      line: 'Sign in again to use Halvex AI.',
      card: false,
      error: null,
      answer: null,
      status: ['Sign-in refused', "Halvex AI didn't accept your sign-in. Sign in again to use it."],
      explainOn: true,
    };
    // Every word the screen and the header say: the line beside Explain,
    // the answer card, the status, and the account chip.
    const words = () =>
      page.evaluate(() => ({
        line: document.querySelector('#hxLine').textContent,
        card: !document.querySelector('#hxAnswerCard').hidden,
        error: document.querySelector('#hxAnswer .note.bad')?.textContent ?? null,
        answer: document.querySelector('#hxAnswer .answer')?.textContent ?? null,
        status: [...document.querySelectorAll('#hxStatus .statusbox-label, #hxStatus .note')].map((e) => e.textContent),
        explainOn: !document.querySelector('#hxExplain').disabled && document.querySelector('#hxExplain').getAttribute('aria-disabled') !== 'true',
        shown: document.querySelector('section.pane.on').innerText,
        chip: document.querySelector('#acctText').textContent,
      }));
    // The refusal's words, with the header naming the rider and nothing on
    // the screen saying the rider is signed out.
    const refusedNow = async (label) => {
      const { shown, chip, ...said } = await words();
      assert.deepEqual(said, refusedSignIn, label);
      assert.match(chip, /^dana\b/, `${label}: the header names the rider`);
      assert.doesNotMatch(`${shown}\n${chip}`, /signed out/i, `${label}: nothing says signed out`);
      assert.equal(await page.locator('#hxLine [data-sign-in]').textContent(), 'Sign in', label);
    };
    const quiet = { line: '', card: false, error: null, answer: null, explainOn: true };
    // [reply after the refusal, the words that stand alone then]
    const cases = [
      [{ status: 429, body: { message: 'Slow down: 20 a day.' } }, { ...quiet, status: ['Too many requests', 'Slow down: 20 a day.'] }],
      [{ status: 503, body: {} }, { ...quiet, status: ['Unavailable', 'Halvex AI is unavailable today.'] }],
      [{ status: 500, body: {} }, {
        ...quiet,
        card: true,
        error: 'The Halvex AI service is having trouble (HTTP 500). Try again later.',
        status: ['Unavailable', 'The Halvex AI service is having trouble (HTTP 500). Try again later.'],
      }],
      [{ body: { text: '' } }, {
        ...quiet,
        card: true,
        error: 'Halvex AI sent no explanation.',
        status: ['No explanation', 'Halvex AI answered without an explanation. Try again later.'],
      }],
      [{ body: EXPLANATION }, {
        ...quiet,
        card: true,
        answer: EXPLANATION.text,
        status: ['Ready', 'Ask about the selected change, or leave the question blank.'],
      }],
    ];
    for (const [reply, expected] of cases) {
      const label = JSON.stringify(reply);
      await explainWith({ status: 401, body: { message: 'Token expired' } });
      await refusedNow(`401 before ${label}`);
      await explainWith(reply);
      const { shown, chip, ...said } = await words();
      assert.deepEqual(said, expected, label);
      assert.doesNotMatch(shown, /sign in|signed out/i, `${label}: no word of the refusal stays`);
    }

    // Signing in again through the offer: the dialog takes the sign-in,
    // the offer goes and the next explanation comes through.
    await explainWith({ status: 401, body: {} });
    await refusedNow('401 before signing in again');
    accounts.script('POST', LOGIN, { body: tokenPair('A2', 'R2') });
    accounts.script('GET', ME, { body: { display_name: 'dana', id: 7 } });
    await signInFrom('#hxLine [data-sign-in]');
    await page.locator('#hxStatus:has-text("Ready")').waitFor();
    assert.deepEqual((({ shown, chip, ...said }) => said)(await words()), {
      ...refusedSignIn,
      line: '',
      status: ['Ready', 'Ask about the selected change, or leave the question blank.'],
    });
    await explainWith({ body: EXPLANATION });
    assert.equal(await text(page, '#hxAnswer .answer'), EXPLANATION.text);
  });

  test('a sign-in refused after the rider signed out meanwhile is told as signed out', async () => {
    const post = holdNextPost();
    await page.locator('#hxExplain').click();
    await post.arrived();
    await page.locator('.rail a.nav[data-view="account"]').click();
    await page.locator('#acctSignOut').click();
    await page.locator('#acctText:text-is("Signed out · Sign in")').waitFor();
    await page.locator('.rail a.nav[data-view="halvex"]').click();
    // The screen drawn again while it asks offers the sign-in.
    await page.locator('#hxLine [data-sign-in]').waitFor();
    assert.deepEqual((await screenState(page)).status, ['Asking', 'Waiting for Halvex AI to answer.']);
    post.release({ status: 401, body: {} });
    await page.waitForFunction(() => !ASKING);
    assert.deepEqual(await screenState(page), {
      card: false,
      error: null,
      status: ['Signed out', 'Sign in again to use Halvex AI.'],
      explainOn: false,
    });
    assert.equal(await text(page, '#hxLine'), 'Sign in to use Halvex AI.');

    // Signed in again for what follows.
    accounts.script('POST', LOGIN, { body: TOKENS });
    accounts.script('GET', ME, { body: { display_name: 'dana', id: 7 } });
    await signInFrom('#hxLine [data-sign-in]');
    await page.locator('#hxExplain:enabled').waitFor();
  });

  // The page refuses a question over 400 characters itself (below); the
  // engine refuses one all the same, and its refusal reads as words.
  test('a refusal of the engine shows without its prefix and says nothing was sent', async () => {
    const posts = tune.requests.length;
    await page.evaluate(async () => {
      try {
        await GL.halvexExplain('x'.repeat(401), null, crew(), null);
      } catch (error) {
        await showFailure(error);
      }
    });
    assert.equal(tune.requests.length, posts);
    assert.deepEqual(await screenState(page), {
      card: true,
      error: 'Your question must be at most 400 characters (Halvex AI › Your question).',
      status: ['Not sent', 'Nothing was sent to Halvex AI. The answer says why.'],
      explainOn: true,
    });
  });

  // A question goes out as the rider typed or pasted it, never cut: the box
  // counts characters as the engine does (an emoji is one, not two UTF-16
  // units), and one over 400 is refused beside the box before anything is
  // sent, staying whole there; cut back to 400, it goes out whole. At both
  // window sizes, pasted with Enter on Explain and filled with a click.
  test('a question is never cut: its true count shows, one too long is refused beside the box, one at the limit goes out whole', async () => {
    const wrench = '\u{1F527}';
    // [the question, over the limit]
    const cases = [
      ['Why lean at 4000? '.repeat(25).slice(0, 449), true],
      [wrench.repeat(401), true],
      [wrench.repeat(250), false],
      [wrench.repeat(400), false],
    ];
    const count = (question) => [...question].length;
    const boxState = () =>
      page.evaluate(() => {
        const box = document.querySelector('#hxQ');
        return {
          question: box.value,
          count: document.querySelector('#hxCount').textContent,
          over: document.querySelector('#hxCount').classList.contains('over'),
          refused: box.getAttribute('aria-invalid') === 'true',
          words: document.querySelector('#hxQErr')?.textContent ?? '',
        };
      });
    const posted = () => tune.requestsTo(EXPLAIN);
    const ways = {
      keyboard: {
        enter: async (question) => {
          await page.locator('#hxQ').focus();
          await page.keyboard.press('Control+A');
          await page.keyboard.insertText(question);
        },
        cut: async (question) => {
          await page.locator('#hxQ').focus();
          await page.keyboard.press('Control+End');
          for (let n = count(question); n > 400; n -= 1) await page.keyboard.press('Backspace');
        },
        explain: async () => {
          await page.locator('#hxExplain').focus();
          await page.keyboard.press('Enter');
        },
      },
      mouse: {
        enter: (question) => page.locator('#hxQ').fill(question),
        cut: (question) => page.locator('#hxQ').fill([...question].slice(0, 400).join('')),
        explain: () => page.locator('#hxExplain').click(),
      },
    };
    // Explain, once the box holds `question`: it goes out whole.
    const sentWhole = async (way, question, label) => {
      const invocations = explainsSent();
      const posts = posted().length;
      const requests = tune.requests.length + 1;
      await way.explain();
      await tune.waitForRequests(requests);
      await page.waitForFunction(() => !ASKING && document.querySelector('#hxAnswer .answer'));
      assert.equal(posted().length - posts, 1, `${label}: one post`);
      assert.equal(explainsSent() - invocations, 1, `${label}: one explanation`);
      assert.equal(posted().at(-1).json.question, question, `${label}: the question posted whole`);
      assert.equal(await text(page, '#hxAnswer .answer'), EXPLANATION.text, label);
    };
    tune.reset();
    tune.script('POST', EXPLAIN, { body: EXPLANATION });
    await page.locator('.rail a.nav[data-view="halvex"]').click();
    for (const [width, height] of [[1440, 900], [1100, 700]]) {
      await page.setViewportSize({ width, height });
      for (const [how, way] of Object.entries(ways)) {
        for (const [question, over] of cases) {
          const label = `${count(question)} characters, ${question.length} UTF-16 units, ${how} at ${width} × ${height}`;
          await way.enter(question);
          assert.deepEqual(await boxState(), {
            question,
            count: `${count(question)} / 400`,
            over,
            refused: false,
            words: '',
          }, `${label}: whole in the box, counted as the engine counts`);
          if (!over) {
            await sentWhole(way, question, label);
            continue;
          }
          const invocations = explainsSent();
          const posts = posted().length;
          await way.explain();
          await page.locator('#hxQErr:not(:empty)').waitFor();
          assert.deepEqual(await boxState(), {
            question,
            count: `${count(question)} / 400`,
            over: true,
            refused: true,
            words: `Your question: ${count(question)} characters; at most 400`,
          }, `${label}: refused beside the box, kept whole`);
          assert.equal(await page.locator('#hxQErr').isVisible(), true, `${label}: the words are shown`);
          assert.equal(await page.evaluate(() => document.activeElement.id), 'hxQ', `${label}: the box has the focus`);
          assert.equal(await inView(page, '#hxQErr'), true, `${label}: the words in view`);
          if (how === 'mouse') await screenshot(page, `halvex-question-${count(question)}-${width}x${height}`);

          // Cut back to the limit, the same question goes out: the refused
          // press sent nothing, only this one.
          const cut = [...question].slice(0, 400).join('');
          await way.cut(question);
          assert.equal((await boxState()).count, '400 / 400', label);
          await sentWhole(way, cut, `${label}, cut back to 400`);
          assert.equal(explainsSent() - invocations, 1, `${label}: nothing went out for the refused question`);
          assert.equal(posted().length - posts, 1, `${label}: nothing posted for the refused question`);
          const after = await boxState();
          assert.deepEqual([after.refused, after.words], [false, ''], `${label}: the refusal goes with the question sent`);
        }
      }
    }
    await page.locator('#hxQ').fill('');
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  // The rules of the check the rider cannot meet from the page as well: a
  // path with indexes 2 and 4, each rule alone.
  test('every rule of the tune session check has its sentence: no path, code or JSON, and where to change it', async () => {
    const rules = sessionRules();
    assert.ok(rules.length >= 90, `${rules.length} rules read from the check`);
    for (const rule of rules) {
      const [pattern, problem] = rule.split(' ');
      let n = 2;
      const path = pattern.replace(/\[\]/g, () => `[${(n += 2) - 3}]`);
      const refusal = JSON.stringify({ error: 'bad_session', errors: [{ path, problem }], local: true });
      const sentences = await page.evaluate((refusal) => refusalSentences(refusal, 2019), refusal);
      assert.equal(sentences.length, 1, rule);
      const [sentence] = sentences;
      assert.notEqual(sentence, 'Gearloom could not build an explanation Halvex AI takes.', `${rule}: no words`);
      assert.doesNotMatch(sentence, /[$[\]{}_]|undefined/, `${rule}: ${sentence}`);
      assert.match(sentence, /\.$/, `${rule}: ${sentence}`);
      assert.match(sentence, /›|on the Logs screen|Gearloom (sets|works|counts|keeps|sends)/, `${rule}: where? ${sentence}`);
    }
  });

  // The bike the session is made for breaks the check: typed into the Bike
  // and ECU card, or taken from a Garage bike of 2019 with Tune this bike.
  // Then it is changed where the words say, and the explanation goes out.
  // Keyboard only; each Bike and ECU field is taken once the engine has it.
  test('a refusal before sending says which field is refused, what it must be and where to change it', async () => {
    await page.evaluate(() => {
      window.__bikes = [];
      // While __snapshots is set, the page's snapshots of the state wait
      // for it: the page still holds the one from before a pick.
      window.__snapshots = null;
      const engineCall = window.call;
      window.call = async (op, args) => {
        const reply = await engineCall(op, args);
        if (op === 'garage.set') window.__bikes.push(reply);
        if (op === 'state' && window.__snapshots) await window.__snapshots.held;
        return reply;
      };
    });
    const holdSnapshots = () =>
      page.evaluate(() => {
        let release;
        const held = new Promise((resolve) => {
          release = resolve;
        });
        window.__snapshots = { held, release };
        window.__letGo = window.__letGo || new Map();
        window.__letGo.set('snapshots', () => {
          window.__snapshots?.release();
          window.__snapshots = null;
        });
      });
    const releaseSnapshots = () =>
      page.evaluate(() => {
        const snapshots = window.__snapshots;
        window.__snapshots = null;
        snapshots?.release();
      });
    const show = (view) => page.locator(`.rail a.nav[data-view="${view}"]`).click();
    const typeInto = async (selector, typed, field) => {
      await page.locator(selector).focus();
      await page.keyboard.press('Control+A');
      await page.keyboard.type(typed);
      await page.keyboard.press('Tab');
      await page.waitForFunction(([field, typed]) => {
        const bike = window.__bikes.at(-1);
        return bike && String(bike[field]) === typed;
      }, [field, typed]);
    };
    const explain = async () => {
      await show('halvex');
      await page.locator('#hxExplain:enabled').focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !ASKING && document.querySelector('#hxAnswer').textContent !== 'Asking Halvex AI…');
    };
    const notSent = async (where, expected) => {
      const words = await page.locator('#hxAnswer .note.bad').innerText();
      assert.deepEqual(words.split('\n'), expected, where);
      assert.doesNotMatch(words, /[{}$_]|bad_session|range|pattern/, where);
      assert.deepEqual((await screenState(page)).status, ['Not sent', 'Nothing was sent to Halvex AI. The answer says why.'], where);
    };
    const sentNow = async (where) => {
      tune.reset();
      tune.script('POST', EXPLAIN, { body: EXPLANATION });
      await explain();
      assert.equal(await text(page, '#hxAnswer .answer'), EXPLANATION.text, where);
    };
    const bikeCard = 'Garage › Bike and ECU';
    for (const [width, height] of [[1440, 900], [1100, 700]]) {
      const at = `at ${width} × ${height}`;
      await page.setViewportSize({ width, height });
      const posts = tune.requests.length;

      await show('garage');
      await typeInto('#ecuPn', '38770 MKR A81', 'ecu_part_number');
      await typeInto('#wrtVer', 'v'.repeat(25), 'wrt_version');
      await typeInto('#logBox', 'b'.repeat(41), 'log_box');
      await explain();
      await notSent(`typed ${at}`, [
        `The ECU part number must be 3 to 24 capital letters, digits and dashes, with no spaces, as in 38770-MKR-A81 (${bikeCard} › ECU part number).`,
        `The WRT version must be 1 to 24 characters (${bikeCard} › WRT version).`,
        `The Log Box name must be 1 to 40 characters (${bikeCard} › Log Box).`,
      ]);
      assert.equal(tune.requests.length, posts, `typed ${at}: nothing posted`);
      await show('garage');
      await typeInto('#ecuPn', '38770-MKR-A81', 'ecu_part_number');
      await typeInto('#wrtVer', '6.2', 'wrt_version');
      await typeInto('#logBox', 'LB-1', 'log_box');
      await sentNow(`typed again ${at}`);

      // A Garage bike of 2019, and one without a year, picked after a bike
      // of another year that does not stay.
      for (const [bike, year] of [
        [trackBike({ year: 2019 }), '2019'],
        [trackBike({ year: undefined }), 'not set'],
      ]) {
        const what = `a Garage bike whose year is ${year} ${at}`;
        // The Garage pulled is this one, whatever earlier pulls left.
        accounts.reset();
        accounts.script('POST', COMMUNITY_TOKEN, { body: { token: 'C1', expires_at: 4102444800 } });
        accounts.script('GET', GARAGE, { body: { schema: 'corvantis-garage-v1', active: null, bikes: [bike] } });
        await show('garage');
        await page.locator('#cgPull').focus();
        await page.keyboard.press('Enter');
        await page.locator('#toast:has-text("Garage pulled")').waitFor();
        await page.locator('#cgPick:enabled:not([aria-disabled="true"])').focus();
        // Explain is pressed before the page has the state after the pick:
        // the words still give the year of the bike the session was made for.
        await holdSnapshots();
        await page.keyboard.press('Enter');
        await page.locator('#toast:has-text("Tuning against your Garage bike")').waitFor();
        const asked = tune.requests.length;
        await explain();
        assert.equal(tune.requests.length, asked, `${what}: nothing posted`);
        await notSent(what, [`Halvex AI explains tunes of 2020–2022 bikes; this bike's year is ${year} (${bikeCard} › Bike).`]);
        await releaseSnapshots();
        await page.locator('#cgPick:enabled:not([aria-disabled="true"])').waitFor({ state: 'attached' });
        await show('garage');
        const chosen = await page.evaluate(() => window.__bikes.length);
        await page.locator('#bikeSel').focus();
        await page.keyboard.press('ArrowDown');
        await page.waitForFunction((chosen) => window.__bikes.length > chosen, chosen);
        await sentNow(`another year in the Bike picker after ${what}`);
      }
    }
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  // A Garage bike picked with Tune this bike brings its ECU texts into the
  // bike the session is made for. The words of their refusal name a place;
  // the test goes there by the words alone (the card and the field's
  // label), finds the refused value, changes it, and the explanation goes
  // out with the new values. At both window sizes, by the keyboard and by
  // the mouse.
  test('a Garage bike\'s refused ECU texts stand where the words send the rider, and changed there the explanation goes out', async () => {
    await page.evaluate(() => {
      if (window.__bikes) return;
      window.__bikes = [];
      const engineCall = window.call;
      window.call = async (op, args) => {
        const reply = await engineCall(op, args);
        if (op === 'garage.set') window.__bikes.push(reply);
        return reply;
      };
    });
    const loom = { octane: 93, ecuPartNumber: 'mkr a81', wrtVersion: 'v'.repeat(25), logBox: 'b'.repeat(41) };
    // [the field the words name, its refused value, the value it is changed to, the engine's member]
    const fields = [
      ['ECU part number', loom.ecuPartNumber, '38770-MKR-A81', 'ecu_part_number'],
      ['WRT version', loom.wrtVersion, '6.2', 'wrt_version'],
      ['Log Box', loom.logBox, 'LB-1', 'log_box'],
    ];
    // The Garage pulled is the one scripted here, whatever earlier pulls left.
    const garageOf = (bike) => {
      accounts.reset();
      accounts.script('POST', COMMUNITY_TOKEN, { body: { token: 'C1', expires_at: 4102444800 } });
      if (bike) accounts.script('GET', GARAGE, { body: { schema: 'corvantis-garage-v1', active: null, bikes: [bike] } });
    };
    const show = (view) => page.locator(`.rail a.nav[data-view="${view}"]`).click();
    const card = () =>
      page.locator('section.pane[data-view="garage"] .card').filter({ has: page.locator('h2', { hasText: /^Bike and ECU$/ }) });
    const ways = {
      keyboard: {
        press: async (selector) => {
          await page.locator(selector).focus();
          await page.keyboard.press('Enter');
        },
        change: async (field, value) => {
          await field.focus();
          await page.keyboard.press('Control+A');
          await page.keyboard.type(value);
          await page.keyboard.press('Tab');
        },
      },
      mouse: {
        press: (selector) => page.locator(selector).click(),
        change: async (field, value) => {
          await field.click();
          await field.fill(value);
          await card().locator('h2').click();
        },
      },
    };
    for (const [width, height] of [[1440, 900], [1100, 700]]) {
      await page.setViewportSize({ width, height });
      for (const [how, way] of Object.entries(ways)) {
        const at = `${how} at ${width} × ${height}`;
        const posts = tune.requestsTo(EXPLAIN).length;
        garageOf(trackBike({ ext: { loom } }));
        await show('garage');
        await way.press('#cgPull');
        await page.locator('#toast:has-text("Garage pulled")').waitFor();
        await page.locator('#cgPick:enabled:not([aria-disabled="true"])').waitFor();
        await way.press('#cgPick');
        await page.locator('#toast:has-text("Tuning against your Garage bike")').waitFor();

        await show('halvex');
        await way.press('#hxExplain:enabled');
        await page.waitForFunction(() => !ASKING && document.querySelector('#hxAnswer .note.bad'));
        const words = (await page.locator('#hxAnswer .note.bad').innerText()).split('\n');
        assert.equal(words.length, fields.length, `${at}: ${words.join(' | ')}`);
        assert.equal(tune.requestsTo(EXPLAIN).length, posts, `${at}: nothing posted`);

        // Each sentence's place, (Garage › Bike and ECU › FIELD), holds the
        // refused value; it is changed there and the engine takes it.
        await show('garage');
        for (const [i, [name, refused, good, member]] of fields.entries()) {
          const place = /\(Garage › Bike and ECU › ([^)]+)\)\.$/.exec(words[i]);
          assert.equal(place?.[1], name, `${at}: ${words[i]}`);
          const field = card().getByLabel(name);
          assert.equal(await field.inputValue(), refused, `${at}: ${name} holds the refused value`);
          await way.change(field, good);
          await page.waitForFunction(([member, good]) => window.__bikes.at(-1)?.[member] === good, [member, good]);
        }

        tune.reset();
        tune.script('POST', EXPLAIN, { body: EXPLANATION });
        const requests = tune.requests.length + 1;
        await show('halvex');
        await way.press('#hxExplain:enabled');
        await tune.waitForRequests(requests);
        await page.waitForFunction(() => !ASKING && document.querySelector('#hxAnswer .answer'));
        assert.equal(await text(page, '#hxAnswer .answer'), EXPLANATION.text, at);
        const { bike } = tune.requestsTo(EXPLAIN).at(-1).json.session;
        assert.deepEqual([bike.ecuPartNumber, bike.wrtVersion, bike.logBox], fields.map((field) => field[2]), `${at}: the values changed`);
      }
    }
    garageOf(null);
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  // "Garage pulled", then a failure or a refusal on another screen: the
  // success's toast goes; a toast that tells a failure stays.
  test('a failure on Halvex AI or a refusal on Analyze takes an earlier success toast down', async () => {
    const pullGarage = async () => {
      await page.locator('.rail a.nav[data-view="garage"]').click();
      accounts.script('GET', GARAGE, { body: { schema: 'corvantis-garage-v1', active: null, bikes: [trackBike()] } });
      await page.locator('#cgPull').click();
      await page.locator('#toast:has-text("Garage pulled")').waitFor();
    };
    const toastUp = () => page.locator('#toast').isVisible();
    // [what, the failure after the toast]
    const cases = [
      ['Halvex AI unavailable', async () => {
        await page.locator('.rail a.nav[data-view="halvex"]').click();
        await explainWith({ status: 503, body: {} });
        assert.deepEqual((await screenState(page)).status, ['Unavailable', 'Halvex AI is unavailable today.']);
      }],
      ['too many requests', async () => {
        await page.locator('.rail a.nav[data-view="halvex"]').click();
        await explainWith({ status: 429, body: {} });
      }],
      ['an Analyze field refused', async () => {
        await page.locator('.rail a.nav[data-view="tables"]').click();
        await page.locator('#toAnalyze').click();
        await page.locator('#fuelNoLean').fill('eighty');
        await page.locator('#fuelRun').click();
        await page.locator('#fuelNoLeanErr:not(:empty)').waitFor();
        await page.locator('#fuelNoLean').fill('80');
      }],
    ];
    for (const [what, fail] of cases) {
      await pullGarage();
      await fail();
      assert.equal(await toastUp(), false, `${what}: "Garage pulled" stays up`);
    }
    // A toast that tells a failure stays when a later failure is drawn.
    await page.evaluate(() => toast("Couldn't put the table on the clipboard (busy). Nothing was copied.", 'bad'));
    await page.locator('.rail a.nav[data-view="halvex"]').click();
    await explainWith({ status: 503, body: {} });
    assert.equal(await toastUp(), true, 'a failure toast went with a later failure');
    await page.locator('.rail a.nav[data-view="halvex"]').click();
  });

  // Last: the tuning service is closed for good.
  test('with the tuning service offline the status says it could not be reached, and Explain is on again', async () => {
    await explainWith({ status: 429, body: {} });
    assert.deepEqual((await screenState(page)).status, ['Too many requests', 'Wait a minute and try again.']);
    await tune.close();
    tune = null;
    await page.locator('#hxExplain').click();
    await page.waitForFunction(() => document.querySelector('#hxAnswer').textContent !== 'Asking Halvex AI…');
    assert.deepEqual(await screenState(page), {
      card: false,
      error: null,
      status: ['Unavailable', "Couldn't reach Halvex AI (network)."],
      explainOn: true,
    });
    assert.equal(await inView(page, '#hxStatus'), true);
  });

  test('the page raised no script error', () => {
    assert.deepEqual(session.errors, []);
  });
});
