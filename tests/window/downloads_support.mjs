// The loopback file server of the download tests (desktop/models/tests/download_server.py),
// started from node for the window tests, and a model host that never finishes.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const script = path.join(here, '..', '..', 'desktop', 'models', 'tests', 'download_server.py');

// Serves the files under `root` on 127.0.0.1; faults as the script documents them.
export async function startFileServer(root) {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'quillory-server-'));
  const child = spawn('/usr/bin/python3', [script, state, root], { stdio: ['ignore', 'ignore', 'inherit'] });
  const portFile = path.join(state, 'port');
  const port = await waitFor(async () => fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8'), 'the server');
  return {
    url: `http://127.0.0.1:${port}`,
    setFaults: (faults) => fs.writeFileSync(path.join(state, 'faults.json'), JSON.stringify(faults)),
    release: () => fs.writeFileSync(path.join(state, 'release'), ''),
    held: () => waitFor(async () => fs.existsSync(path.join(state, 'held')), 'a held body'),
    requests: () => fs.readFileSync(path.join(state, 'requests.jsonl'), 'utf8').split('\n').filter(Boolean)
      .map((line) => JSON.parse(line)),
    stop: () => child.kill('SIGKILL'),
  };
}

// Sparse files of the given sizes under `folder`: served, they cost nothing on disk.
export function sparseFiles(folder, sizes) {
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, size] of Object.entries(sizes)) {
    const file = path.join(folder, name);
    fs.closeSync(fs.openSync(file, 'w'));
    fs.truncateSync(file, size);
  }
}

// The files of the editor model set and their sizes.
export const editorModelSizes = {
  'dit.onnx': 1_790_515, 'dit.onnx.data': 8_042_691_584, 'lm.onnx': 1_125_015, 'lm.onnx.data': 8_021_980_160,
  'vision.onnx': 328_641, 'vision.onnx.data': 825_976_830, 'vae_encoder.onnx': 1_409_138,
  'vae_encoder.onnx.data': 97_106_688, 'vae_decoder.onnx': 1_987_138, 'vae_decoder.onnx.data': 103_531_967,
  'embed_tokens.f16.bin': 777_912_320, 'vision_pos_embed.f16.bin': 4_718_592, 'vision_inv_freq.f32.bin': 64,
  'rt_aux_meta.json': 1_247, 'tokenizer.json': 7_032_403, LICENSE: 1_087,
};

// A model host that serves the files of `sizes` (name → bytes, by the last part of the
// path) at their full sizes but slowly, so a download runs until it is cancelled; any
// other path answers 404.
export function startEndlessHost(sizes) {
  const server = http.createServer((request, response) => {
    const size = sizes[path.posix.basename(request.url)];
    if (size === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(size) });
    const timer = setInterval(() => response.write(Buffer.alloc(64 * 1024)), 50);
    response.on('close', () => clearInterval(timer));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}`,
      close: () => {
        server.closeAllConnections();
        server.close();
      },
    })));
}
