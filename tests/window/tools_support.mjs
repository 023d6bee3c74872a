// What the tools tests make and read on the spot: PNG pictures, the stand-in upscaler networks, and a
// record of the tools worker's events as the page receives them.

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { recordEvents, recordedEvents, waitFor } from './harness.mjs';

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

// The size and pixels of an 8-bit, non-interlaced grey, RGB or RGBA PNG, as written by the
// program, so that tests can compare what it wrote with what the page shows.
export function readPng(bytes) {
  const channels = { 0: 1, 2: 3, 6: 4 }[bytes[25]];
  if (bytes[24] !== 8 || !channels || bytes[28] !== 0) throw new Error('not an 8-bit grey, RGB or RGBA PNG');
  const width = bytes.readUInt32BE(16), height = bytes.readUInt32BE(20);
  const idat = [];
  for (let at = 8; at < bytes.length; at += 12 + bytes.readUInt32BE(at)) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('ascii', at + 4, at + 8) === 'IDAT') idat.push(bytes.subarray(at + 8, at + 8 + length));
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) unfilterRow(raw, y, stride, channels, pixels);
  return { width, height, channels, pixels };
}

// Undoes the filter of row y (PNG filter types 0 to 4) into `pixels`.
function unfilterRow(raw, y, stride, bpp, pixels) {
  const type = raw[y * (stride + 1)];
  const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
  const at = y * stride;
  for (let i = 0; i < stride; i += 1) {
    const left = i >= bpp ? pixels[at + i - bpp] : 0;
    const up = y > 0 ? pixels[at - stride + i] : 0;
    const upLeft = y > 0 && i >= bpp ? pixels[at - stride + i - bpp] : 0;
    const paeth = () => {
      const p = left + up - upLeft, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
      return pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
    };
    const predictor = [0, left, up, (left + up) >> 1, type === 4 ? paeth() : 0][type];
    pixels[at + i] = (row[i] + predictor) & 0xff;
  }
}

// The x4 stand-ins of the upscaler pair (every value repeated over a 4 x 4 block), made by
// the script the engine's tests use; the interpreter is the one that has onnx.
export function standInUpscalers(folder) {
  execFileSync('/usr/bin/python3', [path.join(here, '..', 'models', 'make_upscale_models.py'), folder]);
  return path.join(folder, 'standard');
}

// From now on the page keeps every tools event, in arrival order.
export const recordToolsEvents = (driver) =>
  recordEvents(driver, ['edit:tools-preview', 'edit:tools-progress', 'edit:tools-done']);

// Every recorded event about job `id`, as {event, payload}.
export const toolsEventsOf = async (driver, id) => (await recordedEvents(driver)).filter((e) => e.payload.id === id);

// The payload of the event `name` about job `id`, once the page has it.
export const toolsEvent = (driver, name, id) =>
  waitFor(async () => (await toolsEventsOf(driver, id)).find((e) => e.event === name)?.payload, `${name} ${id}`, 60000);
