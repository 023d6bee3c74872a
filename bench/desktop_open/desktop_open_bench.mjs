// A photo opened in quillory until its preview is on screen in the Edit pane, beside a
// bare WebKitGTK window showing the same JPEG from a file:// page in a pane of the same
// size, for camera photos of 12, 24 and 48 MP and one of 1024 x 768. Both clocks start in
// the page (Date.now() before open_image, or before the floor's picture is pointed at the
// file) and stop at the same event: the first grab of the X screen in which the pane shows
// the whole picture it then keeps (asked for once the page's image has loaded). Each size
// starts both programs afresh: the first open is timed apart from the steady ones; the two
// sides are alternated, each command after the last picture has settled; what both drew
// of the same photo is compared. Started by run.sh.

import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { pathToFileURL } from 'node:url';
import { inPage, onboardedHome } from '../../tests/window/harness.mjs';
import { drawingEnv, drawingNote, median, pageCommand, panesOf, pictureBox, startPaneWatch, startQuillory, untilDrawn,
  windowOf } from '../desktop_drawn/drawn.mjs';

const cameraJpeg = process.env.CAMERA_JPEG;
const pictureFloor = process.env.PICTURE_FLOOR;
const runs = Number(process.env.RUNS ?? 7);
const quietMs = Number(process.env.QUIET_MS ?? 400);
// The first size is the photo of bench/desktop_edit, whose goal for the open until drawn
// is measured against what bare WebKit takes to draw it.
const sizes = [
  { mp: 0.8, width: 1024, height: 768 },
  { mp: 12, width: 4000, height: 3000 },
  { mp: 24, width: 6000, height: 4000 },
  { mp: 48, width: 8000, height: 6000 },
];
// Two photos of each size, opened in turn, so that every open changes the whole pane.
const variants = [0, 1];

// ---- The floor: a file:// page with one pane where quillory has its Edit pane

// The page has quillory's window size, background and pane (place, size, colour, corner),
// and the pane's picture rule; show(url) puts the picture in as the Edit pane does, and
// `loaded` settles once it has loaded whole.
async function floorPage(driver, folder, pane) {
  const look = await inPage(driver, `
    const pane = getComputedStyle(document.querySelector('.pane'));
    return { width: innerWidth, height: innerHeight, page: getComputedStyle(document.body).backgroundColor,
             panel: pane.backgroundColor, radius: pane.borderRadius };`);
  const file = path.join(folder, 'floor.html');
  fs.writeFileSync(file, `<!doctype html><html><head><meta charset="UTF-8"><style>
body { margin: 0; background: ${look.page}; }
#pane { position: absolute; left: ${pane.x}px; top: ${pane.y}px; width: ${pane.width}px; height: ${pane.height}px;
  display: flex; align-items: center; justify-content: center; overflow: hidden; border-radius: ${look.radius};
  background: ${look.panel}; }
#pane img { max-width: 100%; max-height: 100%; object-fit: contain; }
</style></head><body><div id="pane"></div><script>
window.show = (url) => {
  const startedAt = Date.now();
  const pane = document.getElementById('pane');
  let img = pane.querySelector('img');
  if (!img) {
    img = document.createElement('img');
    img.alt = 'source';
    pane.replaceChildren(img);
  }
  window.loaded = new Promise((resolve, reject) => {
    img.onload = () => resolve(true);
    img.onerror = () => reject(new Error('cannot show ' + url));
  });
  img.src = url;
  return startedAt;
};
</script></body></html>`);
  return { url: pathToFileURL(file).href, width: look.width, height: look.height };
}

