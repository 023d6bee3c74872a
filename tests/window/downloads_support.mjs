// The loopback file server of the download tests (desktop/models/tests/download_server.py),
// started from node for the window tests.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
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
