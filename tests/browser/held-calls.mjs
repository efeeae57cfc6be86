// The page's real work held where it waits, for the suites that check what
// a press does while its work runs: engine operations and shell commands
// held until the test lets each go on, and a click of the pointer where a
// control stands.
import { waitInPage } from './page.mjs';

// Lets go of everything the checks hold in the page: every held call and
// gate goes on, and the page's own calls and functions are put back. Each
// helper that holds the page's work notes in window.__letGo, under its own
// name, how to let go of what it holds; the suites run this after each
// check, so that one that fails while holding never leaves the next one
// waiting on it (a page closed or gone meanwhile holds nothing).
export const releaseAll = (page) =>
  page
    .evaluate(() => {
      const letGo = window.__letGo || new Map();
      window.__letGo = new Map();
      for (const go of letGo.values()) go();
    })
    .catch(() => {});

// Holds every engine call of the page to one of `names` (an operation, or a
// list), and every call of the shell commands `shell` (functions of GL), so
// that the real work waits there until releaseHeld lets the oldest go on.
// Each is counted in window.__made by its name.
export const holdCalls = (page, names, shell = []) =>
  page.evaluate(
    ([names, shell]) => {
      window.__unheld = window.__unheld || window.call;
      window.__unheldShell = window.__unheldShell || {};
      window.__held = [];
      window.__made = {};
      window.__passing = false;
      const hold = (name, go) => {
        window.__made[name] = (window.__made[name] || 0) + 1;
        if (window.__passing) return go();
        return new Promise((resolve) => window.__held.push(resolve)).then(go);
      };
      window.call = (op, args) => (names.includes(op) ? hold(op, () => window.__unheld(op, args)) : window.__unheld(op, args));
      shell.forEach((name) => {
        window.__unheldShell[name] = window.__unheldShell[name] || GL[name];
        GL[name] = (...args) => hold(name, () => window.__unheldShell[name](...args));
      });
      window.__letGo = window.__letGo || new Map();
      window.__letGo.set('held calls', () => {
        window.__passing = true;
        window.__held.splice(0).forEach((go) => go());
        window.__unholdCalls();
      });
      // Puts the page's own calls back; what is held goes on when released.
      window.__unholdCalls = () => {
        if (window.__unheld) window.call = window.__unheld;
        Object.entries(window.__unheldShell || {}).forEach(([name, real]) => {
          GL[name] = real;
        });
        delete window.__unheld;
        window.__unheldShell = {};
      };
    },
    [[names].flat(), shell],
  );
export const unholdCalls = (page) => page.evaluate(() => window.__unholdCalls?.());
// From now on the calls holdCalls holds go on at once, still counted.
export const passCalls = (page) =>
  page.evaluate(() => {
    window.__passing = true;
  });
export const callHeld = (page, what) => waitInPage(page, () => window.__held.length > 0, null, what);
export const releaseHeld = (page) => page.evaluate(() => window.__held.shift()());
// Lets every call the work of `control` makes go on, one by one as each
// comes, until the control is on again.
export async function releaseUntilDone(page, control) {
  for (;;) {
    await waitInPage(
      page,
      (control) => {
        // A control its work took away (Remove saved mix) is done too.
        const element = document.querySelector(control);
        const on = !element || (!element.disabled && element.getAttribute('aria-disabled') !== 'true');
        return on || window.__held.length > 0;
      },
      control,
      `${control}: its work's next call, or its end`,
    );
    if ((await page.evaluate(() => window.__held.length)) === 0) return;
    await releaseHeld(page);
  }
}
export const callsMade = (page, name) => page.evaluate((name) => (window.__made && window.__made[name]) || 0, name);

// A click of the pointer at the middle of the control, wherever it stands
// and whatever it is (the pointer does not wait for a busy control).
export async function pointerClick(page, selector) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}