async function startFloor(page, x) {
  const child = spawn(pictureFloor, [page.url, String(page.width), String(page.height), String(x)], {
    env: { ...process.env, ...drawingEnv },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const seen = [];
  lines.on('line', (line) => (waiting.length ? waiting.shift()(line) : seen.push(line)));
  const next = () => (seen.length ? Promise.resolve(seen.shift()) : new Promise((resolve) => waiting.push(resolve)));
  const window = (await next()).replace('window ', '');
  if ((await next()) !== 'ready') throw new Error('picture_floor did not load its page');
  return {
    window,
    // A new address each time, so WebKit's memory cache never hands back a decoded picture.
    async show(file, run) {
      child.stdin.write(`show ${pathToFileURL(file).href}?run=${run}\n`);
      const startedAt = Number((await next()).replace('started ', ''));
      child.stdin.write('loaded\n');
      if ((await next()) !== 'loaded true') throw new Error('picture_floor did not load the picture');
      return { startedAt };
    },
    stop: () => new Promise((resolve) => { child.on('exit', resolve); child.stdin.end(); }),
  };
}

// ---- What each side drew, compared outside the clocks

// The picture's place grabbed from each window by ImageMagick, and the PSNR of one against
// the other: both show the same photo scaled into the same box, by different roads.
function drawnPsnr(folder, windows, box) {
  const crop = `${box.width}x${box.height}+${box.x}+${box.y}`;
  const [ours, floor] = ['quillory', 'floor'].map((side) => {
    const file = path.join(folder, `drawn-${side}.png`);
    execFileSync('import', ['-window', String(windows[side]), '-crop', crop, file]);
    return file;
  });
  // compare writes the metric on standard error and exits 1 when the pictures differ.
  const run = spawnSync('compare', ['-metric', 'PSNR', ours, floor, 'null:'], { encoding: 'utf8' });
  return run.stderr.trim();
}

// ---- One size: both programs started afresh, the sides alternated

function writePhotos(folder, { mp, width, height }) {
  return variants.map((variant) => {
    const file = path.join(folder, `camera-${mp}mp-${variant}.jpg`);
    execFileSync(cameraJpeg, [file, String(width), String(height), String(variant)]);
    return file;
  });
}

async function timeSize(watcher, size) {
  const home = onboardedHome();
  const photos = writePhotos(home.root, size);
  const quillory = await startQuillory(home);
  let floor = null;
  try {
    const [pane] = await panesOf(quillory.driver);
    const picture = pictureBox(pane, size.width / size.height);
    const ourWindow = windowOf(quillory.pid);
    const page = await floorPage(quillory.driver, home.root, pane);
    floor = await startFloor(page, page.width + 20);
    const sides = {
      quillory: (photo) => untilDrawn(watcher, ourWindow, picture, quietMs, () =>
        pageCommand(quillory.driver, ['edit:opened'], 'open_image', { path: photo }, 'edit:opened', 'img[alt="source"]')),
      floor: (photo, run) => untilDrawn(watcher, floor.window, picture, quietMs, () => floor.show(photo, run)),
    };
    const times = { quillory: [], floor: [], event: [], previewBytes: [] };
    for (let run = 0; run <= runs; ++run) {
      const photo = photos[run % variants.length];
      const order = run % 2 ? ['floor', 'quillory'] : ['quillory', 'floor'];
      for (const side of order) {
        const result = await sides[side](photo, run);
        times[side].push(result.drawnMs);
        if (side !== 'quillory') continue;
        times.event.push(result.ms);
        times.previewBytes.push(fs.statSync(result.payload.previewPath).size);
      }
    }
    // The last run left the same photo on both sides: what each drew is compared.
    const psnr = drawnPsnr(home.root, { quillory: ourWindow, floor: floor.window }, picture);
    return { ...times, jpegBytes: fs.statSync(photos[0]).size, pane, psnr };
  } finally {
    await floor?.stop();
    await quillory.stop();
    fs.rmSync(home.root, { recursive: true, force: true });
  }
}

// ---- Report

const ms = (value) => `${value.toFixed(1).padStart(7)} ms`;
const mib = (bytes) => `${bytes} bytes (${(bytes / 1048576).toFixed(2)} MiB)`;
const ratio = (ours, floor) => `${(ours / floor).toFixed(2)}×`;

function report(size, times) {
  const steady = (values) => median(values.slice(1));
  const [ours, floor] = [times.quillory, times.floor];
  console.log(`-- ${size.mp} MP (${size.width} x ${size.height}), JPEG ${mib(times.jpegBytes)}; ` +
    `quillory's preview ${mib(times.previewBytes[0])}` +
    (new Set(times.previewBytes).size > 1 ? ` to ${mib(Math.max(...times.previewBytes))}` : ''));
  console.log(`first:  quillory ${ms(ours[0])}  bare WebKit ${ms(floor[0])}  ratio ${ratio(ours[0], floor[0])}` +
    `   (open_image -> edit:opened ${ms(times.event[0])})`);
  console.log(`steady: quillory ${ms(steady(ours))}  bare WebKit ${ms(steady(floor))}  ratio ${ratio(steady(ours), steady(floor))}` +
    `   (open_image -> edit:opened ${ms(steady(times.event))}); medians of ${runs}, min ${ms(Math.min(...ours.slice(1)))} ` +
    `and ${ms(Math.min(...floor.slice(1)))}`);
  console.log(`drawn pictures, quillory against bare WebKit: PSNR ${times.psnr} dB`);
}

console.log(`open until drawn: quillory's open_image until the preview is on screen in the Edit pane, beside a bare ` +
  `WebKitGTK window showing the same JPEG from a file:// page in a pane of the same size; first open after start, ` +
  `then the median of ${runs} steady ones (two photos of each size in turn), the sides alternated, each after ` +
  `${quietMs} ms of quiet; goal: quillory ≤ 1.5× bare WebKit`);
console.log(drawingNote);
console.log(`cores available: ${os.availableParallelism()}; load average: ${os.loadavg()[0].toFixed(1)}`);
const watcher = startPaneWatch();
try {
  for (const size of sizes) {
    const times = await timeSize(watcher, size);
    if (size === sizes[0]) console.log(`Edit pane: ${times.pane.width} x ${times.pane.height}`);
    report(size, times);
  }
} finally {
  await watcher.stop();
}
console.log(`load average at the end: ${os.loadavg()[0].toFixed(1)}`);
