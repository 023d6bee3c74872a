import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { pageWith } from '../testSupport';
import { connectClaude, copyConfig, disconnectClaude, mcpShape, refreshMcpInfo } from './mcp';
import { mcpInfo as info, snippet } from './mcpTestSupport';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
});
afterEach(() => {
  vi.restoreAllMocks();
});

it.each([
  [null, 'missing'],
  [info({ exe: null, snippet: null }), 'missing'],
  [info({ exe: '' }), 'missing'],
  [info(), 'connect'],
  [info({ claudeInstalled: false }), 'connect'],
  [info({ claudeConfigured: true, claudeInstalled: false }), 'connected'],
])('%o shows as %s', (answer, shape) => {
  expect(mcpShape(answer)).toBe(shape);
});

it('forgets the information when the program refuses it', async () => {
  const page = pageWith({ mcpInfo: info() });
  host.reject('mcp_info', 'gone');
  await refreshMcpInfo(page);
  expect(page.mcpInfo).toBeNull();
  host.answer('mcp_info', () => info({ claudeConfigured: true }));
  await refreshMcpInfo(page);
  expect(page.mcpInfo).toEqual(info({ claudeConfigured: true }));
});

// Answers mcp_info only when the test says so, and writes down the message at that moment.
function heldInfo(page: ReturnType<typeof pageWith>) {
  const seen: string[] = [];
  let release!: () => void;
  host.answer('mcp_info', () => new Promise((resolve) => {
    seen.push(page.mcpMessage);
    release = () => resolve(info({ claudeConfigured: true }));
  }));
  return { seen, release: () => release() };
}

it('says "Added." only once the refreshed information has arrived', async () => {
  const page = pageWith({ mcpInfo: info(), mcpMessage: 'Copied.' });
  host.answer('mcp_add_claude', () => null);
  const held = heldInfo(page);
  const connecting = connectClaude(page);
  await vi.waitFor(() => expect(held.seen).toEqual(['']));
  expect(page.mcpInfo!.claudeConfigured).toBe(false);
  held.release();
  await connecting;
  expect(page.mcpInfo!.claudeConfigured).toBe(true);
  expect(page.mcpMessage).toBe('Added. Restart Claude Desktop and the tools appear automatically.');
});

it.each([
  ['mcp_add_claude', connectClaude],
  ['mcp_remove_claude', disconnectClaude],
])('shows the refusal of %s word for word and asks for nothing more', async (command, action) => {
  const text = 'claude_desktop_config.json is not a JSON object; not touching it';
  host.reject(command, text);
  const page = pageWith({ mcpInfo: info(), mcpMessage: 'Copied.' });
  await action(page);
  expect(page.mcpMessage).toBe(text);
  expect(host.invokes.map(({ cmd }) => cmd)).toEqual([command]);
});

it('disconnects without a message once the refreshed information has arrived', async () => {
  const page = pageWith({ mcpInfo: info({ claudeConfigured: true }), mcpMessage: 'Copied.' });
  host.answer('mcp_remove_claude', () => null);
  host.answer('mcp_info', () => info());
  await disconnectClaude(page);
  expect(host.invokes.map(({ cmd }) => cmd)).toEqual(['mcp_remove_claude', 'mcp_info']);
  expect(page.mcpInfo).toEqual(info());
  expect(page.mcpMessage).toBe('');
});

it.each([
  [() => Promise.resolve(), 'Copied.'],
  [() => Promise.reject(new DOMException('denied', 'NotAllowedError')), 'Copy failed. Select the snippet text and copy it manually.'],
])('copies the snippet through the clipboard (%#)', async (write, message) => {
  const writeText = vi.spyOn(navigator.clipboard, 'writeText').mockImplementation(write);
  const page = pageWith({ mcpInfo: info(), mcpMessage: 'earlier' });
  await copyConfig(page);
  expect(writeText).toHaveBeenCalledWith(snippet);
  expect(page.mcpMessage).toBe(message);
});

it('copies nothing without a snippet', async () => {
  const writeText = vi.spyOn(navigator.clipboard, 'writeText');
  const page = pageWith({ mcpInfo: info({ snippet: '' }), mcpMessage: 'earlier' });
  await copyConfig(page);
  expect(writeText).not.toHaveBeenCalled();
  expect(page.mcpMessage).toBe('earlier');
});
