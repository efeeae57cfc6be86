// Timing Review with many pending cells: the engine is given a fuel set of
// `cells` pending changes (a 35 x 30 table and a ride over `cells` of its
// cells), then the page's opening of Review and its single decisions are
// timed inside the page, from the click to the drawn result with its layout
// done. Used by the Review test and by the benchmark script review-timing.mjs.
import { WIDE_RPM, wideFuelTable, wideRideCsv } from './fixtures.mjs';

export const WIDE_SLOT = 'unknown/fuel_iap/lower';

// The aims: one decision and one opening of Review with 1,000 pending cells.
export const DECISION_AIM_MS = 50;
export const OPENING_AIM_MS = 150;

const FILTERS = {
  warm_coolant_c: 70,
  idle_rpm: 1800,
  idle_tps: 2,
  afr_min: 10,
  afr_max: 17,
  decel_tps: 1,
  delay_curve: [
    [1000, 600],
    [4000, 300],
    [8000, 150],
    [14000, 80],
  ],
};

async function engine(host, cmd, args) {
  const reply = await host.invoke('engine', { cmd, args });
  if ('error' in reply) throw new Error(`${cmd}: ${reply.error}`);
  return reply.ok;
}

// Leaves one pending fuel set of `cells` changes in the engine (the page is
// not redrawn). Answers the set.
export async function pendingFuelSet(host, cells) {
  if (cells > WIDE_RPM.length * 30) throw new Error(`at most ${WIDE_RPM.length * 30} cells`);
  const paste = await engine(host, 'table.paste', { table_id: 'fuel_iap', instance: 'lower', text: wideFuelTable() });
  if (!paste.accepted) throw new Error(`paste refused: ${JSON.stringify(paste.check)}`);
  await engine(host, 'log.import', { name: `wide-${cells}.csv`, text: wideRideCsv(cells) });
  const reply = await engine(host, 'fuel.analyze', {
    slot: WIDE_SLOT,
    load: 'iap',
    target_afr: 13,
    filters: FILTERS,
    config: { max_pct: 8, min_samples: 20, no_lean_above_load: 80, deadband_pct: 0.5 },
  });
  return reply.approval;
}

// Wraps the page's engine call so that each operation's time (the round
// trip through the shell included) is noted in window.__calls.
export async function noteEngineCalls(page) {
  await page.evaluate(() => {
    if (window.__noting) return;
    window.__noting = true;
    window.__calls = [];
    const engineCall = window.call;
    window.call = async (name, args) => {
      const start = performance.now();
      try {
        return await engineCall(name, args);
      } finally {
        window.__calls.push([name, performance.now() - start]);
      }
    };
  });
}

// Runs `act` in the page (given as the source of a function of no
// arguments that starts the work) and answers the milliseconds until
// `done` (source of a predicate) holds, with the layout forced, together
// with the engine calls made meanwhile.
async function timeInPage(page, act, done) {
  return page.evaluate(
    ({ act, done }) =>
      new Promise((resolve, reject) => {
        const start = () => {
          window.__calls = [];
          const t0 = performance.now();
          const finished = new Function(`return (${done})();`);
          const check = () => {
            if (!finished()) return false;
            document.body.offsetHeight;
            observer.disconnect();
            resolve({ ms: performance.now() - t0, calls: window.__calls.slice() });
            return true;
          };
          const observer = new MutationObserver(check);
          observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
          setTimeout(() => {
            observer.disconnect();
            reject(new Error('not done within 20 s'));
          }, 20000);
          new Function(`(${act})();`)();
          check();
        };
        start();
      }),
    { act: act.toString(), done: done.toString() },
  );
}

// Opens Review from the rail (from the Garage, the list emptied first) and
// times it until the first rows are drawn, or with `whole` until every row
// is listed.
export async function timeOpening(page, { whole = false } = {}) {
  await page.evaluate((whole) => {
    show('garage');
    document.querySelector('#rvList').innerHTML = '';
    document.querySelector('#rvCounters').innerHTML = '';
    window.__whole = whole;
  }, whole);
  return timeInPage(
    page,
    () => document.querySelector('.rail a.nav[data-view="review"]').click(),
    () =>
      document.querySelector('#rvCounters').textContent !== '' &&
      (window.__whole
        ? document.querySelectorAll('#rvList tr[data-row]').length === ROWS.length
        : !!document.querySelector('#rvList tbody tr')),
  );
}

// Approves the row drawn as data-row `index` and times it until that row
// shows its badge and the counters the new count.
export async function timeDecision(page, index) {
  await page.evaluate((index) => {
    window.__row = index;
    window.__before = document.querySelector('#rvCounters').textContent;
  }, index);
  return timeInPage(
    page,
    () => document.querySelector(`#rvList tr[data-row="${window.__row}"] [data-decide="accepted"]`).click(),
    () => {
      const row = document.querySelector(`#rvList tr[data-row="${window.__row}"]`);
      return (
        !!row &&
        !!row.querySelector('.dec.ok') &&
        document.querySelector('#rvCounters').textContent !== window.__before
      );
    },
  );
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The engine calls of one timing as "name 12.3 ms, ...".
export function callsText(calls) {
  return calls.map(([name, ms]) => `${name} ${ms.toFixed(1)} ms`).join(', ');
}
