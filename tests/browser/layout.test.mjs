// The page's layout and type rules on every screen, in headless Chromium
// against the test host with the real engine, at 1440 x 900 and 1100 x 700:
// bikes with 250-character names (one made with "Add bike", one pulled from
// the Garage) never make a screen scroll sideways, and their names are cut
// with an ellipsis in pickers, tags and chips with the whole name in the
// tooltip; no visible text is smaller than 13 px, and none is white on the
// orange accent (the knock "Now" badge and Review's older-run rows shown);
// Tab through every screen leaves each control it reaches whole in the
// window, clear of the safety footer. Each screen is checked once the page
// has drawn it, never while a drawing of it is still on its way.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { knockCsv, rideCsv, trackBike } from './fixtures.mjs';
import { engine } from './host.mjs';
import { openReadyPage, screenshot, showScreen } from './page.mjs';
import { WIDE_SLOT, pendingFuelSet } from './review-measure.mjs';

const SIZES = [
  { width: 1440, height: 900 },
  { width: 1100, height: 700 },
];

// Names without a blank to break at: the worst case for a line.
// A name typed on this PC is at most 60 characters (a longer one is
// refused beside the field, never cut).
const LOCAL_NAME = 'Local' + 'L'.repeat(55);
const LOCAL_KEPT = LOCAL_NAME;
const GARAGE_NAME = 'Garage' + 'G'.repeat(244);
const GARAGE_MODEL = 'CBR1000RR-R' + 'M'.repeat(109);

const GARAGE_BIKES = [
  trackBike({ id: 'srv-long', model: GARAGE_MODEL, name: GARAGE_NAME, ext: undefined }),
  { id: 'srv-short', make: 'Honda', model: 'CBR1000RR-R', year: 2020, updatedAt: 5000 },
];

// The screens of the rail, each with what shows once it is drawn.
const SCREENS = [
  ['garage', '#bsTabs .tab.on'],
  ['tables', '#slotList .tile, #slotList > *'],
  ['logs', '#logList > *'],
  ['knock', '#knockStates .now-badge'],
  ['review', '#rvList tr.older .older-run'],
  ['copy', '#copyList > *'],
  ['halvex', '#hxStatus > *'],
  ['account', '#accountBody > *'],
];

// The page's sideways overflow: how far the document scrolls past the
// window, and the innermost elements that reach past its right edge (not
// counting what a box of their own clips).
const sideways = (page) =>
  page.evaluate(() => {
    const clipped = (element) => {
      for (let at = element.parentElement; at && at !== document.body; at = at.parentElement) {
        if (getComputedStyle(at).overflowX !== 'visible') return true;
      }
      return false;
    };
    const past = [...document.body.querySelectorAll('*')].filter(
      (element) => element.getBoundingClientRect().right > window.innerWidth + 0.5 && !clipped(element),
    );
    const innermost = past.filter((element) => !past.some((other) => other !== element && element.contains(other)));
    return {
      by: document.scrollingElement.scrollWidth - window.innerWidth,
      past: innermost.slice(0, 5).map((element) => element.tagName.toLowerCase() + (element.id ? '#' + element.id : '') +
        [...element.classList].map((c) => '.' + c).join('')),
    };
  });

