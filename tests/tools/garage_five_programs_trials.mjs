// Trials of several test hosts on one data folder, all signed in as rider
// A, each with a bike made here, syncing and pulling at the same moment
// while the server answers every write late. Each trial checks that the
// server ends up holding every bike made here (none deleted), that every
// program lists them, and that no program counts a change as unsent. It
// prints how many trials broke that, and for each broken trial writes the
// requests in order (with the bikes each write carried) and the garage
// file's bytes as each request came in.
//
//   GEARLOOM_HOST=... node garage_five_programs_trials.mjs [trials] [programs] [mode] [out folder]
//
// mode: "pull" (each program sends garage_sync and garage_pull at once, the
// default), "mix" (as "pull", and one program also creates a bike, one edits
// the server bike and one saves, in the same moment), "sync" (syncs alone).
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { FakeServer } from '../browser/fake-server.mjs';
import { restarted, Riders } from './garage_programs.mjs';

const trials = Number(process.argv[2] ?? 100);
const count = Number(process.argv[3] ?? 5);
const mode = process.argv[4] ?? 'pull';
const outFolder = process.argv[5] ?? mkdtempSync(join(tmpdir(), 'gearloom-trials-'));
const writeDelayMs = Number(process.env.WRITE_DELAY_MS ?? 300);
if (!['pull', 'mix', 'sync'].includes(mode)) throw new Error(`unknown mode ${mode}`);
mkdirSync(outFolder, { recursive: true });

const SERVER_BIKE = { id: 's1', make: 'Honda', model: 'CBR600RR', name: 'Track' };

function readFile(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
}

// What a write carried, bike by bike.
function carried(json) {
  const bikes = json?.bikes ?? (json ? [json] : []);
  return bikes.map((bike) => `${bike.model ?? bike.name ?? '?'}(${bike.id})${bike.deleted ? ' deleted' : ''}`);
}

// The garage file's bytes told briefly: its server bikes, bikes made here,
// pending edits, records of writes and last push, bikes by model.
function fileSummary(text, names) {
  if (text === null) return 'no file';
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    return `unreadable: ${text.slice(0, 200)}`;
  }
  const name = (id) => names.get(id) ?? id;
  for (const bike of [...(doc.bikes ?? []), ...(doc.local ?? [])]) if (bike.model) names.set(bike.id, bike.model);
  const pending = Object.entries(doc.pending ?? {}).map(([id, edits]) =>
    `${name(id)}: [${edits.map((edit) => `${edit.ns}/${edit.key} ${JSON.stringify(edit.value)}`).join(', ')}]`);
  const last = doc.last_sync ? (doc.last_sync.ok ? `ok, sent ${doc.last_sync.sent}` : `failed: ${doc.last_sync.error}`) : 'none';
  return `bikes: ${(doc.bikes ?? []).map((b) => name(b.id)).join(', ')}; local: ${(doc.local ?? []).map((b) => name(b.id)).join(', ')}; ` +
    `pending: {${pending.join('; ')}}; sending: ${Object.keys(doc.sending ?? {}).map(name).join(', ')}; last_sync: ${last}`;
}

// Sends one command, and answers { cmd, program, reply } whatever it answers.
async function send(program, cmd, args = {}) {
  const reply = await program.host.invoke(cmd, args);
  return { program: program.name, cmd, reply };
}

