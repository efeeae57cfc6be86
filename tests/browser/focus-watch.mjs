// Where the focus is in the page, for the suites that check it never falls
// to the page body: what has it, each frame drawn with it on the body, and
// a control on again once its work is done.
import { waitInPage } from './page.mjs';

// What has the focus: its id, else its tag and data attributes; "BODY"
// when the focus fell to the page.
export const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return 'BODY';
    if (element.id) return `#${element.id}`;
    const data = [...element.attributes]
      .filter((attribute) => attribute.name.startsWith('data-'))
      .map((attribute) => `[${attribute.name}="${attribute.value}"]`)
      .join('');
    return element.tagName.toLowerCase() + data;
  });

// Notes each frame the page draws with the focus fallen to the body, from
// now until framesOnBody answers their count.
export const watchFalls = (page) =>
  page.evaluate(() => {
    window.__falls = 0;
    window.__watching = true;
    const look = () => {
      if (!window.__watching) return;
      if (!document.activeElement || document.activeElement === document.body) window.__falls += 1;
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
export const framesOnBody = (page) =>
  page.evaluate(() => {
    window.__watching = false;
    return window.__falls;
  });

// Waits until the page has drawn two frames from now: what its last change
// set off at the next frame (a ResizeObserver's callback, which keeps the
// focused control whole in the window) has run once the second begins.
export const framesDrawn = (page) =>
  page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => drawn()))));

// Waits until `selector` is on again: neither disabled nor busy.
export const onAgain = (page, selector) =>
  waitInPage(
    page,
    (selector) => {
      const control = document.querySelector(selector);
      return control && !control.disabled && control.getAttribute('aria-disabled') !== 'true';
    },
    selector,
    `${selector} on again`,
  );
