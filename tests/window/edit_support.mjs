// Helpers of the edit tests: the stand-in model set, and the edit events as the page
// receives them.

import path from 'node:path';
import { inPage, quillory, recordEvents, recordedEvents, waitFor } from './harness.mjs';

// The stand-in model set the build generates beside the program's folder.
export const standInModels = process.env.EDIT_TEST_MODEL_DIR ?? path.resolve(path.dirname(quillory), '..', 'edit_models');

const EDIT_EVENTS = ['edit:status', 'edit:opened', 'edit:progress', 'edit:done', 'edit:saved', 'edit:batch-progress',
  'edit:batch-done'];

// Listens to every edit event from now on.
export const recordEditEvents = (driver) => recordEvents(driver, EDIT_EVENTS);

// The payloads of the recorded events named `name` that concern job `id`.
export async function eventsOf(driver, name, id) {
  const events = await recordedEvents(driver);
  return events.filter((e) => e.event === name && (id === undefined || e.payload.id === id)).map((e) => e.payload);
}

// The first event named `name` of job `id`, once it has arrived.
export const eventOf = (driver, name, id) =>
  waitFor(async () => (await eventsOf(driver, name, id))[0], `${name} of job ${id}`, 30000);

// Shows a preview file in the page as the page would, and answers its natural width.
export const showPreview = (driver, file) => inPage(driver, `
  document.getElementById('edit-test-preview')?.remove();
  const img = Object.assign(new Image(), { id: 'edit-test-preview' });
  img.style.cssText = 'position:fixed;left:20px;top:20px;width:320px;border:2px solid #333;z-index:1000';
  document.body.append(img);
  return await new Promise((resolve) => {
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve('refused');
    img.src = window.__CEDAR_INTERNALS__.convertFileSrc(a[0]);
  });`, file);
