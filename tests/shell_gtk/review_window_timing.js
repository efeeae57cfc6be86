// In the real window's page: gives the engine one fuel set of `cells`
// pending changes, then opens Review `runs` times until the first rows are
// drawn and `runs` times until every row is listed, and approves `runs` x 2
// cells one by one, each timed from the click to the drawn result with its
// layout done. The test fixtures' functions are defined before this body.
// Answers the figures as JSON text.
const FILTERS = {
  warm_coolant_c: 70, idle_rpm: 1800, idle_tps: 2, afr_min: 10, afr_max: 17, decel_tps: 1,
  delay_curve: [[1000, 600], [4000, 300], [8000, 150], [14000, 80]],
};
const cellCount = Number(cells);
const runCount = Number(runs);

for (let wait = 0; !document.querySelector('#firstRun .steps'); wait += 1) {
  if (wait > 200) throw new Error('the page did not show its first screen');
  await new Promise((resolve) => setTimeout(resolve, 50));
}
const paste = await GL.engine('table.paste', { table_id: 'fuel_iap', instance: 'lower', text: wideFuelTable() });
if (!paste.accepted) throw new Error('paste refused: ' + JSON.stringify(paste.check));
await GL.engine('log.import', { name: `wide-${cellCount}.csv`, text: wideRideCsv(cellCount) });
const analysis = await GL.engine('fuel.analyze', {
  slot: 'unknown/fuel_iap/lower', load: 'iap', target_afr: 13, filters: FILTERS,
  config: { max_pct: 8, min_samples: 20, no_lean_above_load: 80, deadband_pct: 0.5 },
});
await refresh();

// Each engine operation's round trip through the shell, noted per timing.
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

// Runs `act` and answers the milliseconds until `done` holds with the
// layout forced, with the engine calls made meanwhile.
const timeUntil = (act, done) => new Promise((resolve, reject) => {
  window.__calls = [];
  const t0 = performance.now();
  const check = () => {
    if (!done()) return false;
    document.body.offsetHeight;
    observer.disconnect();
    resolve({ ms: performance.now() - t0, calls: window.__calls.slice() });
    return true;
  };
  const observer = new MutationObserver(check);
  observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  setTimeout(() => { observer.disconnect(); reject(new Error('not done within 20 s')); }, 20000);
  act();
  check();
});

const timeOpening = (whole) => {
  show('garage');
  document.querySelector('#rvList').innerHTML = '';
  document.querySelector('#rvCounters').innerHTML = '';
  return timeUntil(
    () => document.querySelector('.rail a.nav[data-view="review"]').click(),
    () => document.querySelector('#rvCounters').textContent !== '' &&
      (whole ? document.querySelectorAll('#rvList tr[data-row]').length === ROWS.length
             : !!document.querySelector('#rvList tbody tr')));
};

const timeDecision = (index) => {
  const before = document.querySelector('#rvCounters').textContent;
  return timeUntil(
    () => document.querySelector(`#rvList tr[data-row="${index}"] [data-decide="accepted"]`).click(),
    () => {
      const row = document.querySelector(`#rvList tr[data-row="${index}"]`);
      return !!row && !!row.querySelector('.dec.ok') &&
        document.querySelector('#rvCounters').textContent !== before;
    });
};

const figures = { pending: analysis.approval.changes.length, openings: [], wholes: [], decisions: [] };
for (let i = 0; i < runCount; i += 1) figures.openings.push(await timeOpening(false));
for (let i = 0; i < runCount; i += 1) figures.wholes.push(await timeOpening(true));
for (let i = 0; i < runCount * 2; i += 1) figures.decisions.push(await timeDecision(i * 7));
return JSON.stringify(figures);