// Every visible element of the page with text of its own (a text node, or
// a field's value or placeholder) that breaks a style rule: smaller than
// 13 px, or near-white over the accent (the first ancestor with a
// background decides what the text stands on). Answers sentences.
function styleBreaks(page) {
  return page.evaluate(() => {
    const rgba = (text) => {
      const found = /rgba?\(([^)]+)\)/.exec(text);
      if (!found) return null;
      const parts = found[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
    };
    const probe = document.createElement('span');
    probe.style.color = 'var(--accent)';
    document.body.appendChild(probe);
    const accent = rgba(getComputedStyle(probe).color);
    probe.remove();
    const nearAccent = (c) =>
      c && c.a > 0.5 && Math.abs(c.r - accent.r) <= 40 && Math.abs(c.g - accent.g) <= 40 && Math.abs(c.b - accent.b) <= 40;
    const nearWhite = (c) => c && c.a > 0.5 && Math.min(c.r, c.g, c.b) >= 225;
    const backdrop = (element) => {
      for (let at = element; at; at = at.parentElement) {
        const c = rgba(getComputedStyle(at).backgroundColor);
        if (c && c.a > 0) return c;
      }
      return null;
    };
    const ownText = (element) => {
      if (element.matches('input, textarea, select')) {
        return element.matches('select')
          ? (element.selectedOptions[0] || {}).textContent || ''
          : element.value || element.placeholder || '';
      }
      return [...element.childNodes]
        .filter((node) => node.nodeType === Node.TEXT_NODE)
        .map((node) => node.textContent)
        .join('')
        .trim();
    };
    const name = (element) =>
      element.tagName.toLowerCase() + (element.id ? '#' + element.id : '') +
      [...element.classList].map((c) => '.' + c).join('');
    const breaks = [];
    for (const element of document.body.querySelectorAll('*')) {
      if (element.matches('option, optgroup, script, style')) continue;
      const text = ownText(element);
      if (!text) continue;
      if (!element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      const style = getComputedStyle(element);
      const shown = `${name(element)} "${text.slice(0, 40)}"`;
      const size = parseFloat(style.fontSize);
      if (size < 13) breaks.push(`${shown} is ${size}px`);
      if (nearWhite(rgba(style.color)) && nearAccent(backdrop(element))) breaks.push(`${shown} is white on the accent`);
    }
    return breaks;
  });
}

// Pickers, tags, pills and chips that run past the card (or header group)
// they sit in, or whose cut text has no ellipsis or no tooltip with the
// whole text. Answers sentences.
function clipBreaks(page) {
  return page.evaluate(() => {
    const breaks = [];
    const visible = (element) =>
      element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) &&
      element.getBoundingClientRect().width > 0;
    for (const element of document.querySelectorAll('select, .tag, .pill, .chip, .chip-text')) {
      if (!visible(element)) continue;
      const label = element.id ? '#' + element.id : element.className;
      const box = element.getBoundingClientRect();
      const home = element.parentElement.closest('.card, .ctx, .acct, .pane, .dialog');
      if (home && box.right > home.getBoundingClientRect().right + 0.5) breaks.push(`${label} runs past its ${home.className}`);
      if (element.matches('select')) {
        const chosen = element.selectedOptions[0];
        if (chosen && chosen.textContent.length > 60) breaks.push(`${label} shows ${chosen.textContent.length} characters`);
        continue;
      }
      if (element.scrollWidth <= element.clientWidth + 1) continue;
      const style = getComputedStyle(element);
      if (style.textOverflow !== 'ellipsis') breaks.push(`${label} is cut without an ellipsis`);
      // The tooltip holds the whole text; it may add an id after it.
      if (!element.title.startsWith(element.textContent)) breaks.push(`${label} is cut and its tooltip is "${element.title}"`);
    }
    return breaks;
  });
}

