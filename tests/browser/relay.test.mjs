// The sign-in listener's pages in headless Chromium, against the listener
// alone (gearloom-sign-in-listener): the relay page brings a token the
// provider put in the fragment back to the listener as the query, the
// result page takes the query out of the address bar, and the relay page
// without a fragment says there is nothing to finish.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

import { CHROMIUM, CHROMIUM_ARGS, checkChromium, loadPlaywright } from './page.mjs';
import { waitNoting } from './waiting.mjs';

const PATH = '/oauth/google';
const STATE = 'Zq3-Rt_9xYb2LmN8vC4dEf7gHj1kPs6w';

function listenerPath() {
  const path = process.env.GEARLOOM_SIGN_IN_LISTENER;
  if (!path) throw new Error('GEARLOOM_SIGN_IN_LISTENER names the listener tool (ctest sets it)');
  return path;
}

// The listener tool: its port, and its last line (how the wait ended).
async function startListener() {
  const child = spawn(listenerPath(), [PATH, STATE], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const seen = [];
  let notify = () => {};
  lines.on('line', (line) => {
    seen.push(JSON.parse(line));
    notify();
  });
  const nextLine = (count) =>
    waitNoting(
      `line ${count} of the listener`,
      new Promise((resolve) => {
        const check = () => {
          if (seen.length >= count) resolve(seen[count - 1]);
        };
        notify = check;
        check();
      }),
    );
  const { port } = await nextLine(1);
  return {
    base: `http://127.0.0.1:${port}${PATH}`,
    ended: () => nextLine(2),
    stop() {
      child.stdin.end();
      return nextLine(2).finally(() => child.kill());
    },
  };
}

describe('the sign-in listener pages', () => {
  let context;
  let profile;
  let listener;

  before(async () => {
    checkChromium();
    const { chromium } = await loadPlaywright();
    profile = mkdtempSync(join(tmpdir(), 'gearloom-chromium-'));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
    });
    // A wait lasts until what it waits for comes; CTest ends a hung suite.
    context.setDefaultTimeout(0);
  });

  after(async () => {
    await context?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  afterEach(async () => {
    await listener?.stop().catch(() => {});
    listener = undefined;
  });

  test('a fragment comes back as the query and leaves the address bar', async () => {
    listener = await startListener();
    const page = await context.newPage();
    await page.goto(`${listener.base}#state=${STATE}&id_token=h.p.s&scope=a+b`);
    await page.getByRole('heading', { name: "You're signed in to Gearloom" }).waitFor();
    assert.deepEqual(await listener.ended(), {
      params: { id_token: 'h.p.s', scope: 'a b', state: STATE },
    });
    assert.equal(page.url(), listener.base);
    assert.equal(await page.title(), 'Gearloom');
    assert.match(await page.textContent('body'), /You can close this tab and go back to Gearloom\./);
    await page.close();
  });

  test('a wrong state shows the mismatch page and the wait goes on', async () => {
    listener = await startListener();
    const page = await context.newPage();
    await page.goto(`${listener.base}#state=forged&id_token=h.p.s`);
    await page
      .getByRole('heading', { name: "This sign-in link doesn't match Gearloom's request" })
      .waitFor();
    assert.equal(page.url(), listener.base);
    await page.close();
    // The provider's redirect arrives as a new document.
    const next = await context.newPage();
    await next.goto(`${listener.base}#state=${STATE}&error=access_denied`);
    await next.getByRole('heading', { name: "Sign-in didn't finish" }).waitFor();
    await next.close();
    assert.deepEqual(await listener.ended(), {
      params: { error: 'access_denied', state: STATE },
    });
  });

  test('without a fragment there is nothing to finish', async () => {
    listener = await startListener();
    const page = await context.newPage();
    await page.goto(listener.base);
    await page
      .getByText('Nothing to finish here. Go back to Gearloom and start the sign-in again.')
      .waitFor();
    assert.equal(await page.title(), 'Gearloom sign-in');
    assert.equal(page.url(), listener.base);
    await page.close();
    // The relay page does not end the wait: only the cancel does.
    const stopped = listener;
    listener = undefined;
    assert.deepEqual(await stopped.stop(), { error: 'cancelled' });
  });
});
