import { fireEvent } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, expect, it, vi } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { answerStart, pageWith, renderPage, settle } from '../testSupport';
import { mcpInfo as info, snippet } from './mcpTestSupport';
import { replayWizard } from './settings';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  answerStart(host);
  host.answer('mcp_info', () => info());
  host.answer('settings_opened', () => null);
});

const dialog = () => document.querySelector('.modal');
// Texts as shown: runs of white space read as one space.
const shown = (e: Element) => e.textContent!.replace(/\s+/g, ' ').trim();
const texts = (selector: string) => [...dialog()!.querySelectorAll(selector)].map(shown);
// The elements of the section under the heading `heading`, and every element inside them.
function section(heading: string): Element[] {
  const children = [...dialog()!.children];
  const start = children.findIndex((e) => e.tagName === 'H4' && e.textContent === heading) + 1;
  const end = children.findIndex((e, i) => i >= start && e.tagName === 'H4');
  return children.slice(start, end).flatMap((e) => [e, ...e.querySelectorAll('*')]);
}
const button = (caption: string) =>
  [...dialog()!.querySelectorAll('button')].find((b) => b.textContent!.trim() === caption) as HTMLButtonElement;
const opened = () => [host.invokesOf('mcp_info').length, host.invokesOf('settings_opened').length];

async function openPage() {
  const rendered = await renderPage(host);
  const gear = rendered.getByTitle('Settings');
  const open = async () => {
    // A click focuses the button in the engine, not here.
    gear.focus();
    await fireEvent.click(gear);
    await settle();
  };
  await open();
  return { ...rendered, open };
}

it('asks for the MCP state and reports the opening once per opening, after drawing the dialog', async () => {
  const drawn: boolean[] = [];
  host.answer('mcp_info', () => (drawn.push(dialog() !== null), info()));
  const { open } = await openPage();
  expect(opened()).toEqual([1, 1]);
  expect(drawn).toEqual([true]);
  await open();
  expect(opened()).toEqual([1, 1]);
  await fireEvent.click(button('Close'));
  expect(dialog()).toBeNull();
  expect(opened()).toEqual([1, 1]);
  await open();
  expect(opened()).toEqual([2, 2]);
  expect(texts('h3, h4')).toEqual(['Settings', 'AI agents (MCP)', 'Tools', 'Privacy']);
});

const missing = 'The MCP server (quillbridge) was not found next to the app.';

it.each([
  ['refused', null, { hints: [missing], buttons: [], labels: [] }],
  ['without a server', info({ exe: null, snippet: null }), { hints: [missing], buttons: [], labels: [] }],
  ['without Claude Desktop', info({ claudeInstalled: false }), { hints: ['Claude Desktop not found; use the config below'],
    buttons: [['Connect to Claude Desktop', true], ['Copy config', false]], labels: [] }],
  ['with Claude Desktop', info(),
    { hints: [], buttons: [['Connect to Claude Desktop', false], ['Copy config', false]], labels: [] }],
  ['when registered', info({ claudeConfigured: true, claudeInstalled: false }),
    { hints: [], buttons: [['Disconnect', false], ['Copy config', false]], labels: ['Connected to Claude Desktop'] }],
])('shows the MCP block %s', async (_, answer, block) => {
  if (answer) host.answer('mcp_info', () => answer);
  else host.reject('mcp_info', 'no program folder');
  await openPage();
  // After the section's introduction.
  const inBlock = (selector: string) => section('AI agents (MCP)').slice(1).filter((e) => e.matches(selector));
  expect(inBlock('.hint').map(shown)).toEqual(block.hints);
  expect(inBlock('button').map((b) => [shown(b), (b as HTMLButtonElement).disabled])).toEqual(block.buttons);
  expect(inBlock('.plabel').map(shown)).toEqual(block.labels);
  const details = dialog()!.querySelector('details.mcp-details') as HTMLDetailsElement | null;
  expect(details?.open ?? null).toBe(answer?.exe ? false : null);
  if (details) {
    expect(details.querySelector('summary')!.textContent).toBe('Using Claude Code or another MCP client? Get the config');
    expect(details.querySelector('pre.mcp-snippet')!.textContent).toBe(snippet);
  }
});

it('connects, keeps the disclosure open and shows the message with the connected row', async () => {
  host.answer('mcp_add_claude', () => {
    host.answer('mcp_info', () => info({ claudeConfigured: true }));
    return null;
  });
  host.answer('mcp_remove_claude', () => {
    host.answer('mcp_info', () => info());
    return null;
  });
  await openPage();
  const details = dialog()!.querySelector('details')!;
  details.open = true;
  await fireEvent.click(button('Connect to Claude Desktop'));
  await vi.waitFor(() => expect(texts('.mcp-message')).toEqual(['Added. Restart Claude Desktop and the tools appear automatically.']));
  expect(texts('.action-row .plabel')).toEqual(['Connected to Claude Desktop']);
  expect(dialog()!.querySelector('details')).toBe(details);
  expect(details.open).toBe(true);
  await fireEvent.click(button('Disconnect'));
  await vi.waitFor(() => expect(button('Connect to Claude Desktop')).toBeTruthy());
  expect(texts('.mcp-message')).toEqual([]);
});