describe('long names and the style rules on every screen', () => {
  let session;
  let page;
  let host;

  before(async () => {
    session = await openReadyPage({
      prepare: async (host) => {
        await engine(host, 'garage.remote_ingest', {
          garage: { schema: 'corvantis-garage-v1', active: 'srv-long', bikes: GARAGE_BIKES },
        });
      },
    });
    ({ page, host } = session);
    await page.locator('#bsTabs .tab').first().waitFor();

    // A bike with a long name made on this PC.
    await page.locator('#bsNewToggle').click();
    await page.locator('#bnName').fill(LOCAL_NAME);
    await page.locator('#bnMake').fill('Honda');
    await page.locator('#bnModel').fill('CBR1000RR-R SP');
    await page.locator('#bnYear').fill('2022');
    await page.locator('#bnGo').click();
    await page.locator('#bsMsg .note').waitFor();

    // The Garage bike with the long name is the one tuned against,
    // in the Garage card, Bike setup and the header.
    await page.locator('#cgSel').selectOption('srv-long');
    await page.locator('#cgPick').click();
    await page.locator('#cgOut table').waitFor();

    // Review with an older run: a fuel set, then a second fuel run of its table.
    await pendingFuelSet(host, 60);
    await page.evaluate(() => refresh());
    await page.evaluate(() => show('analyze'));
    await page.locator('#aTabs [data-tab="fuel"]').click();
    await page.locator('#fuelSlot').selectOption(WIDE_SLOT);
    await page.locator('#fuelTarget').selectOption('const:13.0');
    await page.locator('#fuelRun').click();
    await page.locator('#fuelOut [data-open-set]').waitFor();

    // A knock log on a second ride, so the knock states show their "Now" badge.
    await engine(host, 'log.import', { name: 'ride.csv', text: rideCsv() });
    await page.evaluate(() => refresh());
    await page.evaluate(() => show('knock'));
    await page.locator('#knockLog').selectOption('1');
    await page.locator('#knockFile').setInputFiles({ name: 'knock.csv', mimeType: 'text/csv', buffer: Buffer.from(knockCsv()) });
    await page.waitForFunction(() => document.querySelector('#knockFileLine').textContent.startsWith('knock.csv'));
    await page.locator('#knockAlignMode').selectOption('manual');
    await page.locator('#knockLevelThr').fill('2');
    await page.locator('#knockImport').click();
    await page.waitForFunction(() => document.querySelectorAll('#knockSteps .step.done').length === 4);
    await page.evaluate(() => show('garage'));
  });

  after(async () => {
    await session?.close();
  });

  test('the long names are in the page, cut in their pickers with the whole name in the tooltip', async () => {
    const pickers = await page.evaluate(() =>
      ['#cgSel', '#bsSel'].map((id) => {
        const select = document.querySelector(id);
        return {
          id,
          title: select.title,
          chosen: select.selectedOptions[0].title,
          options: [...select.options].map((o) => [o.textContent, o.title]),
        };
      }),
    );
    const [garage, local] = pickers;
    const long = (picker, name) => picker.options.find(([, title]) => title.includes(name));
    assert.ok(long(garage, GARAGE_NAME), `the Garage picker names the long bike in a tooltip: ${JSON.stringify(garage)}`);
    assert.ok(long(local, LOCAL_KEPT), `the Bike setup picker names the long bike in a tooltip: ${JSON.stringify(local)}`);
    for (const [picker, name] of [[garage, GARAGE_NAME], [local, LOCAL_KEPT]]) {
      const [text] = long(picker, name);
      assert.ok(text.length <= 60 && text.endsWith('…'), `${picker.id} shows "${text}"`);
      // The picker's own tooltip is its choice's whole text.
      assert.ok(picker.chosen.includes(GARAGE_NAME), `${picker.id} has the new bike chosen: ${picker.chosen}`);
      assert.equal(picker.title, picker.chosen, `${picker.id}'s own tooltip`);
    }
    // The header chip holds the long model, cut, whole in its tooltip.
    const chip = await page.evaluate(() => {
      const element = document.getElementById('bikeChip');
      return { text: element.textContent, title: element.title, cut: element.scrollWidth > element.clientWidth };
    });
    assert.ok(chip.text.includes(GARAGE_MODEL.slice(0, 40)), chip.text);
    assert.deepEqual({ cut: chip.cut, title: chip.title }, { cut: true, title: chip.text });
  });

  // Shows each screen of the rail, then each Bike setup tab, and answers
  // what `check` finds on each, named by where it was found.
  async function everyScreen(check) {
    const found = [];
    for (const [view, drawn] of SCREENS) {
      await showScreen(page, view);
      await page.locator(drawn).first().waitFor({ state: 'attached' });
      if (view === 'review') await page.locator('#rvList tr.older').first().scrollIntoViewIfNeeded();
      found.push(...(await check()).map((text) => `${view}: ${text}`));
    }
    await showScreen(page, 'garage');
    for (const tab of await page.locator('#bsTabs .tab').all()) {
      const key = await tab.getAttribute('data-tab');
      await tab.click();
      await page.locator(`#bsTabs [data-tab="${key}"].on`).waitFor();
      found.push(...(await check()).map((text) => `Bike setup ${key}: ${text}`));
    }
    return found;
  }

  test('a tag that holds a long name is cut inside its card heading at both sizes', async () => {
    await showScreen(page, 'garage');
    for (const size of SIZES) {
      await page.setViewportSize(size);
      const found = await page.evaluate((name) => {
        const found = [];
        for (const id of ['cgTag', 'bsTag']) {
          const tag = document.getElementById(id);
          const before = [tag.textContent, tag.title];
          tag.textContent = 'tuning ' + name;
          const card = tag.closest('.card').getBoundingClientRect();
          const box = tag.getBoundingClientRect();
          if (box.right > card.right || box.left < card.left) found.push(`${id} runs past its card`);
          if (getComputedStyle(tag).textOverflow !== 'ellipsis') found.push(`${id} has no ellipsis`);
          const by = document.scrollingElement.scrollWidth - window.innerWidth;
          if (by > 0) found.push(`${id} makes the page scroll ${by} px sideways`);
          [tag.textContent, tag.title] = before;
        }
        return found;
      }, GARAGE_NAME);
      assert.deepEqual(found, [], `${size.width} x ${size.height}`);
    }
  });

  for (const size of SIZES) {
    const at = `${size.width} x ${size.height}`;

    test(`at ${at} no screen scrolls sideways and nothing runs past its card`, async () => {
      await page.setViewportSize(size);
      const found = await everyScreen(async () => {
        const overflow = await sideways(page);
        const past = overflow.by > 0 ? [`scrolls ${overflow.by} px sideways past ${overflow.past.join(', ')}`] : [];
        return [...past, ...(await clipBreaks(page))];
      });
      assert.deepEqual(found, []);
      await page.evaluate(() => window.scrollTo(0, document.getElementById('cgCard').offsetTop - 120));
      await screenshot(page, `layout-long-name-garage-${size.width}`);
      await page.evaluate(() => document.getElementById('bsCard').scrollIntoView());
      await screenshot(page, `layout-long-name-setup-${size.width}`);
    });

    test(`at ${at} no visible text is under 13 px or white on the accent`, async () => {
      await page.setViewportSize(size);
      assert.deepEqual(await everyScreen(() => styleBreaks(page)), []);
    });
  }

  // Where the focused control stands: null when it lies whole inside the
  // window, clear of the safety footer (its focus ring too), else a
  // sentence naming it.
  const focusHidden = () =>
    page.evaluate(() => {
      const element = document.activeElement;
      const box = element.getBoundingClientRect();
      const foot = document.querySelector('.foot').getBoundingClientRect();
      const ring = 4;
      if (box.top - ring >= 0 && box.bottom + ring <= foot.top && box.left >= 0 && box.right <= window.innerWidth) return null;
      const name =
        element.tagName.toLowerCase() + (element.id ? '#' + element.id : '') +
        [...element.attributes].filter((a) => a.name.startsWith('data-')).map((a) => `[${a.name}="${a.value}"]`).join('');
      return `${name} "${(element.textContent || element.value || '').trim().slice(0, 30)}" stands at ` +
        `${Math.round(box.top)}..${Math.round(box.bottom)} with the footer at ${Math.round(foot.top)}`;
    });

  // Tabs from the rail through the screen's controls, answering where a
  // control stood hidden; it stops where Tab leaves the screen.
  async function tabThrough(view) {
    const hidden = [];
    await page.locator('.rail a.nav[data-view="account"]').focus();
    for (let press = 0; press < 600; press += 1) {
      await page.keyboard.press('Tab');
      const inside = await page.evaluate((view) => {
        const pane = document.querySelector(`section.pane.on[data-view="${view}"]`);
        return pane.contains(document.activeElement);
      }, view);
      if (!inside) return hidden;
      const where = await focusHidden();
      if (where) hidden.push(`${view}: ${where}`);
    }
    return [...hidden, `${view}: Tab never left the screen`];
  }

  for (const size of SIZES) {
    test(`at ${size.width} x ${size.height} Tab through every screen never leaves a control under the footer`, async () => {
      await page.setViewportSize(size);
      // Every box of the Garage screen open, so Tab meets their fields too.
      await showScreen(page, 'garage');
      await page.evaluate(() => {
        document.getElementById('cgEditBox').open = true;
        document.getElementById('cgNewBox').open = true;
        document.getElementById('bsNew').hidden = false;
      });
      const hidden = [];
      for (const [view, drawn] of SCREENS) {
        await showScreen(page, view);
        await page.locator(drawn).first().waitFor({ state: 'attached' });
        hidden.push(...(await tabThrough(view)));
      }
      assert.deepEqual(hidden, []);
    });
  }

  test('no script error', () => {
    assert.deepEqual(session.errors, []);
  });
});
