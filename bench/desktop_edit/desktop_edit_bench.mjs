// The same edit through both programs, alternated: quillory opens the photo, edits it at
// 1024 and saves it through the page's commands (timed in the page, from the first
// command to the saved event); quillbridge gets one tools/call that reads, edits and
// saves the same file (timed from the request line to the reply line). Started by run.sh.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { encodeRgbPng } from '../../tests/mcp-client/png.mjs';
import { freshHome, inPage, invoke, startProgram, waitFor } from '../../tests/window/harness.mjs';

const models = process.env.EDIT_TEST_MODEL_DIR;
const quillbridgePath = process.env.QUILLBRIDGE;
const runs = Number(process.env.RUNS ?? 15);
const warmups = Number(process.env.WARMUPS ?? 2);
const instruction = 'change the background to a snowy forest';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
// VmHWM (peak) or VmRSS (now) of a process, in MiB.
const memoryMiB = (pid, field) => {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
  return Number(line.split(/\s+/)[1]) / 1024;
};

// A photo-like 1024 x 768 picture: smooth gradients with fine grain, so PNG has work to do.
function writePhoto(file) {
  let seed = 12345;
  const grain = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 24) % 24;
  fs.writeFileSync(file, encodeRgbPng(1024, 768, (x, y) =>
    [(x >> 2) + grain(), (y >> 2) + grain(), ((x + y) >> 3) + grain()].map((v) => Math.min(255, v))));
}

// ---- quillory: the page's open, edit and save, timed in the page

const pageEdit = `
  const internals = window.__CEDAR_INTERNALS__;
  const [photo, dest, instruction] = a;
  if (!window.__benchEvents) {
    window.__benchEvents = new Map();
    window.__benchWaiters = new Map();
    for (const event of ['edit:opened', 'edit:done', 'edit:saved']) {
      const handler = internals.transformCallback((m) => {
        const key = m.event + ' ' + m.payload.id;
        const waiter = window.__benchWaiters.get(key);
        if (waiter) waiter(m.payload); else window.__benchEvents.set(key, m.payload);
      });
      await internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
    }
  }
  const settled = (event, id) => new Promise((resolve) => {
    const key = event + ' ' + id;
    if (window.__benchEvents.has(key)) return resolve(window.__benchEvents.get(key));
    window.__benchWaiters.set(key, resolve);
  });
  const started = performance.now();
  const opened = await settled('edit:opened', await internals.invoke('open_image', { path: photo }));
  const editStarted = performance.now();
  const done = await settled('edit:done', await internals.invoke('run_edit', { instruction, maxSize: 1024 }));
  const editMs = performance.now() - editStarted;
  const saved = await settled('edit:saved', await internals.invoke('save_image', { dest }));
  const ms = performance.now() - started;
  if (!opened.ok || !done.ok || !saved.ok) throw new Error(JSON.stringify({ opened, done, saved }));
  return { ms, editMs };`;

async function startQuillory(home) {
  const program = await startProgram(home, { EDIT_MODEL_DIR: models });
  await program.driver.manage().setTimeouts({ script: 300000 });
  await waitFor(async () => (await invoke(program.driver, 'get_status')).message === 'Ready', 'the models', 60000);
  return program;
}

// ---- quillbridge: one tools/call a run

function startQuillbridge(home) {
  const child = spawn(quillbridgePath, [], {
    env: { ...process.env, EDIT_MODEL_DIR: models, XDG_DATA_HOME: home.data },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const pending = [];
  lines.on('line', (line) => pending.shift()?.(JSON.parse(line)));
  let nextId = 0;
  const request = (method, params) => new Promise((resolve) => {
    pending.push(resolve);
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: nextId++, method, params }) + '\n');
  });
  return {
    pid: child.pid,
    async initialize() {
      await request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
      child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) + '\n');
    },
    async edit(photo, dest) {
      const started = process.hrtime.bigint();
      const reply = await request('tools/call',
        { name: 'edit_image', arguments: { path: photo, instruction, output_path: dest, max_size: 1024 } });
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      if (reply.result?.isError !== false) throw new Error(JSON.stringify(reply));
      return ms;
    },
    stop: () => new Promise((resolve) => { child.on('exit', resolve); child.stdin.end(); }),
  };
}

// ---- The run

const home = freshHome();
const photo = path.join(home.root, 'photo.png');
writePhoto(photo);
const quillory = await startQuillory(home);
const quillbridge = startQuillbridge(home);
await quillbridge.initialize();
const atStart = { quillory: memoryMiB(quillory.pid, 'VmRSS'), quillbridge: memoryMiB(quillbridge.pid, 'VmRSS') };

const times = { quillory: [], quilloryEdit: [], quillbridge: [] };
try {
  for (let run = 0; run < warmups + runs; ++run) {
    const desk = await inPage(quillory.driver, pageEdit, photo, path.join(home.root, `desk-${run}.png`), instruction);
    const bridge = await quillbridge.edit(photo, path.join(home.root, `bridge-${run}.png`));
    if (run < warmups) continue;
    times.quillory.push(desk.ms);
    times.quilloryEdit.push(desk.editMs);
    times.quillbridge.push(bridge);
  }
  const peak = { quillory: memoryMiB(quillory.pid, 'VmHWM'), quillbridge: memoryMiB(quillbridge.pid, 'VmHWM') };
  const memory = (name) => `   RSS ready ${atStart[name].toFixed(0).padStart(4)} MiB, peak ${peak[name].toFixed(0).padStart(4)} MiB`;
  const row = (name, values, program) =>
    `${name.padEnd(44)} median ${median(values).toFixed(1).padStart(8)} ms   min ${Math.min(...values).toFixed(1).padStart(8)} ms` +
    (program ? memory(program) : '');
  console.log(`one edit of a 1024 x 768 photo at 1024, stand-in models, ${runs} runs each (after ${warmups} warm-ups)`);
  console.log(row('quillory: open + edit + save (page commands)', times.quillory, 'quillory'));
  console.log(row('  of which run_edit -> edit:done', times.quilloryEdit));
  console.log(row('quillbridge: tools/call edit_image', times.quillbridge, 'quillbridge'));
  const added = median(times.quillory) - median(times.quillbridge);
  console.log(`ratio quillory / quillbridge (medians): ${(median(times.quillory) / median(times.quillbridge)).toFixed(3)}`);
  // The stand-in models cost next to nothing, so the ratio here is mostly file work; what
  // the desktop adds is a fixed amount, which a real edit dwarfs.
  console.log(`the desktop adds ${added.toFixed(0)} ms: within 1.05x once the edit itself takes ` +
    `${(added / 0.05 / 1000).toFixed(1)} s or more`);
  console.log('RSS: VmRSS once ready and VmHWM at the end, of each program\'s own process (WebKit\'s web process not counted)');
} finally {
  await quillbridge.stop();
  await quillory.stop();
  fs.rmSync(home.root, { recursive: true, force: true });
}
