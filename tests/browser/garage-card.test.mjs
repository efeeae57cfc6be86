// The Garage card and the Bike setup card's header as a rider meets them
// while the servers are slow, failing or gone: each command's button is off
// and the card says what is happening until the answer, every failure is a
// sentence, an earlier note goes when the next action starts, the sync line
// speaks in words, and a bike made on this PC can be removed, with words
// true to what a removal does; the Garage card saves a bike made on this PC
// to it here and says so.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { ACCOUNTS_API as API, GARAGE_PATH as GARAGE, tokenPair, trackBike } from './fixtures.mjs';
import { FakeServer, heldReply, makeTestCertificates, releaseHeldReplies } from './fake-server.mjs';
import { releaseAll } from './held-calls.mjs';
import { engine } from './host.mjs';
import { chooseBike, openReadyPage, screenshot } from './page.mjs';

const TOKENS = tokenPair('A', 'R');
const GARAGE_FILE = 'garage-local.json';

const SERVER_BIKES = [
  trackBike(),
];

function serverGarage(bikes = SERVER_BIKES) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

// The server's Garage after a write: what it held with the written bikes in place.
const keepWritten = (held) => (request) => {
  const written = request.json.bikes || [request.json];
  const ids = new Set(written.map((b) => b.id));
  return { body: serverGarage([...held.filter((b) => !ids.has(b.id)), ...written]) };
};

// The remove question of a bike made on this PC, named as the picker names it.
const REMOVE_QUESTION = (name) =>
  `Remove “${name}” from this PC? It cannot be brought back, unless a sync that never finished took it to your ` +
  'Corvantis Garage: then the next sync removes it there too, and your Garage may keep it.';

// The words the shell and the servers' calls fail with; none may reach the page.
const INTERNAL = /\b(?:network|timeout|signed_out|cancelled)\b|\b(?:garage|me|providers) http \d{3}\b|http_\d{3}/;

const SENTENCES = {
  offline: "Couldn't reach the Corvantis servers. Check your connection and try again.",
  trouble: 'The Corvantis servers are having trouble (HTTP 500). Try again later.',
  signIn: 'Sign in with your Corvantis account first.',
};

const textOf = async (page, selector) => (await page.locator(selector).innerText()).trim();

// Every text the rider can see on the page, toast and notes included.
const visibleText = (page) => page.evaluate(() => document.body.innerText);

async function assertNoInternalWord(page, where) {
  const shown = await visibleText(page);
  const found = INTERNAL.exec(shown);
  assert.equal(found, null, `${where}: "${found?.[0]}" is visible`);
}

// Holds the next call of the engine operation `op` inside the page until
// release(page); every other operation goes through.
async function holdEngine(page, op) {
  await page.evaluate((op) => {
    const real = window.__realEngine || (window.__realEngine = GL.engine);
    GL.engine = (name, args) => {
      if (name !== op) return real(name, args);
      GL.engine = real;
      return new Promise((resolve) => {
        window.__release = () => resolve(real(name, args));
      });
    };
    window.__letGo = window.__letGo || new Map();
    window.__letGo.set('held engine', () => {
      GL.engine = real;
      window.__release?.();
      window.__release = null;
    });
  }, op);
}

// Holds the next call of the GL function `name` until release(page).
async function holdGL(page, name) {
  await page.evaluate((name) => {
    const real = GL[name];
    GL[name] = (...args) => {
      GL[name] = real;
      return new Promise((resolve) => {
        window.__release = () => resolve(real(...args));
      });
    };
    window.__letGo = window.__letGo || new Map();
    window.__letGo.set(`held ${name}`, () => {
      GL[name] = real;
      window.__release?.();
      window.__release = null;
    });
  }, name);
}

async function releasePage(page) {
  await page.waitForFunction(() => typeof window.__release === 'function');
  await page.evaluate(() => {
    const release = window.__release;
    window.__release = null;
    release();
  });
}

// Holds the server's next METHOD PATH request and answers `reply` once
// released; a stand-in for a server that takes its time (8 s and more).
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

// A note of the kind a handler leaves behind, for the next action to take away.
async function leaveNote(page, selector, text) {
  await page.evaluate(
    ([selector, text]) => {
      const note = document.createElement('div');
      note.className = 'note bad';
      note.textContent = text;
      const area = document.querySelector(selector);
      area.textContent = '';
      area.appendChild(note);
    },
    [selector, text],
  );
}