async function trial(number) {
  const dataDir = mkdtempSync(join(tmpdir(), 'gearloom-five-'));
  // With TRACE=1 a host built with the Garage's trace writes its steps here.
  const traceFile = join(outFolder, `trial-${number}.trace.log`);
  if (process.env.TRACE === '1') process.env.GEARLOOM_DEBUG_LOG = traceFile;
  const filePath = join(dataDir, 'garage-local.json');
  const log = [];
  const fake = await FakeServer.start({ tls: false });
  const riders = new Riders(fake, ['A'], {
    writeDelayMs,
    observe: (event) => {
      if (event.answered) {
        log.push({ answered: event.answered, token: event.token, file: readFile(filePath) });
        return;
      }
      const entry = { method: event.method, path: event.path.replace('/wp-json/corvantis/v1', ''), token: event.token };
      if (event.method === 'PUT') entry.carried = carried(event.json);
      entry.file = readFile(filePath);
      log.push(entry);
    },
  });
  riders.garages.A = [SERVER_BIKE];
  const options = { accountsBase: fake.base, dataDir };
  const programs = [];
  const faults = [];
  const answers = [];
  try {
    for (let i = 0; i < count; i += 1) {
      const program = await restarted(options, `P${i + 1}`);
      programs.push(program);
      await program.ok('garage_pull');
    }
    const ids = [];
    for (let i = 0; i < count; i += 1) {
      ids.push(await programs[i].newBike(`L-${i}`));
      await programs[i].ok('garage_local_save');
    }
    if (new Set(ids).size !== ids.length) throw new Error(`bike ids not distinct: ${ids}`);
    log.push({ phase: 'at once' });
    const atOnce = [];
    for (const program of programs) {
      if (mode !== 'pull' && mode !== 'mix') {
        atOnce.push(send(program, 'garage_sync'));
        continue;
      }
      atOnce.push(send(program, 'garage_sync'));
      atOnce.push(send(program, 'garage_pull'));
    }
    if (mode === 'mix') {
      atOnce.push(send(programs[0], 'garage_create', { bike: { make: 'Yamaha', model: 'C-new', year: 2021 } }));
      atOnce.push(send(programs[1 % count], 'garage_edit', { id: 's1', edits: { redline: 14000 } }));
      atOnce.push(send(programs[2 % count], 'garage_local_save'));
    }
    answers.push(...(await Promise.all(atOnce)));
    log.push({ phase: 'syncs and saves' });
    for (let round = 0; round < 2; round += 1) {
      for (const program of programs) {
        answers.push(await send(program, 'garage_sync'));
        answers.push(await send(program, 'garage_local_save'));
      }
    }
    log.push({ phase: 'checks' });
    for (const answer of answers) {
      if (!('ok' in answer.reply)) faults.push(`${answer.program} ${answer.cmd} failed: ${answer.reply.error}`);
    }
    const wanted = ids.map((id, i) => ({ id, model: `L-${i}` }));
    if (mode === 'mix') wanted.push({ id: null, model: 'C-new' });
    const server = riders.garages.A;
    for (const { id, model } of wanted) {
      const held = server.filter((bike) => (id ? bike.id === id : bike.model === model));
      if (held.length === 0) faults.push(`server lost ${model} (${id})`);
      else if (held.some((bike) => bike.deleted)) faults.push(`server holds ${model} deleted`);
      if (held.length > 1) faults.push(`server holds ${model} ${held.length} times`);
    }
    if (mode === 'mix') {
      const s1 = server.find((bike) => bike.id === 's1');
      if (s1?.redline !== 14000) faults.push(`server's s1 lost the edit: ${JSON.stringify(s1)}`);
      for (const program of programs) {
        const { redline } = await program.fields('s1');
        if (redline !== 14000) faults.push(`${program.name} shows s1's redline ${redline}`);
      }
    }
    for (const program of programs) {
      const list = await program.list();
      const models = list.bikes.map((bike) => bike.model);
      for (const { model } of wanted) {
        const times = models.filter((m) => m === model).length;
        if (times !== 1) faults.push(`${program.name} lists ${model} ${times} times`);
      }
      if (list.unsynced !== 0) faults.push(`${program.name} has unsynced ${list.unsynced}`);
    }
  } catch (error) {
    faults.push(`trial broke: ${error.stack ?? error}`);
  } finally {
    for (const program of programs) await program.host.close();
    await fake.close();
  }
  if (faults.length > 0) {
    const dump = join(outFolder, `trial-${number}.txt`);
    const lines = [`faults: ${faults.join('; ')}`, '', `pids: ${programs.map((p, i) => `${p.name}=A${i + 1}=pid${p.host.pid}`).join(' ')}`, ''];
    const raw = [];
    const names = new Map();
    let lastFile = null;
    for (const entry of log) {
      if (entry.phase) {
        lines.push(`---- ${entry.phase}`);
        continue;
      }
      const head = entry.answered
        ? `  answer to PUT by ${entry.token}`
        : `${entry.method} ${entry.path} by ${entry.token ?? '-'}${entry.carried ? ` carrying ${entry.carried.join(', ')}` : ''}`;
      lines.push(head);
      raw.push(head);
      if (entry.file !== lastFile) {
        lines.push(`    file: ${fileSummary(entry.file, names)}`);
        raw.push(`    file: ${entry.file}`);
        lastFile = entry.file;
      }
    }
    lines.push('', 'answers:');
    for (const answer of answers) lines.push(`  ${answer.program} ${answer.cmd}: ${JSON.stringify(answer.reply).slice(0, 400)}`);
    lines.push('', `server: ${JSON.stringify(riders.garages.A)}`);
    writeFileSync(dump, lines.join('\n') + '\n');
    writeFileSync(dump.replace(/\.txt$/, '.bytes.txt'), raw.join('\n') + '\n');
    console.log(`trial ${number}: ${faults.join('; ').split('\n')[0].slice(0, 300)} (${dump})`);
  }
  rmSync(dataDir, { recursive: true, force: true });
  if (faults.length === 0) rmSync(traceFile, { force: true });
  return faults.length > 0;
}

let failed = 0;
for (let number = 1; number <= trials; number += 1) {
  if (await trial(number)) failed += 1;
}
console.log(`${failed} of ${trials} trials with ${count} programs (${mode}) broke; dumps in ${outFolder}`);
