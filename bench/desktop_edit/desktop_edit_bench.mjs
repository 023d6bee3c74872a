// The same edit through both programs, alternated: quillory opens the photo, edits it at
// 1024 and saves it through the page's commands (timed in the page, each command to its
// event, the three added up); quillbridge gets one tools/call that reads, edits and
// saves the same file (timed from the request line to the reply line). The first edit of
// each program is reported apart from the steady runs, and every saved file is compared
// with the other program's. Started by run.sh.
//
// Each round times the pair twice. Back to back, each edit starts the moment the other
// program's ends and each page command the moment the last event arrives, on cores still
// awake and while the window still draws the picture that event put on screen.
// From idle, each command starts after IDLE_GAP_MS (150) of quiet, as a person clicks
// only once the picture or the result is on screen and a client's call comes after a
// pause: quillory's open, edit and save each wait that long (the pauses are not timed),
// quillbridge's one call too; both programs then start from the same state.
// Drawn, from idle: quillory's open and edit are timed from the command until their pane
// shows the picture or the result whole on the X screen (the first grab with what the
// pane then keeps for QUIET_MS, 400), the save to its event; each command and
// quillbridge's call after IDLE_GAP_MS as above. This form opens a second photo, so that
// the picture pane changes.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { encodeRgbPng } from '../../tests/mcp-client/png.mjs';
import { inPage, onboardedHome } from '../../tests/window/harness.mjs';
import { drawingNote, median, pageCommand, pageEvents, panesOf, pause, pictureBox, startPaneWatch, startQuillory, untilDrawn,
  windowOf } from '../desktop_drawn/drawn.mjs';

const models = process.env.EDIT_TEST_MODEL_DIR;
const quillbridgePath = process.env.QUILLBRIDGE;
const runs = Number(process.env.RUNS ?? 15);
const warmups = Number(process.env.WARMUPS ?? 2);
const idleGapMs = Number(process.env.IDLE_GAP_MS ?? 150);
const quietMs = Number(process.env.QUIET_MS ?? 400);
const instruction = 'change the background to a snowy forest';
const editEvents = ['edit:opened', 'edit:done', 'edit:saved'];
// CPU seconds (user and system) a process and its children (WebKit's web and network
// processes for quillory) have used so far; /proc counts in Linux's 1/100 s ticks.
const cpuSeconds = (pid) => {
  let children = [];
  try {
    children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
  } catch {
    // pgrep answers 1 when there are none.
  }
  return [pid, ...children].reduce((sum, one) => {
    const fields = fs.readFileSync(`/proc/${one}/stat`, 'utf8').split(') ')[1].split(' ');
    return sum + (Number(fields[11]) + Number(fields[12])) / 100;
  }, 0);
};
// VmHWM (peak) or VmRSS (now) of a process, in MiB.
const memoryMiB = (pid, field) => {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
  return Number(line.split(/\s+/)[1]) / 1024;
};

// A photo-like 1024 x 768 picture: smooth gradients with fine grain, so PNG has work to do.
// The second variant runs its gradients the other way, so every part of the pane changes
// when one replaces the other.
function writePhoto(file, variant) {
  let seed = 12345;
  const grain = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 24) % 24;
  fs.writeFileSync(file, encodeRgbPng(1024, 768, (x, y) => {
    const [u, v] = variant === 0 ? [x, y] : [1023 - x, 767 - y];
    return [(u >> 2) + grain(), (v >> 2) + grain(), ((u + v) >> 3) + grain()].map((level) => Math.min(255, level));
  }));
}

// ---- quillory: the page's open, edit and save, timed in the page

const pageEdit = `${pageEvents(editEvents)}
  const [photo, dest, instruction, gapMs] = a;
  // One command and its event, timed after gapMs of quiet.
  const step = async (command, args, event) => {
    if (gapMs > 0) await new Promise((resolve) => setTimeout(resolve, gapMs));
    const started = performance.now();
    const payload = await settled(event, await internals.invoke(command, args));
    if (!payload.ok) throw new Error(command + ': ' + JSON.stringify(payload));
    return performance.now() - started;
  };
  const openMs = await step('open_image', { path: photo }, 'edit:opened');
  const editMs = await step('run_edit', { instruction, maxSize: 1024 }, 'edit:done');
  const saveMs = await step('save_image', { dest }, 'edit:saved');
  return { ms: openMs + editMs + saveMs, openMs, editMs, saveMs };`;

