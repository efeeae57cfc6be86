// Benchmark: Review with many pending cells, run by hand and read by eye.
//
//   GEARLOOM_HOST=build/gearloom-host node tests/browser/review-timing.mjs [cells] [runs]
//
// Gives the engine one fuel set of `cells` pending changes (1,000 unless
// told), then opens Review `runs` times (5) until the first rows are drawn
// and `runs` times until every row is listed, and approves `runs` x 2 cells
// one by one, each timed inside the page from the click to the drawn result
// with its layout done. Prints every figure, the median and the best against
// the aims, and where the time went: the engine calls (round trip through
// the shell) and Chromium's own style, layout and script time of the run.
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { openHostPage } from './page.mjs';
import {
  DECISION_AIM_MS,
  OPENING_AIM_MS,
  callsText,
  median,
  noteEngineCalls,
  pendingFuelSet,
  timeDecision,
  timeOpening,
} from './review-measure.mjs';

const here = dirname(fileURLToPath(import.meta.url));
if (!process.env.GEARLOOM_HOST) {
  const built = join(here, '..', '..', 'build', 'gearloom-host');
  if (existsSync(built)) process.env.GEARLOOM_HOST = built;
}

const cells = Number(process.argv[2] || 1000);
const runs = Number(process.argv[3] || 5);

const METRICS = ['RecalcStyleDuration', 'LayoutDuration', 'ScriptDuration', 'TaskDuration'];

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.filter((m) => METRICS.includes(m.name)).map((m) => [m.name, m.value * 1000]));
}

// Times `measure` and adds Chromium's own figures of the same stretch.
async function withMetrics(cdp, measure) {
  const before = await metrics(cdp);
  const timing = await measure();
  const after = await metrics(cdp);
  const spent = Object.fromEntries(METRICS.map((name) => [name, after[name] - before[name]]));
  return { ...timing, spent };
}

function line(label, timing) {
  const s = timing.spent;
  return (
    `${label} ${timing.ms.toFixed(1)} ms | engine: ${callsText(timing.calls)} | style ${s.RecalcStyleDuration.toFixed(1)}, ` +
    `layout ${s.LayoutDuration.toFixed(1)}, script ${s.ScriptDuration.toFixed(1)}, all tasks ${s.TaskDuration.toFixed(1)} ms`
  );
}

function summary(label, values, aim) {
  const best = Math.min(...values);
  const mid = median(values);
  return `${label}: median ${mid.toFixed(1)} ms, best ${best.toFixed(1)} ms (aim ${aim} ms: ${mid <= aim ? 'met' : 'missed'})`;
}

const session = await openHostPage();
try {
  const { host, page } = session;
  await page.locator('#firstRun .steps').waitFor();
  const set = await pendingFuelSet(host, cells);
  console.log(`${set.changes.length} pending cells in ${set.id}`);
  await page.evaluate(() => refresh());
  await noteEngineCalls(page);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');

  const openings = [];
  for (let i = 0; i < runs; i += 1) {
    const timing = await withMetrics(cdp, () => timeOpening(page));
    openings.push(timing.ms);
    console.log(line(`opening ${i + 1}:`, timing));
  }
  const wholes = [];
  for (let i = 0; i < runs; i += 1) {
    const timing = await timeOpening(page, { whole: true });
    wholes.push(timing.ms);
    console.log(`opening ${i + 1}, until every row is listed: ${timing.ms.toFixed(1)} ms`);
  }
  const decisions = [];
  for (let i = 0; i < runs * 2; i += 1) {
    const timing = await withMetrics(cdp, () => timeDecision(page, i * 7));
    decisions.push(timing.ms);
    console.log(line(`decision ${i + 1}:`, timing));
  }
  console.log(summary(`Opening Review with ${set.changes.length} pending cells`, openings, OPENING_AIM_MS));
  console.log(summary(`One decision with ${set.changes.length} pending cells`, decisions, DECISION_AIM_MS));
  console.log(`Every row listed after: median ${median(wholes).toFixed(1)} ms, best ${Math.min(...wholes).toFixed(1)} ms`);
} finally {
  await session.close();
}
