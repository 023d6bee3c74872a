import { fireEvent } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { answerStart, renderPage, settle } from '../testSupport';
import { toolsSettingsKey } from './settings';

let host: StubHost;
beforeEach(() => {
  localStorage.clear();
  host = installStubHost();
  answerStart(host);
  host.answer('preview_tools', () => 3);
  host.answer('run_tools', () => 4);
});

async function toolsTab() {
  const rendered = await renderPage(host);
  await fireEvent.click(rendered.getByText('Tools', { selector: '.tabs button' }));
  const { container } = rendered;
  const card = (kind: string) => container.querySelector(`.op-card[data-kind=${kind}]`)!;
  const captions = (scope: Element) =>
    [...scope.querySelectorAll('.opt')].map((opt) => (opt.querySelector('span')?.textContent ?? opt.textContent)!.trim());
  return {
    container,
    card,
    unfold: async (kind: string) => {
      await fireEvent.click(card(kind).querySelector('.chev')!);
      return card(kind);
    },
    captions,
    choose: async (scope: Element, caption: string, value: string) => {
      const opt = [...scope.querySelectorAll('.opt')].find((o) => o.querySelector('span')?.textContent?.startsWith(caption))!;
      const select = opt.querySelector('select')!;
      select.value = value;
      // The binding reads the `:checked` option, which the test document does not match
      // on options; the real page's engine does.
      const own = select.querySelector.bind(select);
      select.querySelector = ((query: string) =>
        query === ':checked' ? select.options[select.selectedIndex] : own(query)) as typeof select.querySelector;
      await fireEvent.change(select);
    },
    tick: async (scope: Element, caption: string) => {
      const opt = [...scope.querySelectorAll('.opt.check')].find((o) => o.textContent!.trim() === caption)!;
      await fireEvent.click(opt.querySelector('input')!);
    },
  };
}

it('starts with only straighten on, every card folded and straighten without options', async () => {
  const { container, card } = await toolsTab();
  expect(container.querySelector('.tsec-head .plabel')!.textContent).toBe('Drop images here or add them');
  expect(container.querySelectorAll('.tsec')[1].querySelector('.tsec-head .plabel')!.textContent).toBe('1 on');
  expect(container.querySelectorAll('.op-card.on')).toHaveLength(1);
  expect(container.querySelectorAll('.op-body')).toHaveLength(1); // the Output section's
  expect(card('straighten').querySelector('.chev')).toBeNull();
  await fireEvent.click(card('trim').querySelector('input')!);
  expect(container.querySelectorAll('.tsec')[1].querySelector('.plabel')!.textContent).toBe('2 on');
  expect(card('trim').querySelector('.op-body')).toBeNull();
  expect(card('trim').querySelector('.chev')!.getAttribute('title')).toBe('Show options');
});

it('shows the crop parts for a custom shape only, keeping the last parts', async () => {
  const t = await toolsTab();
  const crop = await t.unfold('crop');
  expect(t.captions(crop)).toEqual(['Shape', 'Keep']);
  await t.choose(crop, 'Shape', '16:9');
  await t.choose(crop, 'Shape', 'custom');
  expect(t.captions(crop)).toEqual(['Shape', 'Width part', 'Height part', 'Keep']);
  expect([...crop.querySelectorAll('input[type=number]')].map((box) => (box as HTMLInputElement).value)).toEqual(['16', '9']);
});

it.each([
  ['fit', ['Mode', 'Width', 'Height', 'Allow enlarging']],
  ['longEdge', ['Mode', 'Long edge (px)', 'Allow enlarging']],
  ['percent', ['Mode', 'Percent', 'Allow enlarging']],
  ['pad', ['Mode', 'Width', 'Height', 'Transparent bars (PNG and WebP)', 'Allow enlarging']],
])('shows the resize options of mode %s', async (mode, captions) => {
  const t = await toolsTab();
  const resize = await t.unfold('resize');
  await t.choose(resize, 'Mode', mode);
  expect(t.captions(resize)).toEqual(captions);
  if (mode !== 'pad') return;
  await t.tick(resize, 'Transparent bars (PNG and WebP)');
  expect(t.captions(resize)).toContain('Bar colour');
});

it('shows the watermark options of its type and disables the padding colour of transparent padding', async () => {
  const t = await toolsTab();
  const watermark = await t.unfold('watermark');
  expect(t.captions(watermark).slice(0, 4)).toEqual(['Type', 'Text', 'Size (px)', 'Colour']);
  await t.choose(watermark, 'Type', 'image');
  expect(watermark.querySelector('.fname')!.textContent).toBe('No picture chosen');
  expect(t.captions(watermark)[1]).toBe('Width, percent of the short edge (20%)');
  const background = await t.unfold('background');
  const paddingColour = () => background.querySelectorAll('input[type=color]')[1] as HTMLInputElement;
  expect(paddingColour().disabled).toBe(false);
  await t.tick(background, 'Transparent padding');
  expect(paddingColour().disabled).toBe(true);
});