const quilloryByEvents = (driver) => (photo, dest, gapMs) => inPage(driver, pageEdit, photo, dest, instruction, gapMs);

// The same three commands, one at a time, each after gapMs of quiet; open and edit until
// their pane shows the new picture whole (the photo and the result are 4:3).
async function quilloryUntilDrawn(program, watcher) {
  const window = windowOf(program.pid);
  const [picturePane, resultPane] = (await panesOf(program.driver)).map((pane) => pictureBox(pane, 1024 / 768));
  const command = (...args) => () => pageCommand(program.driver, editEvents, ...args);
  return async (photo, dest, gapMs) => {
    await pause(gapMs);
    const open = await untilDrawn(watcher, window, picturePane, quietMs,
      command('open_image', { path: photo }, 'edit:opened', 'img[alt="source"]'));
    const edit = await untilDrawn(watcher, window, resultPane, quietMs,
      command('run_edit', { instruction, maxSize: 1024 }, 'edit:done', 'img[alt="edited"]'));
    await pause(gapMs);
    const save = await command('save_image', { dest }, 'edit:saved')();
    return { ms: open.drawnMs + edit.drawnMs + save.ms, openMs: open.ms, openDrawnMs: open.drawnMs, editMs: edit.ms,
      editDrawnMs: edit.drawnMs, saveMs: save.ms };
  };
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

// Past the first run, as people edit: no setup wizard drawn over the Edit tab.
const home = onboardedHome();
const photos = [0, 1].map((variant) => path.join(home.root, `photo-${variant}.png`));
photos.forEach((file, variant) => writePhoto(file, variant));
const quillory = await startQuillory(home);
const quillbridge = startQuillbridge(home);
await quillbridge.initialize();
const watcher = startPaneWatch();
const atStart = { quillory: memoryMiB(quillory.pid, 'VmRSS'), quillbridge: memoryMiB(quillbridge.pid, 'VmRSS') };

const phases = ['ms', 'openMs', 'editMs', 'saveMs'];
const byEvents = quilloryByEvents(quillory.driver);
const forms = [
  { name: 'back to back', gapMs: 0, photo: photos[0], run: byEvents, phases },
  { name: `from idle (${idleGapMs} ms of quiet before each command, not timed)`, gapMs: idleGapMs, photo: photos[0], run: byEvents,
    phases },
  { name: `drawn, from idle (open and edit until their picture is on screen, each command after ${idleGapMs} ms; ` +
      `the edit also after the photo's pane was unchanged for ${quietMs} ms)`, gapMs: idleGapMs, photo: photos[1],
    run: await quilloryUntilDrawn(quillory, watcher), phases: [...phases, 'openDrawnMs', 'editDrawnMs'] },
].map((form) => ({ ...form, desk: Object.fromEntries(form.phases.map((phase) => [phase, []])), bridge: [] }));
const first = {};
let outputsMatch = true;
const cpuAtStart = { quillory: cpuSeconds(quillory.pid), quillbridge: cpuSeconds(quillbridge.pid) };
try {
  for (let run = 0; run < warmups + runs; ++run) {
    for (const [index, form] of forms.entries()) {
      const deskFile = path.join(home.root, `desk-${run}-${index}.png`);
      const bridgeFile = path.join(home.root, `bridge-${run}-${index}.png`);
      const deskRun = await form.run(form.photo, deskFile, form.gapMs);
      await pause(form.gapMs);
      const bridgeMs = await quillbridge.edit(form.photo, bridgeFile);
      // One encoder writes both files, so the same pixels make the same bytes.
      outputsMatch &&= fs.readFileSync(deskFile).equals(fs.readFileSync(bridgeFile));
      if (run === 0 && !first.desk) Object.assign(first, { desk: deskRun, bridge: bridgeMs });
      if (run < warmups) continue;
      form.phases.forEach((phase) => form.desk[phase].push(deskRun[phase]));
      form.bridge.push(bridgeMs);
    }
  }
  const edits = forms.length * (warmups + runs);
  const cpuPerEdit = (name, pid) => ((cpuSeconds(pid) - cpuAtStart[name]) / edits).toFixed(2);
  const cpu = { quillory: cpuPerEdit('quillory', quillory.pid), quillbridge: cpuPerEdit('quillbridge', quillbridge.pid) };
  const peak = { quillory: memoryMiB(quillory.pid, 'VmHWM'), quillbridge: memoryMiB(quillbridge.pid, 'VmHWM') };
  const memory = (name) => `   RSS ready ${atStart[name].toFixed(0).padStart(4)} MiB, peak ${peak[name].toFixed(0).padStart(4)} MiB`;
  const ms = (value) => `${value.toFixed(1).padStart(8)} ms`;
  const row = (name, values, program) =>
    `${name.padEnd(44)} median ${ms(median(values))}   min ${ms(Math.min(...values))}` + (program ? memory(program) : '');
  const steadyRatio = (desk, bridge, goal) => `${(median(desk) / median(bridge)).toFixed(3)}${goal}; ` +
    `the desktop adds ${(median(desk) - median(bridge)).toFixed(0)} ms`;
  console.log(`one edit of a 1024 x 768 photo at 1024, stand-in models; first run, then ${runs} steady runs ` +
    `(after ${warmups} warm-ups) of each program in each of ${forms.length} forms, the two programs alternated`);
  console.log(drawingNote);
  console.log(`threads: each program's own (ONNX Runtime and OpenMP on every core available); cores available: ` +
    `${os.availableParallelism()}; load average: ${os.loadavg()[0].toFixed(1)}`);
  console.log(`first run (each program's first edit, back to back): quillory ${ms(first.desk.ms)} (open ` +
    `${first.desk.openMs.toFixed(0)} ms, edit ${first.desk.editMs.toFixed(0)} ms, save ${first.desk.saveMs.toFixed(0)} ms), quillbridge ` +
    `${ms(first.bridge)}, ratio ${(first.desk.ms / first.bridge).toFixed(3)}`);
  for (const { name, desk, bridge } of forms) {
    const drawn = 'editDrawnMs' in desk;
    console.log(`-- ${name}`);
    console.log(row(`quillory: open + edit${drawn ? ', until drawn,' : ''} + save`, desk.ms, 'quillory'));
    console.log(row('  open_image -> edit:opened', desk.openMs));
    if (drawn) console.log(row('  open_image -> picture drawn (goal ≤ 40 ms)', desk.openDrawnMs));
    console.log(row('  run_edit -> edit:done', desk.editMs));
    if (drawn) console.log(row('  run_edit -> result drawn', desk.editDrawnMs));
    console.log(row('  save_image -> edit:saved', desk.saveMs));
    console.log(row('quillbridge: tools/call edit_image', bridge, 'quillbridge'));
    console.log(`ratio quillory / quillbridge, steady (medians): ${steadyRatio(desk.ms, bridge, '')}`);
    if (drawn) console.log(`ratio run_edit until drawn / quillbridge's call: ${steadyRatio(desk.editDrawnMs, bridge, ' (goal ≤ 1.25)')}`);
  }
  console.log(`output check: every saved file ${outputsMatch ? 'equals' : 'DIFFERS FROM'} the other program's, byte for byte`);
  console.log(`CPU time per edit, all threads: quillory ${cpu.quillory} s with WebKit's processes, quillbridge ${cpu.quillbridge} s`);
  console.log('RSS: VmRSS once ready and VmHWM at the end, of each program\'s own process (WebKit\'s web process not counted)');
  console.log(`load average at the end: ${os.loadavg()[0].toFixed(1)}`);
  if (!outputsMatch) process.exitCode = 1;
} finally {
  await watcher.stop();
  await quillbridge.stop();
  await quillory.stop();
  fs.rmSync(home.root, { recursive: true, force: true });
}
