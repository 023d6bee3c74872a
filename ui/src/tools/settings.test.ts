import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { pageWith } from '../testSupport';
import {
  applyCropPreset, buildOps, buildOutput, chooseOutputFolder, chooseWatermarkPicture, loadToolsSettings,
  resetToolsSettings, saveToolsSettings, sourceViewOps, toolsOpOrder, toolsSettingsKey, type ToolsSettings,
} from './settings';

let host: StubHost;
beforeEach(() => {
  localStorage.clear();
  host = installStubHost();
});

const stored = (value: unknown) => localStorage.setItem(toolsSettingsKey, typeof value === 'string' ? value : JSON.stringify(value));
const fresh = () => {
  localStorage.clear();
  return loadToolsSettings();
};

it.each([
  ['nothing', null],
  ['an empty text', ''],
  ['broken JSON', '{"on":'],
  ['a list', '[1,2]'],
  ['a number', '7'],
  ['null', 'null'],
])('reads %s as the defaults', (_, text) => {
  if (text !== null) stored(text);
  expect(loadToolsSettings()).toEqual(fresh());
});

it('merges section by section and keeps keys the defaults lack', () => {
  stored({ trim: { extra: 1 }, crop: 'square', on: { trim: true }, output: { format: 'jpeg', vector: { mode: 'color' } }, stray: {} });
  const settings = loadToolsSettings() as ToolsSettings & Record<string, unknown>;
  expect(settings.trim).toEqual({ tolerance: 12, extra: 1 });
  expect(settings.crop).toEqual(fresh().crop);
  expect(settings.on).toEqual({ ...fresh().on, trim: true });
  expect(settings.output.format).toBe('jpeg');
  expect(settings.output.vector).toEqual({ mode: 'color', detail: 'medium', smooth: true, limitColors: false, maxColors: 16 });
  expect(settings.stray).toBeUndefined();
});

// Stored texts are parsed, so such keys arrive as plain own keys of the stored sections.
it.each([
  ['__proto__', '{"on":{"__proto__":{"trim":true,"polluted":1}},"trim":{"__proto__":null},"output":{"vector":{"__proto__":{"mode":"bw"}}}}'],
  ['constructor', '{"on":{"constructor":{"prototype":{"polluted":1}},"hasOwnProperty":1},"crop":{"toString":5}}'],
])('a stored %s key changes no prototype and no inherited member', (_, text) => {
  stored(text);
  const settings = loadToolsSettings();
  const sections = [settings.on, settings.trim, settings.crop, settings.output.vector];
  expect(sections.map((section) => Object.getPrototypeOf(section))).toEqual(sections.map(() => Object.prototype));
  expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  expect([settings.on.trim, settings.output.vector.mode]).toEqual([false, 'poster']);
  expect(Object.keys(settings.on)).toEqual(toolsOpOrder);
  expect(String(settings.crop)).toBe('[object Object]');
});

it.each([null, 3, 'x', [1]])('keeps the default vector options for a stored vector of %j', (vector) => {
  stored({ output: { suffix: '-x', vector } });
  const { output } = loadToolsSettings();
  expect([output.suffix, output.vector]).toEqual(['-x', fresh().output.vector]);
});

it('stores the record as compact JSON in its own key order', () => {
  saveToolsSettings(JSON.stringify(fresh()));
  const text = localStorage.getItem(toolsSettingsKey)!;
  expect(Object.keys(JSON.parse(text))).toEqual(['on', 'trim', 'crop', 'resize', 'upscale', 'shadow', 'background',
    'watermark', 'adjust', 'rotate', 'output']);
  expect(text).toBe(JSON.stringify(fresh()));
});

it('resets every section to a fresh copy of the defaults', () => {
  const page = pageWith();
  page.toolsSettings.on.resize = true;
  page.toolsSettings.output.format = 'webp';
  page.toolsSettings.output.destMode = 'folder';
  resetToolsSettings(page);
  expect(page.toolsSettings).toEqual(fresh());
  page.toolsSettings.trim.tolerance = 3;
  expect(fresh().trim.tolerance).toBe(12);
});

it('with only straighten on sends straighten alone, and with all off an empty list', () => {
  const settings = fresh();
  expect(JSON.stringify(buildOps(settings))).toBe('[{"kind":"straighten"}]');
  for (const kind of toolsOpOrder) settings.on[kind] = false;
  expect(buildOps(settings)).toEqual([]);
});

