// Drives the built quillbridge through the official MCP TypeScript SDK client.
// Usage: node edit_image.test.mjs <quillbridge program> <stand-in edit model folder>
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  chmodSync,
  closeSync,
  constants,
  cpSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { encodeRgbPng, pngSize } from './png.mjs';

const [program, standInModels] = process.argv.slice(2);
if (!program || !standInModels) throw new Error('usage: edit_image.test.mjs <quillbridge> <model folder>');

const work = mkdtempSync(join(tmpdir(), 'quillbridge-client-'));
const modelDir = join(work, 'models');
const input = join(work, 'photo.png');
let client;

// The transport forwards only a few variables by default, so the environment is given
// whole: the model folder, and a data folder of our own so no installed set is found.
async function connect() {
  const transport = new StdioClientTransport({
    command: program,
    args: [],
    env: { ...process.env, EDIT_MODEL_DIR: modelDir, XDG_DATA_HOME: join(work, 'data') },
    stderr: 'inherit',
  });
  const c = new Client({ name: 'cedarlume-test-client', version: '1.0.0' });
  await c.connect(transport);
  return c;
}

function call(args) {
  return client.callTool({ name: 'edit_image', arguments: args });
}

function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

before(async () => {
  writeFileSync(input, encodeRgbPng(40, 24, (x, y) => [x * 6, y * 10, 128]));
  client = await connect();
});

after(async () => {
  await client?.close();
  rmSync(work, { recursive: true, force: true });
});

test('initialize reports the server, its instructions and only the tools capability', async () => {
  assert.deepEqual(client.getServerVersion(), { name: 'cedarlume-edit', version: '0.1.0' });
  assert.equal(
    client.getInstructions(),
    'Offline instruction-based image editing. Call edit_image with an input image path and a text instruction.',
  );
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  assert.deepEqual(await client.ping(), {});
});

test('tools/list offers edit_image with its exact schema', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools, [
    {
      name: 'edit_image',
      description:
        "Edit an image following a natural-language instruction (e.g. 'change the background to a snowy forest'). Runs fully offline.",
      inputSchema: {
        type: 'object',
        properties: {
          path: { type: 'string', description: 'Path to the input image' },
          instruction: { type: 'string', description: 'What to change' },
          output_path: { type: 'string', description: 'Where to save the result (default: <path>_edited.png)' },
          max_size: { type: 'integer', description: 'Cap the output long edge (default: source resolution)' },
        },
        required: ['path', 'instruction'],
      },
    },
  ]);
});

test('bad arguments come back as error results, before any load', async () => {
  const noPath = await call({ instruction: 'x' });
  assert.equal(noPath.isError, true);
  assert.equal(textOf(noPath), "missing 'path'");
  const noInstruction = await call({ path: input });
  assert.equal(noInstruction.isError, true);
  assert.equal(textOf(noInstruction), "missing 'instruction'");
});

test('a failed load is reported, and a later call loads once the folder exists', async () => {
  const failed = await call({ path: input, instruction: 'make it warmer' });
  assert.equal(failed.isError, true);
  assert.equal(textOf(failed), 'engine load failed: load rt_aux');

  cpSync(standInModels, modelDir, { recursive: true });
  // A missing input is reported only after the engine has loaded.
  const missing = join(work, 'missing.png');
  const loaded = await call({ path: missing, instruction: 'make it warmer' });
  assert.equal(loaded.isError, true);
  assert.match(textOf(loaded), new RegExp(`^open ${missing}: .+`));
});

test('an edit writes the picture and says where, enlarged to max_size', async () => {
  const edited = await call({ path: input, instruction: 'make it warmer', max_size: 64 });
  assert.equal(textOf(edited), `Edited image saved to ${input}_edited.png`);
  assert.equal(edited.isError, false);
  assert.deepEqual(pngSize(readFileSync(`${input}_edited.png`)), { width: 64, height: 32 });
});

