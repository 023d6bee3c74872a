// What the tools tests make on the spot: PNG pictures, the stand-in upscaler networks, and a
// record of the tools worker's events as the page receives them.

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { inPage, waitFor } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit RGBA PNG whose pixel (x, y) is colour(x, y) = [r, g, b, a].
export function png(width, height, colour) {
  const stride = width * 4 + 1;
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) raw.set(colour(x, y), y * stride + 1 + x * 4);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The x4 stand-ins of the upscaler pair (every value repeated over a 4 x 4 block), made by
// the script the engine's tests use; the interpreter is the one that has onnx.
export function standInUpscalers(folder) {
  execFileSync('/usr/bin/python3', [path.join(here, '..', 'models', 'make_upscale_models.py'), folder]);
  return path.join(folder, 'standard');
}

// From now on the page keeps every tools event in window.__tools, in arrival order.
export async function recordToolsEvents(driver) {
  await inPage(driver, `
    window.__tools = [];
    const internals = window.__CEDAR_INTERNALS__;
    for (const event of ['edit:tools-preview', 'edit:tools-progress', 'edit:tools-done']) {
      const handler = internals.transformCallback((m) => window.__tools.push({ event: m.event, payload: m.payload }));
      await internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
    }`);
}

// Every recorded event about job `id`, as {event, payload}.
export const toolsEventsOf = (driver, id) =>
  inPage(driver, 'return window.__tools.filter((e) => e.payload.id === a[0]);', id);

// The payload of the event `name` about job `id`, once the page has it.
export const toolsEvent = (driver, name, id) =>
  waitFor(async () => (await toolsEventsOf(driver, id)).find((e) => e.event === name)?.payload, `${name} ${id}`, 60000);