it('sends each switch change with the other switch and the engine choices as read', async () => {
  answerStart(host, { settings: { gpu: 'off', tier: 'int8', analytics: null, checkUpdates: false } });
  await openPage();
  const [updates, statistics] = dialog()!.querySelectorAll<HTMLInputElement>('.option input');
  expect(texts('.option')).toEqual(['Automatically check for updates', 'Share anonymous usage statistics']);
  expect([updates.checked, statistics.checked]).toEqual([false, true]);
  await fireEvent.click(statistics);
  await fireEvent.click(updates);
  await settle();
  expect(host.invokesOf('set_settings').map((args) => JSON.stringify(args.new))).toEqual([
    '{"gpu":"off","tier":"int8","analytics":false,"checkUpdates":false}',
    '{"gpu":"off","tier":"int8","analytics":false,"checkUpdates":true}',
  ]);
  expect(host.invokesOf('check_updates')).toHaveLength(0);
});

it('sends nulls for engine choices that could never be read', async () => {
  host.reject('get_settings', 'cannot resolve the app config directory');
  await openPage();
  await fireEvent.click(dialog()!.querySelectorAll('.option input')[1]);
  await vi.waitFor(() => expect(host.invokesOf('set_settings')).toHaveLength(1));
  expect(JSON.stringify(host.invokesOf('set_settings')[0].new)).toBe(
    '{"gpu":null,"tier":null,"analytics":false,"checkUpdates":true}');
});

it('keeps a failed save on screen after later saves and across openings', async () => {
  host.reject('set_settings', 'Permission denied <b>x</b>');
  const { open } = await openPage();
  const statistics = () => dialog()!.querySelectorAll<HTMLInputElement>('.option input')[1];
  await fireEvent.click(statistics());
  await vi.waitFor(() => expect(texts('.err')).toEqual(['Permission denied <b>x</b>']));
  expect(statistics().checked).toBe(false);
  host.answer('set_settings', () => null);
  await fireEvent.click(statistics());
  await settle();
  await fireEvent.click(button('Close'));
  await open();
  expect(texts('.err')).toEqual(['Permission denied <b>x</b>']);
  expect(dialog()!.querySelector('.err b')).toBeNull();
});

it('closes on a click on the dimmed area only', async () => {
  await openPage();
  for (const inside of ['.modal', 'h3', '.hint', 'h4', 'summary', 'pre', '.modal-actions']) {
    await fireEvent.click(dialog()!.querySelector(inside) ?? dialog()!);
  }
  expect(dialog()).not.toBeNull();
  await fireEvent.click(document.querySelector('.modal-backdrop')!);
  expect(dialog()).toBeNull();
});

it('stays open when the second click of the double-click that opened it lands on the dimmed area', async () => {
  await openPage();
  await fireEvent.click(document.querySelector('.modal-backdrop')!, { detail: 2 });
  expect(dialog()).not.toBeNull();
});

it('makes way for the setup wizard', async () => {
  await openPage();
  await fireEvent.click(button('Replay the setup wizard'));
  expect(dialog()).toBeNull();
  const page = pageWith({ settingsOpen: true });
  replayWizard(page);
  expect([page.settingsOpen, page.wizardOpen]).toEqual([false, true]);
});

it('holds the keyboard while open, closes on Escape and hands the keyboard to the replayed wizard', async () => {
  const { open, getByTitle } = await openPage();
  expect(document.activeElement).toBe(dialog());
  expect(document.querySelector('.app')!.hasAttribute('inert')).toBe(true);
  await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
  expect(dialog()).toBeNull();
  expect(document.activeElement).toBe(getByTitle('Settings'));
  expect(document.querySelector('[inert]')).toBeNull();

  await open();
  button('Replay the setup wizard').focus();
  await fireEvent.click(button('Replay the setup wizard'));
  await settle();
  const wizard = document.querySelector('.wizard')!;
  expect(wizard.contains(document.activeElement)).toBe(true);
  // The wizard has no Escape.
  await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
  expect(document.querySelector('.wizard')).not.toBeNull();
  expect(document.querySelector('.app')!.hasAttribute('inert')).toBe(true);
  await fireEvent.click([...wizard.querySelectorAll('button')].find((b) => b.textContent === 'Skip setup')!);
  await settle();
  expect(document.activeElement).toBe(getByTitle('Settings'));
  expect(document.querySelector('[inert]')).toBeNull();
});

it('offers the upscaler download and follows it in the Tools line', async () => {
  host.answer('tools_model_status', () => new Promise(() => {}));
  host.answer('download_tools_models', () => new Promise(() => {}));
  await openPage();
  expect(texts('.tools-line')).toEqual(['Upscaler models: not installed. Download (74 MB)']);
  await fireEvent.click(button('Download (74 MB)'));
  expect(host.invokesOf('download_tools_models')).toHaveLength(1);
  expect(texts('.tools-line')).toEqual(['Upscaler models: not installed. Downloading, 0%']);
  host.fire('model:tools-progress', { received: 36_800_529, total: 73_601_058 });
  await tick();
  expect(texts('.tools-line')).toEqual(['Upscaler models: not installed. Downloading, 50%']);
});
