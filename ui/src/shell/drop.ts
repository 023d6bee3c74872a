// Files dropped on the window go to the tab that takes files.
import { hasToolsExtension } from '../common/paths';
import { addBatchFiles } from '../batch/batch';
import { openDroppedPicture } from '../edit/edit';
import type { DragDropEvent } from '../host/webview';
import { mainView, type PageState } from '../state';
import { addToolsFiles } from '../tools/tools';
import { keyboardHeld } from './holdKeyboard';

// The Batch tab takes drops also while the download screen covers it or a batch runs. A
// drop while Settings, the setup guide or the update notice covers the tabs changes
// nothing behind it.
export function handleDrop(page: PageState, event: DragDropEvent): void {
  if (event.type !== 'drop' || keyboardHeld()) return;
  const paths = event.paths ?? [];
  if (page.currentTab === 'tools') addToolsFiles(page, paths);
  if (page.currentTab === 'batch') addBatchFiles(page, paths.filter(hasToolsExtension));
  // The download screen that covers the Edit tab has no Open button to stand in for.
  if (mainView(page) === 'edit') openDroppedPicture(page, paths);
}
