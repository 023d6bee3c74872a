// The desktop program beside a bare WebKitGTK window: start-up to the settled first view
// (cold and warm; the two programs alternate which starts first), invoke round trips, and
// an ordered event burst from a native thread. Started by run.sh, which provides the
// display, the session bus and the paths.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freshHome, gpuRenderNodePresent, inPage, programEnv, quillory, sleep, startProgram } from '../../tests/window/harness.mjs';

const floor = process.env.WEBKIT_FLOOR;
if (!floor) throw new Error('WEBKIT_FLOOR must name the built floor program');
const paintWatch = process.env.PAINT_WATCH;
if (!paintWatch) throw new Error('PAINT_WATCH must name the built paint watcher');

const setting = (name, fallback) => Number(process.env[name] ?? fallback);
const config = {
  startRuns: setting('START_RUNS', 15),
  startWarmups: setting('START_WARMUPS', 2),
  calls: setting('CALLS', 2000),
  callWarmups: setting('CALL_WARMUPS', 200),
  burst: setting('BURST', 10000),
  burstRounds: setting('BURST_ROUNDS', 5),
};

// ---- Statistics

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const median = (values) => percentile(values, 50);

// ---- Processes

// Every process started under `pid`, WebKit's web and network processes included.
function descendantsOf(pid) {
  let children = [];
  try {
    children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
  } catch {
    // pgrep answers 1 when there are none.
  }
  return children.flatMap((child) => [child, ...descendantsOf(child)]);
}

const alive = (pid) => fs.existsSync(`/proc/${pid}`);
const signal = (pid, name) => {
  try {
    process.kill(pid, name);
  } catch {
    // Already gone.
  }
};

// Ends a run as a logout would and waits until none of its processes is left, so the next
// run starts on an idle machine and the single-instance name is free again.
async function stopTree(pid) {
  const all = [pid, ...descendantsOf(pid)];
  signal(pid, 'SIGTERM');
  const end = Date.now() + 10000;
  while (all.some(alive)) {
    if (Date.now() > end) all.filter(alive).forEach((p) => signal(p, 'SIGKILL'));
    await sleep(10);
  }
}

// ---- 1. Process start to the first view, painted and settled

function newHome() {
  const home = freshHome();
  home.cache = path.join(home.root, 'cache');
  fs.mkdirSync(home.cache);
  return home;
}

function firstLine(child, what, matches) {
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n').slice(0, -1).find(matches);
      if (line !== undefined) resolve(line);
    });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('exit', (code) => reject(new Error(`${what} ended (${code}) before its line:\n${err}`)));
  });
}

const nowNs = () => process.hrtime.bigint();  // CLOCK_MONOTONIC, as paint_watch's times
const msSince = (started, ns) => Number(ns - started) / 1e6;

// Milliseconds from the spawn to the first frame with content on the screen and to the
// frame the screen settles on (on a fresh home, quillory's first-run wizard over the
// page), both sides timed to those events by the same watcher; for quillory also to its
// "ready" line (the page's first get_status answered), which shows how far past the paint
// the page's start-up commands run.
const watchedAt = (line) => BigInt(line.split(' ')[1]);