async function openBox(page, id) {
  if (!(await page.locator(`#${id}`).evaluate((d) => d.open))) await page.locator(`#${id} summary`).click();
}

async function addLocalBike(page, { name, make = 'Honda', model = 'CBR600RR', year = '2009' }) {
  if (await page.locator('#bsNew').isHidden()) await page.locator('#bsNewToggle').click();
  await page.evaluate(() => {
    document.getElementById('bsMsg').textContent = '';
  });
  await page.locator('#bnName').fill(name);
  await page.locator('#bnMake').fill(make);
  await page.locator('#bnModel').fill(model);
  await page.locator('#bnYear').fill(year);
  await page.locator('#bnGo').click();
  await page.locator('#bsMsg .note.ok:has-text("Bike added on this PC")').waitFor();
}

async function screenshotsAtBothSizes(page, selector, name) {
  for (const [width, height] of [
    [1440, 900],
    [1100, 700],
  ]) {
    await page.setViewportSize({ width, height });
    await page.locator(selector).evaluate((element) => element.scrollIntoView({ block: 'start' }));
    await screenshot(page, `${name}-${width}x${height}`);
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

describe('Garage commands against a slow, failing and gone server', () => {
  let fake;
  let session;
  let page;
  let host;
  // Kept by the suite: the host still trusts the CA once the server is gone.
  let certificates;

  const signIn = async () => {
    fake.script('POST', `${API}/auth/login`, { body: TOKENS });
    fake.script('GET', `${API}/me`, { body: { display_name: 'Dana', id: 7 } });
    const signedIn = await host.invoke('sign_in', { email: 'dana@example.com', password: 'pw' });
    assert.ok('ok' in signedIn, JSON.stringify(signedIn));
  };

  before(async () => {
    certificates = makeTestCertificates();
    fake = await FakeServer.start({ certificates });
    session = await openReadyPage({ host: { accountsBase: fake.base, caFile: fake.caFile } });
    ({ page, host } = session);
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
  });

  after(async () => {
    await session?.close();
    await fake?.close();
    if (certificates) rmSync(certificates.folder, { recursive: true, force: true });
  });

  // A check that failed while holding lets go of it here, so the next
  // check starts with nothing held.
  afterEach(async () => {
    await releaseAll(page);
    releaseHeldReplies();
  });

  test('signed out, Pull and Sync ask for a sign-in; after signing in, Pull takes the old note away', async () => {
    await page.locator('#cgPull').click();
    await page.locator('#cgMsg .note.bad').waitFor();
    assert.equal(await textOf(page, '#cgMsg'), SENTENCES.signIn);

    await page.locator('#bsSync').click();
    await page.locator('#bsMsg .note.bad').waitFor();
    assert.equal(await textOf(page, '#bsMsg'), 'Sign in with your Corvantis account to sync. Your changes stay on this PC.');
    await page.waitForFunction(() => /failed/.test(document.getElementById('bsSyncState').textContent));
    assert.match(await textOf(page, '#bsSyncState'), /^Garage not pulled: changes stay on this PC · last sync .+ failed: nobody was signed in$/);
    await assertNoInternalWord(page, 'signed out');

    await signIn();
    fake.reset();
    const release = holdServer(fake, 'GET', GARAGE, { body: serverGarage() });
    await page.locator('#cgPull').click();
    await page.locator('#cgMsg:has-text("Pulling your Garage…")').waitFor();
    assert.equal(await textOf(page, '#cgMsg'), 'Pulling your Garage…');
    assert.equal(await page.locator('#cgPull').isDisabled(), true);
    await release();
    await page.locator('#toast:has-text("Garage pulled")').waitFor();
    await page.locator('#cgPull:enabled:not([aria-disabled="true"])').waitFor({ state: 'attached' });
    assert.equal(await textOf(page, '#cgMsg'), '');
    assert.equal(await textOf(page, '#cgTag'), '1 bike');
    assert.deepEqual(session.errors, []);
  });

  // Each command while its answer is held: its button off, the card saying
  // what is happening and the note left before gone; all back after.
  test('every Garage command shows its wait with its button off, and clears the note before it', async () => {
    const cases = [
      {
        what: 'Tune this bike',
        button: '#cgPick',
        note: '#cgMsg',
        busy: 'Setting up this bike for tuning…',
        hold: () => holdEngine(page, 'garage.pick'),
        done: () => page.locator('#cgOut table').waitFor(),
      },
      {
        what: 'Save to my Garage',
        button: '#cgSave',
        note: '#cgSaveMsg',
        busy: 'Saving to your Garage…',
        hold: async () => {
          await openBox(page, 'cgEditBox');
          fake.script('GET', GARAGE, { body: serverGarage() });
          return holdServer(fake, 'PUT', GARAGE, keepWritten(SERVER_BIKES));
        },
        done: () => page.locator('#toast:has-text("Saved to your Garage")').waitFor(),
      },
      {
        what: 'Create in my Garage',
        button: '#cnGo',
        note: '#cnGoMsg',
        busy: 'Creating the bike in your Garage…',
        hold: async () => {
          await openBox(page, 'cgNewBox');
          await page.locator('#cnName').fill('Spare SP');
          return holdServer(fake, 'PUT', GARAGE, keepWritten(SERVER_BIKES));
        },
        done: () => page.locator('#toast:has-text("Bike created in your Garage")').waitFor(),
      },
      {
        what: 'Add bike',
        button: '#bnGo',
        note: '#bsMsg',
        busy: 'Adding the bike on this PC…',
        hold: async () => {
          if (await page.locator('#bsNew').isHidden()) await page.locator('#bsNewToggle').click();
          await page.locator('#bnName').fill('Held');
          await page.locator('#bnMake').fill('Honda');
          await page.locator('#bnModel').fill('CBR600RR');
          await page.locator('#bnYear').fill('2009');
          return holdEngine(page, 'garage.local_new');
        },
        done: () => page.locator('#bsMsg .note.ok:has-text("Bike added on this PC")').waitFor(),
      },
      {
        what: 'Save on this PC',
        button: '#bsSave',
        note: '#bsMsg',
        busy: 'Saving on this PC…',
        hold: () => holdGL(page, 'garageLocalSave'),
        done: () => page.locator('#bsMsg .note.ok:has-text("Saved on this PC")').waitFor(),
      },
      {
        what: 'Remove',
        button: '#bsRemove',
        note: '#bsMsg',
        busy: 'Removing “2009 Honda Held (CBR600RR)” from this PC…',
        hold: () => holdEngine(page, 'garage.local_delete'),
        click: async () => {
          await page.locator('#bsRemove').click();
          await page.locator('#bsRemoveYes').click();
        },
        done: () => page.locator('#bsMsg .note.ok:has-text("Removed")').waitFor(),
      },
      {
        what: 'Sync',
        button: '#bsSync',
        note: '#bsMsg',
        busy: 'Syncing with your Corvantis Garage…',
        hold: async () => holdServer(fake, 'GET', GARAGE, { body: serverGarage((await engine(host, 'garage.local_export')).bikes) }),
        done: () => page.locator('#bsMsg .note.ok').waitFor(),
      },
    ];
    for (const c of cases) {
      fake.reset();
      const held = await c.hold();
      await leaveNote(page, c.note, 'left from before');
      await (c.click ? c.click() : page.locator(c.button).click());
      await page.locator(`${c.note}:has-text("${c.busy}")`).waitFor();
      assert.equal(await textOf(page, c.note), c.busy, c.what);
      assert.equal(await page.locator(c.button).isDisabled(), true, `${c.what}: button off while waiting`);
      await (typeof held === 'function' ? held() : releasePage(page));
      await c.done();
      await page.locator(`${c.button}:enabled:not([aria-disabled="true"])`).waitFor({ state: 'attached' });
      assert.equal((await visibleText(page)).includes('left from before'), false, c.what);
      assert.equal((await visibleText(page)).includes(c.busy), false, `${c.what}: the wait line goes`);
    }
    assert.deepEqual(session.errors, []);
  });

  // Every command that reaches the server, with its failure note.
  const FAILING = [
    { what: 'Pull', button: '#cgPull', note: '#cgMsg', failed: (sentence) => sentence },
    { what: 'Save to my Garage', button: '#cgSave', note: '#cgSaveMsg', failed: (sentence) => sentence },
    { what: 'Create in my Garage', button: '#cnGo', note: '#cnGoMsg', failed: (sentence) => sentence },
    {
      what: 'Sync',
      button: '#bsSync',
      note: '#bsMsg',
      failed: (sentence) =>
        sentence === SENTENCES.signIn
          ? 'Sign in with your Corvantis account to sync. Your changes stay on this PC.'
          : `Sync failed: ${sentence} Your changes stay on this PC.`,
    },
  ];

  async function failEach(sentence, script) {
    await openBox(page, 'cgEditBox');
    await openBox(page, 'cgNewBox');
    // A change on this PC, so a sync has something to send; the Garage
    // bike in the Garage card, so Save goes to the Garage.
    await addLocalBike(page, { name: `Spare ${Date.now()}` });
    await page.locator('#cgSel').selectOption('srv-a');
    for (const c of FAILING) {
      fake.reset();
      script();
      await leaveNote(page, c.note, 'left from before');
      await page.locator(c.button).click();
      await page.locator(`${c.note} .note.bad`).waitFor();
      assert.equal(await textOf(page, c.note), c.failed(sentence), c.what);
      await page.locator(`${c.button}:enabled:not([aria-disabled="true"])`).waitFor({ state: 'attached' });
      await assertNoInternalWord(page, c.what);
    }
  }

  test('a server in trouble (500) is told as its trouble, a refused session (401) as a sign-in', async () => {
    await failEach(SENTENCES.trouble, () => {
      fake.script('GET', GARAGE, { status: 500, body: { message: 'boom' } });
      fake.script('PUT', GARAGE, { status: 500, body: { message: 'boom' } });
    });
    await page.waitForFunction(() => /HTTP 500/.test(document.getElementById('bsSyncState').textContent));
    assert.match(await textOf(page, '#bsSyncState'), / · last sync .+ failed: The Corvantis servers are having trouble \(HTTP 500\)\. Try again later\.$/);

    await failEach(SENTENCES.signIn, () => {
      fake.script('GET', GARAGE, { status: 401, body: {} });
      fake.script('PUT', GARAGE, { status: 401, body: {} });
      fake.script('POST', `${API}/auth/refresh`, { status: 401, body: {} });
    });
    assert.deepEqual(session.errors, []);
  });

  test('a renewal the servers answer with any status but a refusal is told as their trouble and keeps the sign-in', async () => {
    await signIn();
    // Nothing of an earlier command may still be on its way to the server.
    const idle = () =>
      page.waitForFunction(
        () => !document.getElementById('cgPull').disabled && !document.querySelector('[aria-busy="true"]'),
      );
    for (const status of [403, 404, 408, 429, 302]) {
      await idle();
      fake.reset();
      fake.script('GET', GARAGE, { status: 401, body: {} });
      fake.script('POST', `${API}/auth/refresh`, { status, body: {} });
      // The fake keeps every request it was sent: only this round's count.
      const renewalsBefore = fake.requestsTo(`${API}/auth/refresh`).length;
      await leaveNote(page, '#cgMsg', 'left from before');
      await page.locator('#cgPull').click();
      await page.locator(`#cgMsg .note.bad:has-text("(HTTP ${status})")`).waitFor();
      assert.equal(await textOf(page, '#cgMsg'), `The Corvantis servers are having trouble (HTTP ${status}). Try again later.`, `${status}`);
      assert.equal(fake.requestsTo(`${API}/auth/refresh`).length - renewalsBefore, 1, `${status}: one renewal`);
      await page.locator('#cgPull:enabled:not([aria-disabled="true"])').waitFor({ state: 'attached' });

      // Still signed in: the next pull goes to the server with the same session.
      fake.reset();
      fake.script('GET', GARAGE, { body: serverGarage() });
      const pullsBefore = fake.requestsTo(GARAGE).length;
      await page.locator('#cgPull').click();
      await page.locator('#toast:has-text("Garage pulled")').waitFor();
      await idle();
      assert.equal(await textOf(page, '#cgMsg'), '', `${status}: the trouble note is gone`);
      assert.equal(fake.requestsTo(GARAGE).length - pullsBefore, 1, `${status}: signed in still`);
    }
    await assertNoInternalWord(page, 'renewal trouble');
    assert.deepEqual(session.errors, []);
  });

  test('with the server gone every failure is a sentence, and so is the sync line', async () => {
    await signIn();
    await fake.close();
    await failEach(SENTENCES.offline, () => {});
    await page.waitForFunction(() => /reach/.test(document.getElementById('bsSyncState').textContent));
    assert.match(await textOf(page, '#bsSyncState'), new RegExp(` · last sync .+ failed: ${SENTENCES.offline.replace(/[.()]/g, '\\$&')}$`));
    await page.locator('#cgPull').click();
    await page.locator('#cgMsg .note.bad').waitFor();
    await assertNoInternalWord(page, 'offline');
    await screenshotsAtBothSizes(page, '#cgCard', 'page-garage-card');
    fake = null;
    assert.deepEqual(session.errors, []);
  });
});

describe('the sync line', () => {
  let session;
  let page;
  // The Garage list the page is given, with the last sync each case sets.
  const list = { pulled: true, bikes: [], picked: null, active: null, unsynced: 0, last_sync: null };

  before(async () => {
    session = await openReadyPage({
      prepare: (host) => {
        const real = host.envelope.bind(host);
        host.envelope = async (text) => {
          const invocation = JSON.parse(text);
          if (invocation.cmd === 'engine' && invocation.args.cmd === 'garage.remote_list') {
            return JSON.stringify({ ok: true, value: list });
          }
          return real(text);
        };
      },
    });
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  test('a failed last sync says why in words, escaped and bounded', async () => {
    const cases = [
      [{ ok: true, sent: 1 }, null],
      [{ ok: false, error: 'signed_out' }, 'nobody was signed in'],
      [{ ok: false, error: 'network' }, SENTENCES.offline],
      [{ ok: false, error: 'timeout' }, 'The Corvantis servers took too long to answer. Try again in a moment.'],
      [{ ok: false, error: 'garage http 503' }, 'The Corvantis servers are having trouble (HTTP 503). Try again later.'],
      [{ ok: false, error: 'garage http 422: <b>Bad</b> bike' }, 'The Corvantis servers refused this: <b>Bad</b> bike (HTTP 422).'],
      [{ ok: false, error: "The Garage didn't keep 1 bike(s)" }, "The Garage didn't keep 1 bike(s)"],
      [{ ok: false, error: 'weird_code' }, "it didn't go through"],
      [{ ok: false }, "it didn't go through"],
    ];
    for (const [lastSync, why] of cases) {
      list.last_sync = { at: 1765700000000, ...lastSync };
      await page.evaluate(() => {
        document.getElementById('bsSyncState').textContent = '';
        return BS.reload();
      });
      const line = await page.locator('#bsSyncState').textContent();
      const when = await page.evaluate(() => new Date(1765700000000).toLocaleString());
      const expected = `Everything is in your Garage · last sync ${when}` + (why === null ? '' : ` failed: ${why}`);
      assert.equal(line, expected, JSON.stringify(lastSync));
      assert.equal(await page.locator('#bsSyncState b').count(), 0);
      assert.equal(INTERNAL.exec(line), null, line);
    }

    list.last_sync = { at: 1765700000000, ok: false, error: `garage http 400: ${'word '.repeat(100)}` };
    await page.evaluate(() => BS.reload());
    const why = (await page.locator('#bsSyncState').textContent()).split(' failed: ')[1];
    assert.ok(why.startsWith('The Corvantis servers refused this: word word'), why);
    assert.ok(why.endsWith('…'), why);
    assert.ok(Array.from(why).length <= 160, `${Array.from(why).length} characters`);
    assert.deepEqual(session.errors, []);
  });
});

describe('removing a bike made on this PC', () => {
  let session;
  let page;
  let host;
  let dataDir;

  before(async () => {
    session = await openReadyPage({
      prepare: (h) => engine(h, 'garage.remote_ingest', { garage: serverGarage() }),
    });
    ({ page, host } = session);
    dataDir = await host.peek('data_dir');
    await page.locator('#bsTabs .tab').first().waitFor();
  });

  after(async () => {
    await session?.close();
  });

  const readGarageFile = () => JSON.parse(readFileSync(join(dataDir, GARAGE_FILE), 'utf8'));

  test('a Garage bike has no Remove; a bike made on this PC has one that asks first, naming it', async () => {
    assert.equal(await page.locator('#bsSel').inputValue(), 'srv-a');
    assert.equal(await page.locator('#bsRemove').isHidden(), true);

    await addLocalBike(page, { name: 'Winter' });
    const local = await page.locator('#bsSel').inputValue();
    assert.match(local, /^gl-/);
    assert.equal(await page.locator('#bsRemove').isVisible(), true);

    await page.locator('#bsRemove').click();
    assert.equal(await textOf(page, '#bsRemoveText'), REMOVE_QUESTION('2009 Honda Winter (CBR600RR)'));
    await screenshotsAtBothSizes(page, '#bsCard', 'page-bike-setup-remove');

    // "Keep it" and Escape both leave the bike where it is.
    await page.locator('#bsRemoveNo').click();
    assert.equal(await page.locator('#bsRemoveAsk').isHidden(), true);
    await page.locator('#bsRemove').click();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#bsRemoveAsk').isHidden(), true);
    assert.equal((await engine(host, 'garage.remote_list')).bikes.length, 2);

    // Choosing the Garage bike takes the button away.
    await page.locator('#bsSel').selectOption('srv-a');
    await page.waitForFunction(() => document.getElementById('bsTag').textContent === 'in your Garage');
    assert.equal(await page.locator('#bsRemove').isHidden(), true);
    assert.deepEqual(session.errors, []);
  });

  test('Remove takes the bike off this PC, saves the file, and it stays gone after a reload', async () => {
    const local = (await engine(host, 'garage.remote_list')).bikes.find((b) => b.local_only).id;
    await page.locator('#bsSel').selectOption(local);
    await page.locator('#bsRemove:visible').waitFor();
    await page.evaluate(() => {
      window.__order = [];
      const engineCall = GL.engine;
      GL.engine = (name, args) => {
        window.__order.push(name);
        return engineCall(name, args);
      };
      const save = GL.garageLocalSave;
      GL.garageLocalSave = () => {
        window.__order.push('garageLocalSave');
        return save();
      };
    });
    await page.locator('#bsRemove').click();
    await page.locator('#bsRemoveYes').click();
    await page.locator('#bsMsg .note.ok').waitFor();
    assert.equal(await textOf(page, '#bsMsg'), 'Removed “2009 Honda Winter (CBR600RR)” from this PC.');
    const order = await page.evaluate(() => window.__order);
    const removedAt = order.indexOf('garage.local_delete');
    assert.ok(removedAt >= 0 && order.indexOf('garageLocalSave') > removedAt, order.join(', '));

    assert.deepEqual(await page.locator('#bsSel option').evaluateAll((o) => o.map((e) => e.value)), ['srv-a']);
    assert.equal(await page.locator('#bsRemove').isHidden(), true);
    assert.equal(await textOf(page, '#bsSyncState'), 'Everything is in your Garage');
    const file = readGarageFile();
    assert.deepEqual(file.local, []);
    // Only its removal is kept, should another program have carried it to
    // the Garage; no write did, so it counts as no change.
    // The removal is stamped with when it was made.
    const removals = file.pending[local];
    assert.deepEqual(removals.map(({ made, ...edit }) => edit), [{ key: 'deleted', ns: 'bike', value: true }]);
    assert.ok(Number.isSafeInteger(removals[0].made) && removals[0].made > 0, JSON.stringify(removals));
    assert.equal(JSON.stringify({ ...file, pending: {} }).includes(local), false);

    await page.reload();
    await page.locator('#bsTabs .tab').first().waitFor();
    assert.deepEqual(await page.locator('#bsSel option').evaluateAll((o) => o.map((e) => e.value)), ['srv-a']);
    assert.equal((await engine(host, 'garage.remote_list')).bikes.some((b) => b.id === local), false);
    assert.deepEqual(session.errors, []);
  });

  test('the Garage card tunes against a bike made on this PC and saves its gearing to it here, saying so', async () => {
    await addLocalBike(page, { name: 'Summer' });
    const local = await page.locator('#bsSel').inputValue();
    await page.locator('#cgSel').selectOption(local);
    await page.locator('#cgPick').click();
    await page.locator('#toast:has-text("Tuning against")').waitFor();
    assert.equal(await textOf(page, '#toast'), 'Tuning against your bike on this PC');
    await page.locator('#cgOut table').waitFor();

    await openBox(page, 'cgEditBox');
    assert.equal(await textOf(page, '#cgSave'), 'Save to this bike on this PC');
    await page.locator('#cgPrimary').fill('3.1');
    await page.locator('#cgFront').fill('13');
    await page.locator('#cgSave').click();
    await page.locator('#toast:has-text("Saved")').waitFor();
    assert.equal(await textOf(page, '#toast'), 'Saved to this bike on this PC. It goes to your Corvantis Garage at the next sync.');
    assert.equal(await textOf(page, '#cgSaveMsg'), '');

    // The values are the bike's, in the engine, in the card and on disk.
    const held = (await engine(host, 'garage.local_export')).local.find((b) => b.id === local);
    assert.deepEqual([held.primary, held.front], [3.1, 13]);
    await page.waitForFunction(() => /\t3\.1 × /.test(document.getElementById('cgOut').innerText));
    assert.match(await page.locator('#cgOut tbody tr').nth(1).innerText(), /\t3\.1 × \[\] × —\/13\t/);
    const file = readGarageFile().local.find((b) => b.id === local);
    assert.deepEqual([file.primary, file.front], [3.1, 13]);
    assert.equal(await textOf(page, '#bsTag'), 'on this PC only');

    // A Garage bike's box says "Save to my Garage" again.
    await page.locator('#cgSel').selectOption('srv-a');
    assert.equal(await textOf(page, '#cgSave'), 'Save to my Garage');
    assert.deepEqual(session.errors, []);
  });
});

describe('a sync that carried a removal, and the remove question', () => {
  let fake;
  let session;
  let page;
  let host;

  before(async () => {
    fake = await FakeServer.start();
    session = await openReadyPage({ host: { accountsBase: fake.base, caFile: fake.caFile } });
    ({ page, host } = session);
    fake.script('POST', `${API}/auth/login`, { body: TOKENS });
    fake.script('GET', `${API}/me`, { body: { display_name: 'Dana', id: 7 } });
    assert.ok('ok' in (await host.invoke('sign_in', { email: 'dana@example.com', password: 'pw' })));
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
  });

  after(async () => {
    await session?.close();
    await fake?.close();
  });

  async function sync(note) {
    await page.evaluate(() => {
      document.getElementById('bsMsg').textContent = '';
    });
    await page.locator('#bsSync').click();
    await page.locator(`#bsMsg .note.${note}`).waitFor();
    await page.locator('#bsSync:enabled:not([aria-disabled="true"])').waitFor({ state: 'attached' });
    return textOf(page, '#bsMsg');
  }

  // A bike made on this PC whose sync reached the Garage but never heard
  // back, then removed here: the next sync carries only its removal.
  async function removedAfterALostAnswer(name) {
    await addLocalBike(page, { name });
    const id = await page.locator('#bsSel').inputValue();
    let stored = null;
    fake.reset();
    fake.script('GET', GARAGE, { body: serverGarage() });
    fake.script('PUT', GARAGE, (request) => {
      stored = request.json.bikes.find((bike) => bike.id === id);
      return { status: 503, body: {} };
    });
    assert.match(await sync('bad'), /^Sync failed: /);
    assert.ok(stored, 'the write carried the bike');

    await chooseBike(page, id);
    await page.locator('#bsRemove:visible').click();
    assert.equal(await textOf(page, '#bsRemoveText'), REMOVE_QUESTION(`2009 Honda ${name} (CBR600RR)`));
    await page.locator('#bsRemoveYes').click();
    await page.locator('#bsMsg .note.ok:has-text("Removed")').waitFor();
    return stored;
  }

  test('a removal the Garage kept is told as a removal it kept, never as a bike sent', async () => {
    const stored = await removedAfterALostAnswer('Winter');
    fake.reset();
    fake.script('GET', GARAGE, { body: serverGarage([...SERVER_BIKES, stored]) });
    fake.script('PUT', GARAGE, { body: serverGarage([...SERVER_BIKES, stored]) });
    assert.equal(
      await sync('ok'),
      'Sent the removal of 1 bike to your Corvantis Garage. Your Corvantis Garage kept Winter instead of removing it, ' +
        'so it is back in your list.',
    );
    const put = fake.requestsTo(GARAGE).filter((request) => request.method === 'PUT').at(-1);
    assert.deepEqual(put.json.bikes.map((bike) => [bike.id, bike.deleted]), [[stored.id, true]]);
    await page.waitForFunction(() => /kept by your Garage/.test(document.getElementById('bsSel').textContent));
    assert.deepEqual(session.errors, []);
  });

  test('a removal the Garage took is told as a removal sent', async () => {
    const stored = await removedAfterALostAnswer('Spring');
    fake.reset();
    fake.script('GET', GARAGE, { body: serverGarage([...SERVER_BIKES, stored]) });
    fake.script('PUT', GARAGE, { body: serverGarage() });
    assert.equal(await sync('ok'), 'Sent the removal of 1 bike to your Corvantis Garage.');
    assert.equal((await engine(host, 'garage.remote_list')).bikes.some((bike) => bike.id === stored.id), false);
    assert.deepEqual(session.errors, []);
  });
});
