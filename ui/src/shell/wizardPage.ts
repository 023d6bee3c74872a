// What the page hands the setup wizard: its texts, the two download cards made from the
// page's state, and the routines behind the cards and the Pause button. The downloads
// belong to the page and go on after the wizard has closed.
import { cancelModelDownload, startModelDownload } from '../download/download';
import type { PageState } from '../state';
import { cancelToolsModelDownload, startToolsModelDownload } from '../tools/upscaler';
import { activeItem, type SetupItem, type SetupRow } from './wizard';

export const setupApp = 'Cedarlume Edit';

export const setupTagline =
  'Photo edits from a sentence, on your own graphics card. Three quick steps and you are set.';

export const setupFeatures: SetupRow[] = [
  {
    title: 'Edit photos by describing the change',
    text: 'Type what you want, such as remove the car, make it winter, or turn the jacket red, and the picture is redrawn to match.',
  },
  {
    title: 'Before and after, side by side',
    text: 'Every edit shows next to the original. Keep going with another instruction, or save.',
  },
  { title: 'Nothing uploaded', text: 'The model runs on your own graphics card. Photos never leave this PC.' },
];

export const setupTips: SetupRow[] = [
  { title: 'Open an image, type, press Edit', text: 'Drop a photo or use Open. Short, concrete instructions work best.' },
  {
    title: 'High quality switch',
    text: 'Raises the working resolution for the final version. Slower, so leave it off while you experiment.',
  },
  {
    title: 'Tools tab',
    text: 'Trim, crop, resize, shadow, watermark, upscale and more, on many pictures at once. No AI download needed.',
  },
];

interface Transfer {
  received: number;
  total: number;
}

// Unknown until the program has reported the size of the set.
const fraction = ({ received, total }: Transfer): number | null => (total === 0 ? null : received / total);

export function setupItems(page: PageState): SetupItem[] {
  return [
    {
      id: 'models',
      title: 'Image editing model',
      blurb:
        'The model that redraws the picture. Needs an NVIDIA graphics card with 8 GB or more of memory. One download, then it works offline.',
      size: 'about 17 GB',
      // A set that failed to load is on disk all the same.
      installed: page.currentStatus.state !== 'no-models',
      downloading: page.modelDownload.active,
      progress: fraction(page.modelDownload),
    },
    {
      id: 'tools',
      title: 'Upscaler models',
      blurb:
        'For the Upscale step in the Tools tab (Real-ESRGAN). Everything else in Tools works without any download.',
      size: 'about 70 MB',
      installed: page.toolsModelStatus.installed,
      downloading: page.toolsModelDownload.active,
      progress: fraction(page.toolsModelDownload),
      optional: true,
    },
  ];
}

export function startSetupDownload(page: PageState, id: string): void {
  void (id === 'tools' ? startToolsModelDownload(page) : startModelDownload(page));
}

// Pause stops the download that the progress row shows: when both run, the row shows the
// editor models, so those are the ones paused.
export function pauseShownDownload(page: PageState): void {
  if (activeItem(setupItems(page))?.id === 'tools') cancelToolsModelDownload();
  else cancelModelDownload();
}