test('the kept engine edits again at the source size, to a chosen path', async () => {
  const output = join(work, 'out.png');
  const edited = await call({ path: input, instruction: 'add snow', output_path: output });
  assert.equal(textOf(edited), `Edited image saved to ${output}`);
  assert.equal(edited.isError, false);
  assert.deepEqual(pngSize(readFileSync(output)), { width: 32, height: 16 });
});

test('an output format that cannot be written fails after the edit and creates nothing', async () => {
  const tga = join(work, 'out.tga');
  const save = await call({ path: input, instruction: 'x', output_path: tga });
  assert.equal(save.isError, true);
  assert.match(textOf(save), new RegExp(`^save ${tga}: The image format .+ is not supported$`));
  assert.equal(existsSync(tga), false);
});

test('a ping sent while a tool call runs is answered as well', async () => {
  const [edited, pong] = await Promise.all([call({ path: input, instruction: 'x' }), client.ping()]);
  assert.equal(edited.isError, false);
  assert.deepEqual(pong, {});
});

// A FIFO named like a picture, as input or as output, must not hold the server: with the
// old open it waited for a writer for good and not even ping was answered.
test('a FIFO as input or output is refused at once and the server keeps answering', { timeout: 20000 }, async () => {
  const fifo = join(work, 'pipe.png');
  execFileSync('mkfifo', [fifo]);
  const read = await call({ path: fifo, instruction: 'x' });
  assert.equal(read.isError, true);
  assert.equal(textOf(read), `open ${fifo}: not a regular file`);
  assert.deepEqual(await client.ping(), {});

  const written = await call({ path: input, instruction: 'x', output_path: fifo });
  assert.equal(written.isError, true);
  assert.match(textOf(written), new RegExp(`^save ${fifo}: .*not a regular file$`));
  assert.equal(lstatSync(fifo).isFIFO(), true);
  assert.deepEqual(await client.ping(), {});
});

// /proc/kmsg says it is a regular file, yet with its queue empty a read waits for good.
function kmsgUnavailable() {
  try {
    closeSync(openSync('/proc/kmsg', constants.O_RDONLY | constants.O_NONBLOCK));
    return false;
  } catch {
    return 'needs root and a readable /proc/kmsg';
  }
}

test(
  'a kernel file as input is refused at once and the server keeps answering',
  { timeout: 20000, skip: kmsgUnavailable() },
  async () => {
    const kmsg = join(work, 'kmsg.png'); // named like a picture, so it is opened
    symlinkSync('/proc/kmsg', kmsg);
    const read = await call({ path: kmsg, instruction: 'x' });
    assert.equal(read.isError, true);
    assert.equal(textOf(read), `open ${kmsg}: not a regular file`);
    assert.deepEqual(await client.ping(), {});
  },
);

// A second user, a uid no account uses, plants the link; that takes root and setpriv.
function plantingUnavailable() {
  if (process.getuid() !== 0) return 'needs root to act as a second uid';
  try {
    execFileSync('setpriv', ['--version'], { stdio: 'ignore' });
    return false;
  } catch {
    return 'needs setpriv (util-linux)';
  }
}

test(
  "an output_path through another user's link in a folder like /tmp is refused",
  { skip: plantingUnavailable() },
  async () => {
    const notes = join(work, 'private', 'notes.txt');
    mkdirSync(join(work, 'private'), { mode: 0o700 });
    writeFileSync(notes, "root's notes", { mode: 0o600 });
    const shared = join(work, 'tmp');
    mkdirSync(shared);
    chmodSync(shared, 0o1777);
    chmodSync(work, 0o711);
    const planted = join(shared, 'out.png');
    execFileSync('setpriv', ['--reuid=64999', '--regid=64999', '--clear-groups', 'ln', '-s', notes, planted]);
    const save = await call({ path: input, instruction: 'x', output_path: planted });
    assert.equal(save.isError, true);
    assert.equal(textOf(save), `save ${planted}: Permission denied (os error 13)`);
    assert.equal(readFileSync(notes, 'utf8'), "root's notes");
    assert.equal(lstatSync(planted).isSymbolicLink(), true);
  },
);