it('sends every operation in card order with its keys in the reader order', () => {
  const settings = fresh();
  for (const kind of toolsOpOrder) settings.on[kind] = true;
  settings.resize.width = null;
  settings.resize.mode = 'longEdge';
  expect(JSON.stringify(buildOps(settings))).toBe(JSON.stringify([
    { kind: 'straighten' },
    { kind: 'trim', tolerance: 12 },
    { kind: 'crop', ratioW: 1, ratioH: 1, anchor: 'center' },
    { kind: 'resize', mode: 'longEdge', width: null, height: 1200, longEdge: 1600, percent: 50, allowEnlarge: false, background: null },
    { kind: 'upscale', scale: 2, model: 'fast' },
    { kind: 'shadow', offsetX: 8, offsetY: 8, blur: 12, opacity: 0.5, color: '#000000', margin: 16, background: null },
    { kind: 'background', flatten: '#ffffff', padding: 0, paddingColor: '#ffffff', border: 0, borderColor: '#000000' },
    { kind: 'watermark', image: null, text: '', position: 'bottomRight', scale: 20, opacity: 0.5, margin: 24, size: 48, color: '#ffffff', tile: false },
    { kind: 'adjust', brightness: 0, contrast: 0, saturation: 0, sharpen: 0, grayscale: false, autoLevels: false },
    { kind: 'rotate', degrees: 0, flipH: false, flipV: false },
  ]));
});

const only = (settings: ToolsSettings, kind: (typeof toolsOpOrder)[number]) => {
  for (const each of toolsOpOrder) settings.on[each] = each === kind;
  return buildOps(settings)[0];
};

it.each([
  [0, 0],
  [7, 0.07],
  [100, 1],
])('sends an opacity of %d%% as %d', (percent, fraction) => {
  const settings = fresh();
  settings.shadow.opacity = percent;
  settings.watermark.opacity = percent;
  expect([only(settings, 'shadow').opacity, only(settings, 'watermark').opacity]).toEqual([fraction, fraction]);
});

it('sends the colours that transparency switches off as null and the others as held', () => {
  const settings = fresh();
  Object.assign(settings.resize, { transparent: false, background: '#102030' });
  Object.assign(settings.shadow, { transparent: false, background: '#405060' });
  Object.assign(settings.background, { flatten: false, paddingTransparent: true });
  expect(only(settings, 'resize').background).toBe('#102030');
  expect(only(settings, 'shadow').background).toBe('#405060');
  expect(only(settings, 'background')).toMatchObject({ flatten: null, paddingColor: null });
});

it('sends the watermark of the chosen type only', () => {
  const settings = fresh();
  Object.assign(settings.watermark, { kind: 'image', image: '', text: 'shop' });
  expect(only(settings, 'watermark')).toMatchObject({ image: '', text: null });
  Object.assign(settings.watermark, { kind: 'text', image: '/p/logo.png' });
  expect(only(settings, 'watermark')).toMatchObject({ image: null, text: 'shop' });
});

it('builds the output record with the folder and the colour limit only when they apply', () => {
  const settings = fresh();
  expect(JSON.stringify(buildOutput(settings))).toBe(
    '{"format":"png","quality":90,"lossless":false,"suffix":"-edited","dest":null,' +
      '"vector":{"mode":"poster","detail":"medium","smooth":true,"maxColors":null}}',
  );
  settings.output.destMode = 'folder';
  expect(buildOutput(settings).dest).toBeNull();
  settings.output.dest = '/out';
  expect(buildOutput(settings).dest).toBe('/out');
  settings.output.destMode = 'same';
  expect(buildOutput(settings).dest).toBeNull();
  settings.output.vector.limitColors = true;
  expect((buildOutput(settings).vector as { maxColors: number }).maxColors).toBe(16);
});

it('keeps the parts for a custom crop and takes them from any other shape', () => {
  const settings = fresh();
  for (const [preset, parts] of [['16:9', [16, 9]], ['custom', [16, 9]], ['4:5', [4, 5]]] as const) {
    settings.crop.preset = preset;
    applyCropPreset(settings);
    expect([settings.crop.ratioW, settings.crop.ratioH]).toEqual(parts);
  }
});

it('takes a chosen folder and picture and ignores a cancelled dialog', async () => {
  const settings = fresh();
  host.answer('plugin:dialog|open', () => null);
  await chooseOutputFolder(settings);
  await chooseWatermarkPicture(settings);
  expect(settings).toEqual(fresh());
  host.answer('plugin:dialog|open', ({ options }) => ((options as { directory?: boolean }).directory ? '/out' : '/p/logo.png'));
  await chooseOutputFolder(settings);
  await chooseWatermarkPicture(settings);
  expect([settings.output.destMode, settings.output.dest, settings.watermark.kind, settings.watermark.image]).toEqual([
    'folder', '/out', 'image', '/p/logo.png',
  ]);
  expect(host.invokesOf('plugin:dialog|open').map((args) => args.options)).toEqual([
    { directory: true },
    { filters: [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'webp'] }] },
    { directory: true },
    { filters: [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'webp'] }] },
  ]);
});

it('shows the source picture upright and at most 1600 px long whatever the settings', () => {
  expect(JSON.stringify(sourceViewOps)).toBe(
    '[{"kind":"straighten"},{"kind":"resize","mode":"longEdge","longEdge":1600}]',
  );
});