async function timeToPaint(binary, args, home, extraEnv) {
  const watcher = spawn(paintWatch, [], { stdio: ['ignore', 'pipe', 'pipe'] });
  await firstLine(watcher, 'paint_watch', (line) => line === 'watching');
  const painted = firstLine(watcher, 'paint_watch', (line) => line.startsWith('painted '));
  const settled = firstLine(watcher, 'paint_watch', (line) => line.startsWith('settled '));
  const started = nowNs();
  const child = spawn(binary, args, {
    env: programEnv(home, { XDG_CACHE_HOME: home.cache, ...extraEnv }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const ready = binary === quillory
    ? firstLine(child, path.basename(binary), (line) => line === 'ready').then(() => msSince(started, nowNs()))
    : Promise.resolve(null);
  const paintMs = msSince(started, watchedAt(await painted));
  const settledMs = msSince(started, watchedAt(await settled));
  const readyMs = await ready;
  await stopTree(child.pid);
  return { paintMs, settledMs, readyMs };
}

// Cold: new folders every run, so nothing is cached. Warm: one folder per program, reused,
// filled by the warm-up runs. The programs take turns at starting first, so that neither
// always starts on a machine just calmed down from the other.
async function startSeries(warm, { env: extraEnv, floorArgs }) {
  const programs = { ours: [quillory, []], floor: [floor, floorArgs] };
  const homes = warm ? { ours: newHome(), floor: newHome() } : {};
  const times = { ours: [], floor: [], oursPainted: [], floorPainted: [], oursReady: [] };
  for (let run = 0; run < config.startWarmups + config.startRuns; ++run) {
    const order = run % 2 === 0 ? ['ours', 'floor'] : ['floor', 'ours'];
    for (const name of order) {
      const [binary, args] = programs[name];
      const home = homes[name] ?? newHome();
      const { paintMs, settledMs, readyMs } = await timeToPaint(binary, args, home, extraEnv);
      if (run >= config.startWarmups) {
        times[name].push(settledMs);
        times[`${name}Painted`].push(paintMs);
        if (readyMs !== null) times.oursReady.push(readyMs);
      }
      if (!warm) fs.rmSync(home.root, { recursive: true, force: true });
    }
  }
  Object.values(homes).forEach((home) => fs.rmSync(home.root, { recursive: true, force: true }));
  return times;
}

// ---- 2. invoke round trip, timed in the page

// WebKit's performance.now() counts whole milliseconds, too coarse for one call. A span
// is read finer by starting it on a tick's edge and ending it with the busy-loop turns
// left until the next edge, against the turns of a whole tick. That is the middle of the
// last whole ticks counted, so that one tick in which the page was preempted (on a busy
// machine) does not skew the reading.
const fineClock = `
  const turnsToEdge = () => {
    const from = performance.now();
    let turns = 0;
    let to;
    while ((to = performance.now()) === from) ++turns;
    return { turns, tick: to - from, to };
  };
  const recentTicks = [];
  const turnsPerTick = (whole) => {
    recentTicks.push(whole.turns);
    if (recentTicks.length > 31) recentTicks.shift();
    return [...recentTicks].sort((x, y) => x - y)[recentTicks.length >> 1];
  };
  for (let i = 0; i < 32; ++i) turnsPerTick(turnsToEdge());
  const startOnEdge = () => turnsToEdge().to;
  const fineNow = () => {
    const rest = turnsToEdge();
    const whole = turnsToEdge();
    return rest.to - whole.tick * Math.min(1, rest.turns / turnsPerTick(whole));
  };`;

const roundTripScript = `
  const invoke = window.__CEDAR_INTERNALS__.invoke;
  const [warmups, calls] = a;
  for (let i = 0; i < warmups; ++i) await invoke('get_status');
  ${fineClock}
  const times = new Array(calls);
  for (let i = 0; i < calls; ++i) {
    const started = startOnEdge();
    await invoke('get_status');
    times[i] = fineNow() - started;
  }
  const blockStarted = performance.now();
  for (let i = 0; i < calls; ++i) await invoke('get_status');
  return { times, blockMean: (performance.now() - blockStarted) / calls };`;

// ---- 3. Event burst from a native thread, received in the page

// One listener for all rounds. Each round starts the clock, asks for the burst, stops the
// clock at the last event and waits a moment more, so that late duplicates would still
// be counted; a burst whose last event never comes is given up after a minute.
const burstScript = `
  const internals = window.__CEDAR_INTERNALS__;
  const [count, rounds] = a;
  ${fineClock}
  let onTick = () => {};
  const handler = internals.transformCallback((event) => onTick(event.payload.n));
  await internals.invoke('plugin:event|listen', { event: 'bench:tick', target: { kind: 'Any' }, handler });
  const oneBurst = () => new Promise((resolve, reject) => {
    let received = 0;
    let inOrder = true;
    let lastAt = null;
    const finish = () => resolve({ ms: lastAt === null ? null : lastAt - started, received, inOrder });
    onTick = (n) => {
      if (n !== received) inOrder = false;
      received += 1;
      if (n === count - 1) {
        lastAt = fineNow();
        setTimeout(finish, 200);
      }
    };
    const started = startOnEdge();
    internals.invoke('bench_burst', { count }).catch(reject);
    setTimeout(finish, 60000);
  });
  const results = [];
  for (let r = 0; r < rounds; ++r) results.push(await oneBurst());
  return results;`;

async function inPageSeries() {
  const home = newHome();
  const program = await startProgram(home, { XDG_CACHE_HOME: home.cache });
  try {
    await program.driver.manage().setTimeouts({ script: 300000 });
    const calls = await inPage(program.driver, roundTripScript, config.callWarmups, config.calls);
    const bursts = await inPage(program.driver, burstScript, config.burst, 1 + config.burstRounds);
    return { calls, bursts };
  } finally {
    await program.stop();
    fs.rmSync(home.root, { recursive: true, force: true });
  }
}

// ---- Report

const ms = (value) => (value === null || value === undefined ? '—' : `${value.toFixed(value < 10 ? 3 : 1)} ms`);
const row = (...cells) => console.log(cells.map((cell, i) => String(cell).padEnd(i === 0 ? 58 : 14)).join(''));

function reportStart(label, times) {
  const ratio = (p) => `${(percentile(times.ours, p) / percentile(times.floor, p)).toFixed(2)}×`;
  row(`start→settled view ${label}, median`, ms(median(times.ours)), ms(median(times.floor)), ratio(50));
  row(`start→settled view ${label}, p90`, ms(percentile(times.ours, 90)), ms(percentile(times.floor, 90)), ratio(90));
  row(`start→first content ${label}, median`, ms(median(times.oursPainted)), ms(median(times.floorPainted)));
  row(`start→first get_status ${label}, median`, ms(median(times.oursReady)));
}

// Each timed call starts from an idle page, as a user's click would; the calls in a row
// show the throughput, on the page's own clock.
function reportCalls({ times, blockMean }) {
  const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
  row(`invoke, one call: median`, ms(median(times)));
  row(`invoke, one call: p99`, ms(percentile(times, 99)));
  row(`invoke, one call: mean`, ms(mean), '', `${Math.round(1000 / mean)}/s`);
  row(`invoke, calls in a row: mean`, ms(blockMean), '', `${Math.round(1000 / blockMean)}/s`);
}

function reportBursts(bursts) {
  const intact = bursts.every((b) => b.inOrder && b.received === config.burst && b.ms !== null);
  const steady = median(bursts.slice(1).map((b) => b.ms));
  const rate = (value) => `${Math.round(config.burst / (value / 1000))}/s`;
  row(`burst ${config.burst}, first`, ms(bursts[0].ms), '', rate(bursts[0].ms));
  row(`burst ${config.burst}, median of ${bursts.length - 1}`, ms(steady), '', rate(steady));
  row(`burst order and count`, intact ? 'all intact' : JSON.stringify(bursts.map(({ received, inOrder }) => ({ received, inOrder }))));
  return intact;
}

// quillory composites with GL only where a GPU render node is there to be used (without
// one, WebKit's GL is Mesa's software rasterizer); in mode "program" the floor is given
// the same setting, in mode "off" WebKit's environment setting turns compositing off for
// both. Either way the two sides run alike.
const renderNode = gpuRenderNodePresent();
const compositingModes = {
  program: { env: {}, floorArgs: renderNode ? [] : ['--no-compositing'] },
  off: { env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }, floorArgs: [] },
};

async function main() {
  const modes = (process.env.COMPOSITING ?? 'program').split(',');
  console.log(`threads: the programs' own; cores available: ${os.availableParallelism()}; load average: ${os.loadavg()[0].toFixed(1)}`);
  console.log(`start-up: ${config.startRuns} runs each after ${config.startWarmups} warm-up, alternated, ` +
    `to the frame the X screen settles on (still for 1 s after it) and to the first frame with content; compositing modes: ${modes.join(', ')} ` +
    `(GPU render node: ${renderNode ? 'yes, so "program" composites with GL' : 'none, so "program" draws without compositing'}); ` +
    `calls: ${config.calls} after ${config.callWarmups}; bursts: ${config.burst} events, 1 + ${config.burstRounds}`);
  const starts = [];
  for (const mode of modes) {
    starts.push([mode, await startSeries(false, compositingModes[mode]), await startSeries(true, compositingModes[mode])]);
  }
  const { calls, bursts } = await inPageSeries();
  row('', 'quillory', 'bare WebKit', 'ratio (goal ≤ 1.3×)');
  for (const [mode, cold, warm] of starts) {
    reportStart(`cold, compositing ${mode}`, cold);
    reportStart(`warm, compositing ${mode}`, warm);
  }
  reportCalls(calls);
  if (!reportBursts(bursts)) process.exitCode = 1;
  console.log('output check: every start painted a frame with content and settled on both sides; quillory\'s page answered get_status');
  console.log(`load average at the end: ${os.loadavg()[0].toFixed(1)}`);
}

await main();
