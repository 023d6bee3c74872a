// Starts the program named by QUILLORY in its window and writes the MCP server program it
// offers for Claude Desktop, as the Settings dialog's snippet shows it, to the file named
// by the first argument (standard output also carries the session's services' chatter).

import fs from 'node:fs';
import { invoke, onboardedHome, startProgram, waitFor, windowsOf } from '../window/harness.mjs';

const program = await startProgram(onboardedHome());
try {
  await waitFor(async () => windowsOf(program.pid).length > 0, 'the window');
  const info = await invoke(program.driver, 'mcp_info');
  fs.writeFileSync(process.argv[2], String(info.exe));
} finally {
  await program.stop();
}
