// The Tools tab's settings record: its defaults, how it is kept in local storage from one
// start of the page to the next, and the request payloads made from it.
import { open } from '../host/dialog';
import type { PageState } from '../state';

export const toolsOpOrder = [
  'straighten', 'trim', 'crop', 'resize', 'upscale', 'shadow', 'background', 'watermark', 'adjust', 'rotate',
] as const;
export type OpKind = (typeof toolsOpOrder)[number];

export interface CropPreset {
  id: string;
  label: string;
  w: number;
  h: number;
}

export const cropPresets: CropPreset[] = [
  { id: '1:1', label: 'Square 1:1', w: 1, h: 1 },
  { id: '4:5', label: 'Portrait 4:5', w: 4, h: 5 },
  { id: '3:2', label: 'Photo 3:2', w: 3, h: 2 },
  { id: '4:3', label: 'Classic 4:3', w: 4, h: 3 },
  { id: '16:9', label: 'Wide 16:9', w: 16, h: 9 },
  { id: '9:16', label: 'Tall 9:16', w: 9, h: 16 },
  { id: 'custom', label: 'Custom', w: 1, h: 1 },
];

// The reading order of a three-by-three grid.
export const watermarkPositions: [string, string][] = [
  ['topLeft', 'Top left'], ['top', 'Top'], ['topRight', 'Top right'],
  ['left', 'Left'], ['center', 'Centre'], ['right', 'Right'],
  ['bottomLeft', 'Bottom left'], ['bottom', 'Bottom'], ['bottomRight', 'Bottom right'],
];

// A number box that the user empties holds null; it is sent as held.
type Num = number | null;

function defaults() {
  return {
    on: {
      straighten: true, trim: false, crop: false, resize: false, upscale: false,
      shadow: false, background: false, watermark: false, adjust: false, rotate: false,
    } as Record<OpKind, boolean>,
    trim: { tolerance: 12 as Num },
    crop: { preset: '1:1', ratioW: 1 as Num, ratioH: 1 as Num, anchor: 'center' },
    resize: {
      mode: 'fit', width: 1200 as Num, height: 1200 as Num, longEdge: 1600 as Num, percent: 50 as Num,
      allowEnlarge: false, transparent: true, background: '#ffffff',
    },
    upscale: { scale: 2, model: 'fast' },
    shadow: {
      offsetX: 8 as Num, offsetY: 8 as Num, blur: 12 as Num, opacity: 50, color: '#000000', margin: 16 as Num,
      transparent: true, background: '#ffffff',
    },
    background: {
      flatten: true, flattenColor: '#ffffff', padding: 0 as Num, paddingTransparent: false,
      paddingColor: '#ffffff', border: 0 as Num, borderColor: '#000000',
    },
    watermark: {
      kind: 'text', image: '', text: '', position: 'bottomRight', scale: 20, opacity: 50,
      margin: 24 as Num, size: 48 as Num, color: '#ffffff', tile: false,
    },
    adjust: { brightness: 0, contrast: 0, saturation: 0, sharpen: 0, grayscale: false, autoLevels: false },
    rotate: { degrees: 0, flipH: false, flipV: false },
    output: {
      format: 'png', quality: 90, lossless: false, suffix: '-edited', destMode: 'same', dest: '',
      vector: { mode: 'poster', detail: 'medium', smooth: true, limitColors: false, maxColors: 16 as Num },
    },
  };
}

export type ToolsSettings = ReturnType<typeof defaults>;

