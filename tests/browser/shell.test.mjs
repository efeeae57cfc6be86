// The page in headless Chromium against the real command core (the test
// host): the bridge, the injected shell script, the invocation check, the
// served policy and the stand-in desktop.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';

import { LOGIN_PATH, ME_PATH } from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { Host } from './host.mjs';
import { openHostPage, screenshot, VIEWPORT } from './page.mjs';

const CLIPBOARD_NO_TEXT =
  "Couldn't read text from the clipboard (the clipboard holds no text). " +
  'In WRT click the table, press Ctrl+A then Ctrl+C, and try again.';


// Runs `GL[fn](...args)` in the page; answers {ok: value} or
// {error: reason, type: typeof reason}.
function callGL(page, fn, ...args) {
  return page.evaluate(
    ([fn, args]) =>
      window.GL[fn](...args).then(
        (value) => ({ ok: value }),
        (reason) => ({ error: reason, type: typeof reason }),
      ),
    [fn, args],
  );
}

describe('the page in the shell', () => {
  let session;
  let host;
  let page;

  before(async () => {
    session = await openHostPage();
    ({ host, page } = session);
  });

  after(async () => {
    await session?.close();
  });

  test('loads and draws from the real engine', async () => {
    const state = await host.invoke('engine', { cmd: 'state', args: {} });
    await page.locator('#profileVer').filter({ hasText: state.ok.profile_version }).waitFor();
    await page.locator('#firstRun .steps').waitFor();
    assert.equal(await page.title(), 'Corvantis Gearloom');

    assert.deepEqual(page.viewportSize(), VIEWPORT);
    await screenshot(page, 'shell-alive');
  });

  describe('engine', () => {
    test("GL.engine('state') without arguments resolves with the snapshot", async () => {
      const fromPage = await callGL(page, 'engine', 'state');
      const fromHost = await host.invoke('engine', { cmd: 'state', args: {} });
      assert.deepEqual(fromPage, { ok: fromHost.ok });
      assert.equal(typeof fromPage.ok.profile_version, 'string');
    });

    test('an unknown operation rejects with the plain sentence', async () => {
      assert.deepEqual(await callGL(page, 'engine', 'nope'), {
        error: "Unknown command 'nope'",
        type: 'string',
      });
    });
  });

  describe('clipboard', () => {
    test('readClipboard answers the clipboard text', async () => {
      const text = 'RPM\t1000\t2000\n20\t1.5\t-2\n';
      await host.clipboard({ text });
      assert.deepEqual(await callGL(page, 'readClipboard'), { ok: text });
    });

    test('readClipboard rejects with the guidance when the clipboard fails', async () => {
      await host.clipboard({ fail: 'the clipboard holds no text' });
      assert.deepEqual(await callGL(page, 'readClipboard'), {
        error: CLIPBOARD_NO_TEXT,
        type: 'string',
      });
    });

    test('writeClipboard puts the text on the clipboard', async () => {
      await host.clipboard({ empty: true });
      assert.deepEqual(await callGL(page, 'writeClipboard', 'x\ty'), { ok: null });
      assert.equal(await host.peek('clipboard'), 'x\ty');
    });
  });

  test('saveSession writes the text byte for byte under sessions/', async () => {
    const text = '{\n  "format": 1,\n  "note": "Überholt – 1.5\\u00b0",\n  "cells": [\n    -0,\n    12.25\n  ]\n}\n';
    const saved = await callGL(page, 'saveSession', text);
    assert.equal(typeof saved.ok, 'string', JSON.stringify(saved));

    const sessions = join(await host.peek('data_dir'), 'sessions');
    assert.equal(dirname(saved.ok), sessions);
    assert.match(basename(saved.ok), /^session-\d{4}-\d{2}-\d{2}T\d{6}Z\.json$/);
    assert.ok(readdirSync(sessions).includes(basename(saved.ok)));
    assert.deepEqual(readFileSync(saved.ok), Buffer.from(text, 'utf8'));
  });

  describe('the invocation check', () => {
    test('an invocation without this run\'s key is refused', async () => {
      const forged = JSON.stringify({
        key: '0'.repeat(32),
        cmd: 'engine',
        args: { cmd: 'state', args: {} },
      });
      const reply = await page.evaluate((text) => window.__gearloomHostPost(text), forged);
      const envelope = JSON.parse(reply);
      assert.equal(envelope.ok, false);
      assert.equal(envelope.error, "The invocation does not carry this run's key");
    });

    test('a built-in command the page is not granted is refused', async () => {
      const answer = await page.evaluate(() =>
        window.__GEARLOOM_SHELL__.core
          .invoke('plugin:window|set_size', { value: { Logical: { width: 10, height: 10 } } })
          .then(
            (value) => ({ ok: value }),
            (reason) => ({ error: reason, type: typeof reason }),
          ),
      );
      assert.deepEqual(answer, {
        error: 'Command plugin:window|set_size not allowed by ACL',
        type: 'string',
      });
    });
  });

  describe('the page policy', () => {
    // Adds an image and answers how it ended: loaded, failed, or the
    // directive of the policy violation it raised.
    function tryImage(src) {
      return page.evaluate(
        (src) =>
          new Promise((resolve) => {
            const img = document.createElement('img');
            document.addEventListener('securitypolicyviolation', (e) => {
              if (e.blockedURI.startsWith(src.slice(0, 20))) {
                resolve({ blocked: e.effectiveDirective });
              }
            });
            img.onload = () => resolve({ loaded: img.naturalWidth });
            img.onerror = () => setTimeout(() => resolve({ failed: true }), 500);
            img.src = src;
            document.body.append(img);
          }),
        src,
      );
    }

    test('an image from another origin is blocked by img-src', async () => {
      assert.deepEqual(await tryImage('http://127.0.0.1:9/x.png'), { blocked: 'img-src' });
    });

    test('a data: image loads', async () => {
      const pixel =
        'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
      assert.deepEqual(await tryImage(pixel), { loaded: 1 });
    });

    test('the served page carries the policy header', async () => {
      const asset = await host.asset('/index.html');
      assert.equal(asset.found, true);
      assert.match(asset.csp, /img-src 'self' data:/);
    });
  });
});

describe('the page outside the shell', () => {
  test('shows the bridge refusal in the toast', async () => {
    const opened = await openHostPage({ shell: false });
    try {
      await opened.page
        .locator('#toast')
        .filter({ hasText: "Gearloom's desktop shell is not available" })
        .waitFor();
      assert.equal(await opened.page.locator('#slotList').textContent(), '');
    } finally {
      await opened.close();
    }
  });
});

describe('the host against a loopback fake of the accounts server', () => {
  test('signs in over TLS with the test CA and records the request', async () => {
    const fake = await FakeServer.start();
    const host = new Host({ accountsBase: fake.base, caFile: fake.caFile });
    try {
      fake.script('POST', LOGIN_PATH, {
        body: { access_token: 'A', access_expires_at: 1, refresh_token: 'R', refresh_expires_at: 2 },
      });
      fake.script('GET', ME_PATH, { body: { display_name: 'Dana', id: 7 } });
      assert.deepEqual(await host.invoke('sign_in', { email: 'd@x.y', password: 'pw' }), {
        ok: { display_name: 'Dana', id: 7 },
      });
      const [login, me] = fake.requests;
      assert.equal(login.method, 'POST');
      assert.equal(login.json.password, 'pw');
      assert.equal(me.headers.authorization, 'Bearer A');
      assert.deepEqual(await host.peek('credentials'), { 'Corvantis.Gearloom/refresh': 'R' });
    } finally {
      await host.close();
      await fake.close();
    }
  });
});
