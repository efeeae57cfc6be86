// The page in headless Chromium, wired to the test host the way the window
// wires it to the shell: every file of http://gearloom.test/ comes from the
// host's asset lookup (with its policy header), the shell's page scripts are
// injected before the page's own, and their post function carries each
// invocation to the host's raw channel.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { Host, hostPath } from './host.mjs';
import { waitNoting } from './waiting.mjs';

export const ORIGIN = 'http://gearloom.test';
export const CHROMIUM = '/usr/bin/chromium';
export const VIEWPORT = { width: 1440, height: 900 };

// Keeps Chromium off the (closed) network and away from any profile.
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export async function loadPlaywright() {
  try {
    return await import('playwright-core');
  } catch (error) {
    throw new Error(
      'playwright-core is not installed for the browser tests: run `npm ci --prefix tests/browser` ' +
        `from the repository root (${error.message})`,
    );
  }
}

export function checkChromium() {
  if (!existsSync(CHROMIUM)) {
    throw new Error(
      `${CHROMIUM} is missing: the browser tests need Debian's chromium (apt-get install chromium)`,
    );
  }
}

// The page's post function, defined before the shell's script takes it.
// Texts cross DevTools at about a kilobyte a millisecond on a busy machine,
// and each crossing holds the page while it is serialized: far slower than
// the window's own channel. So an invocation above 512 KiB (a long ride's
// import) goes out in pieces of 512 KiB, each awaited, and a reply above
// 64 KiB (Review's sets are a few hundred kB) comes back gzip-packed as
// base64 for the page to unpack with its decompression stream: the tests
// then time the page's own work rather than the test's transport.
const PIECE = 1 << 19;
const LARGE = 65536;

const POST_SCRIPT = `(() => {
  const carry = window.__gearloomHostCarry;
  let next = 1;
  const unpack = (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Response(stream).text();
  };
  window.__gearloomHostPost = async (text) => {
    text = String(text);
    const id = next++;
    let answer = null;
    for (let at = 0; answer === null; at += ${PIECE}) {
      answer = await carry(id, text.slice(at, at + ${PIECE}), at + ${PIECE} >= text.length);
    }
    const [kind, reply] = answer;
    return kind === 'gzip' ? unpack(reply) : reply;
  };
})();`;

async function carryInvocations(page, host) {
  const pieces = new Map();
  await page.exposeFunction('__gearloomHostCarry', async (id, piece, last) => {
    const held = pieces.get(id) || [];
    held.push(piece);
    if (!last) {
      pieces.set(id, held);
      return null;
    }
    pieces.delete(id);
    const reply = await host.envelope(held.join(''));
    return reply.length > LARGE ? ['gzip', gzipSync(reply).toString('base64')] : ['text', reply];
  });
  await page.addInitScript({ content: POST_SCRIPT });
}

// Answers one request of our origin from the host's asset lookup.
async function serveFromHost(host, route) {
  const path = new URL(route.request().url()).pathname;
  const asset = await host.asset(path);
  if (!asset.found) {
    await route.fulfill({ status: 404, contentType: 'text/plain; charset=utf-8', body: asset.error });
    return;
  }
  const headers = asset.csp ? { 'Content-Security-Policy': asset.csp } : {};
  await route.fulfill({
    status: 200,
    contentType: asset.contentType,
    headers,
    body: Buffer.from(asset.body, 'base64'),
  });
}

// Opens the page against `host`. Answers { page, context, close }. With
// `shell: false` the shell's page scripts are left out, as in a page opened
// outside the window.
export async function openPage(host, { path = '/index.html', shell = true } = {}) {
  checkChromium();
  const { chromium } = await loadPlaywright();
  const profile = mkdtempSync(join(tmpdir(), 'gearloom-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: VIEWPORT,
    });
    // Nothing leaves the machine: only our origin is answered.
    await context.route('**/*', (route) => route.abort('blockedbyclient'));
    await context.route(`${ORIGIN}/**`, (route) => serveFromHost(host, route));

    // A wait lasts until what it waits for comes, however loaded the
    // machine: CTest's limit on the suite ends one that never does.
    context.setDefaultTimeout(0);
    const page = context.pages()[0] ?? (await context.newPage());
    if (shell) {
      await carryInvocations(page, host);
      await page.addInitScript({ content: await host.shellScript() });
    }
    await page.goto(`${ORIGIN}${path}`);
    return {
      page,
      context,
      async close() {
        await context.close();
        rmSync(profile, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await context?.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
}

// A new test host and the page opened against it; close() ends both.
// `host` holds the Host options (server bases, CA file); `prepare(host)`, when
// given, runs before the page opens.
export async function openHostPage({ host: hostOptions, prepare, ...options } = {}) {
  const host = new Host(hostOptions);
  try {
    if (prepare) await prepare(host);
    const opened = await openPage(host, options);
    return {
      host,
      page: opened.page,
      async close() {
        await opened.close();
        await host.close();
      },
    };
  } catch (error) {
    await host.close();
    throw error;
  }
}

// openHostPage once the page has drawn its first-run steps, with the page's
// script errors from the start in `errors`.
export async function openReadyPage(options = {}) {
  const session = await openHostPage(options);
  const errors = [];
  session.page.on('pageerror', (error) => errors.push(String(error)));
  try {
    await session.page.locator('#firstRun .steps').waitFor();
  } catch (error) {
    await session.close();
    throw error;
  }
  return { ...session, errors };
}

// Waits until `probe(arg)` holds in the page, however long that takes,
// saying every minute what it still waits for (`what`, as waitNoting takes
// it).
export async function waitInPage(page, probe, arg, what) {
  await waitNoting(what, page.waitForFunction(probe, arg, { timeout: 0 }));
}

// Waits until the page has drawn the screen `view`: its pane is shown and
// no longer busy. A screen drawn from the engine's answers replaces what an
// earlier visit drew only once those answers are in, so a check that does
// not wait for this may meet the earlier drawing, gone the next moment.
export async function screenDrawn(page, view) {
  await page.locator(`section.pane.on[data-view="${view}"]:not([aria-busy])`).waitFor();
}

// Shows the screen `view` from the rail, as a rider does, once drawn.
export async function showScreen(page, view) {
  await page.locator(`.rail a.nav[data-view="${view}"]`).click();
  await screenDrawn(page, view);
}

// Waits until the Logs screen has taken in the files chosen: the progress
// line is gone once the log list shows what came in.
export async function importDone(page) {
  await page.locator('#importProgress').waitFor({ state: 'hidden' });
}

// Chooses the bike in Bike setup's picker, as a rider does, and waits
// until the card has drawn it.
export async function chooseBike(page, id) {
  await page.locator('#bsSel').selectOption(id);
  await page.locator('#bsCard:not([aria-busy])').waitFor();
}

// Where screenshots go: GEARLOOM_ARTIFACTS, else artifacts/ beside the host.
export function artifactsFolder() {
  return process.env.GEARLOOM_ARTIFACTS || join(dirname(hostPath()), 'artifacts');
}

// Saves what the page shows as NAME.png in the artifacts folder.
export async function screenshot(page, name) {
  const folder = artifactsFolder();
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: join(folder, `${name}.png`) });
}
