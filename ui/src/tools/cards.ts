// The texts of the operation cards and the fold state of the cards, which lives as long as
// the page and is never stored.
import { toolsOpOrder, type OpKind } from './settings';

export const toolsOpTitles: Record<OpKind, string> = {
  straighten: 'Straighten from camera data',
  trim: 'Trim borders',
  crop: 'Crop to shape',
  resize: 'Resize',
  upscale: 'Upscale',
  shadow: 'Drop shadow',
  background: 'Background',
  watermark: 'Watermark',
  adjust: 'Adjust',
  rotate: 'Rotate and flip',
};

export const toolsOpHints: Record<Exclude<OpKind, 'straighten'>, string> & Partial<Record<OpKind, string>> = {
  trim: 'Removes plain single colour edges, judged from the corner colour.',
  crop: 'Cuts every picture to the same shape, for product listings and social posts.',
  resize: 'Pictures are only made smaller unless you allow enlarging.',
  upscale: 'Real-ESRGAN adds detail while making the picture 2 or 4 times larger. Needs the upscaler models.',
  shadow: 'Pictures with transparency get a shadow behind their outline; others get a card shadow.',
  background: 'Flatten transparency onto a colour, add padding, add a solid border.',
  watermark: 'Stamp a picture or a line of text on every image.',
  adjust: 'Light, colour and sharpness.',
  rotate: 'Turn by a quarter, half or three quarters, and mirror.',
};

export function foldedCards(): Record<OpKind, boolean> {
  return {
    straighten: false, trim: false, crop: false, resize: false, upscale: false,
    shadow: false, background: false, watermark: false, adjust: false, rotate: false,
  };
}

// Only the ten operations count: a stored record may hold other keys beside them.
export function enabledOpCount(on: Record<OpKind, boolean>): number {
  return toolsOpOrder.filter((kind) => on[kind] === true).length;
}