export const toolsSettingsKey = 'tools-settings-v1';

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readStored(): unknown {
  try {
    const text = localStorage.getItem(toolsSettingsKey);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

// Writes the stored keys over the section. A key that every object inherits (such as
// `__proto__` or `constructor`) is left out: written, it would replace the section's
// prototype or hide what the page and its reactivity rely on.
function mergeStored(section: Record<string, unknown>, stored: Record<string, unknown>): void {
  for (const [key, value] of Object.entries(stored)) {
    if (!(key in Object.prototype)) section[key] = value;
  }
}

// Section by section: stored keys win, missing ones keep their defaults, extra ones stay;
// the vector options are merged one level deeper the same way.
export function loadToolsSettings(): ToolsSettings {
  const settings = defaults();
  const stored = readStored();
  if (!isObject(stored)) return settings;
  const sections = settings as unknown as Record<string, Record<string, unknown>>;
  const vector = sections.output.vector as Record<string, unknown>;
  for (const name of Object.keys(sections)) {
    if (isObject(stored[name])) mergeStored(sections[name], stored[name]);
  }
  const storedVector = isObject(stored.output) ? stored.output.vector : undefined;
  if (isObject(storedVector)) mergeStored(vector, storedVector);
  sections.output.vector = vector;
  return settings;
}

// Stores the record's compact JSON; a failed write is ignored, as the settings in memory
// still apply.
export function saveToolsSettings(text: string): void {
  try {
    localStorage.setItem(toolsSettingsKey, text);
  } catch {
    // Storage full or refused.
  }
}

export function resetToolsSettings(page: PageState): void {
  page.toolsSettings = defaults();
}

export function applyCropPreset(settings: ToolsSettings): void {
  const preset = cropPresets.find((entry) => entry.id === settings.crop.preset);
  if (!preset || preset.id === 'custom') return;
  settings.crop.ratioW = preset.w;
  settings.crop.ratioH = preset.h;
}

export async function chooseOutputFolder(settings: ToolsSettings): Promise<void> {
  const answer = await open({ directory: true }).catch(() => null);
  if (typeof answer !== 'string') return;
  settings.output.dest = answer;
  settings.output.destMode = 'folder';
}

export async function chooseWatermarkPicture(settings: ToolsSettings): Promise<void> {
  const answer = await open({ filters: [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'webp'] }] }).catch(
    () => null,
  );
  if (typeof answer !== 'string') return;
  settings.watermark.image = answer;
  settings.watermark.kind = 'image';
}

const orNull = (isNull: boolean, value: string) => (isNull ? null : value);

// Each kind's object, keys in the order the program's reader documents them.
const opBuilders: Record<OpKind, (s: ToolsSettings) => Record<string, unknown>> = {
  straighten: () => ({}),
  trim: ({ trim }) => ({ tolerance: trim.tolerance }),
  crop: ({ crop }) => ({ ratioW: crop.ratioW, ratioH: crop.ratioH, anchor: crop.anchor }),
  resize: ({ resize: r }) => ({
    mode: r.mode, width: r.width, height: r.height, longEdge: r.longEdge, percent: r.percent,
    allowEnlarge: r.allowEnlarge, background: orNull(r.transparent, r.background),
  }),
  upscale: ({ upscale }) => ({ scale: upscale.scale, model: upscale.model }),
  shadow: ({ shadow: s }) => ({
    offsetX: s.offsetX, offsetY: s.offsetY, blur: s.blur, opacity: s.opacity / 100, color: s.color,
    margin: s.margin, background: orNull(s.transparent, s.background),
  }),
  background: ({ background: b }) => ({
    flatten: orNull(!b.flatten, b.flattenColor), padding: b.padding,
    paddingColor: orNull(b.paddingTransparent, b.paddingColor), border: b.border, borderColor: b.borderColor,
  }),
  watermark: ({ watermark: w }) => ({
    image: orNull(w.kind !== 'image', w.image), text: orNull(w.kind !== 'text', w.text), position: w.position,
    scale: w.scale, opacity: w.opacity / 100, margin: w.margin, size: w.size, color: w.color, tile: w.tile,
  }),
  adjust: ({ adjust: a }) => ({
    brightness: a.brightness, contrast: a.contrast, saturation: a.saturation, sharpen: a.sharpen,
    grayscale: a.grayscale, autoLevels: a.autoLevels,
  }),
  rotate: ({ rotate: r }) => ({ degrees: r.degrees, flipH: r.flipH, flipV: r.flipV }),
};

export function buildOps(settings: ToolsSettings): Record<string, unknown>[] {
  return toolsOpOrder.filter((kind) => settings.on[kind]).map((kind) => ({ kind, ...opBuilders[kind](settings) }));
}

export function buildOutput(settings: ToolsSettings): Record<string, unknown> {
  const { output: o } = settings;
  return {
    format: o.format,
    quality: o.quality,
    lossless: o.lossless,
    suffix: o.suffix,
    dest: o.destMode === 'folder' && o.dest !== '' ? o.dest : null,
    vector: {
      mode: o.vector.mode,
      detail: o.vector.detail,
      smooth: o.vector.smooth,
      maxColors: o.vector.limitColors ? o.vector.maxColors : null,
    },
  };
}

// The source pane's picture: upright, at most 1600 px on its long edge.
export const sourceViewOps = [{ kind: 'straighten' }, { kind: 'resize', mode: 'longEdge', longEdge: 1600 }];