it('shows the output options of each format', async () => {
  const t = await toolsTab();
  const output = t.container.querySelectorAll('.tsec')[2];
  const shown = () => t.captions(output).filter((caption) => !['Format', 'Name ending', 'Save to'].includes(caption));
  expect(shown()).toEqual([]);
  await t.choose(output, 'Format', 'jpeg');
  expect(shown()).toEqual(['Quality (90)']);
  await t.choose(output, 'Format', 'webp');
  expect(shown()).toEqual(['Quality (90)', 'Lossless']);
  await t.tick(output, 'Lossless');
  expect(shown()).toEqual(['Lossless']);
  await t.choose(output, 'Format', 'svg');
  expect(shown()).toEqual(['Mode', 'Detail', 'Smooth curves', 'Limit colours']);
  await t.tick(output, 'Limit colours');
  expect(shown()).toContain('Colours');
  await t.choose(output, 'Save to', 'folder');
  expect(output.querySelector('.fname')!.textContent).toBe('No folder chosen');
  expect(JSON.parse(localStorage.getItem(toolsSettingsKey)!).output).toMatchObject({ format: 'svg', destMode: 'folder' });
});

it('sends an emptied number box as null and keeps numeric selects as numbers', async () => {
  const t = await toolsTab();
  await fireEvent.click(t.card('resize').querySelector('input')!);
  await fireEvent.click(t.card('rotate').querySelector('input')!);
  const resize = await t.unfold('resize');
  const width = resize.querySelector('input[type=number]') as HTMLInputElement;
  width.value = '';
  await fireEvent.input(width);
  await t.choose(await t.unfold('rotate'), 'Turn', '90');
  const stored = JSON.parse(localStorage.getItem(toolsSettingsKey)!);
  expect([stored.resize.width, stored.rotate.degrees]).toEqual([null, 90]);
});

it('disables only the enable boxes during a run and keeps the fold state across tabs', async () => {
  const t = await toolsTab();
  const resize = await t.unfold('resize');
  const { container } = t;
  // A run needs a file; the drop path is the shell's, so the test adds through the dialog.
  host.answer('plugin:dialog|open', () => ['/p/a.png']);
  await fireEvent.click([...container.querySelectorAll('button')].find((b) => b.textContent!.trim() === 'Add images…')!);
  await settle();
  const run = [...container.querySelectorAll('footer button')].find((b) => b.textContent === 'Run on 1 image')!;
  await fireEvent.click(run);
  await tick();
  expect([...container.querySelectorAll('.op-toggle input')].every((box) => (box as HTMLInputElement).disabled)).toBe(true);
  expect([...resize.querySelectorAll('.op-body select, .op-body input')].some((control) => (control as HTMLInputElement).disabled)).toBe(false);
  expect([...container.querySelectorAll('footer button')].map((b) => b.textContent!.trim())).toEqual(['Preview', 'Cancel']);
  await fireEvent.click(container.querySelector('.tabs button')!);
  await fireEvent.click([...container.querySelectorAll('.tabs button')][2]);
  expect(t.card('resize').querySelector('.op-body')).not.toBeNull();
});

it('shows the upscaler block until the set is installed', async () => {
  const t = await toolsTab();
  const upscale = await t.unfold('upscale');
  expect(upscale.querySelector('.tmodels button')!.textContent!.trim()).toBe('Download upscaler models (74 MB)');
  host.answer('download_tools_models', () => new Promise(() => {}));
  await fireEvent.click(upscale.querySelector('.tmodels button')!);
  expect(upscale.querySelector('.tmodels .plabel')!.textContent).toBe('0 / … MB');
});

it('counts only the ten operations of a stored record, and follows the enable boxes', async () => {
  localStorage.setItem(toolsSettingsKey, '{"on":{"trim":true,"extra":true,"__proto__":{"crop":true}}}');
  const { container, card } = await toolsTab();
  const count = () => container.querySelectorAll('.tsec')[1].querySelector('.tsec-head .plabel')!.textContent;
  expect(count()).toBe('2 on');
  await fireEvent.click(card('crop').querySelector('input')!);
  expect(count()).toBe('3 on');
});

it('names each remove button for its file', async () => {
  const { container } = await toolsTab();
  host.fire('cedar://drag-drop', { paths: ['/p/a.png', '/p/b c.png'], position: { x: 1, y: 1 } });
  await tick();
  const removes = [...container.querySelectorAll('.files button.tiny')];
  expect(removes.map((button) => [button.textContent, button.getAttribute('aria-label')])).toEqual([
    ['✕', 'Remove a.png'], ['✕', 'Remove b c.png'],
  ]);
});

it('shows a cancelled run as a progress bar at the share of files done', async () => {
  const { container } = await toolsTab();
  host.fire('cedar://drag-drop', { paths: ['/p/a.png', '/p/b.png'], position: { x: 1, y: 1 } });
  await tick();
  await fireEvent.click([...container.querySelectorAll('footer button')].find((b) => b.textContent!.trim() === 'Run on 2 images')!);
  host.fire('edit:tools-done', { cancelled: true, done: 1, failed: 0, id: 4, total: 2, outDir: null });
  await tick();
  const bar = container.querySelector('.tools-prog .track')!;
  expect([bar.getAttribute('role'), bar.getAttribute('aria-valuenow'), (bar.firstElementChild as HTMLElement).style.width])
    .toEqual(['progressbar', '50', '50%']);
});
