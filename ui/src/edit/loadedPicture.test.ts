import { fireEvent } from '@testing-library/svelte';
import { expect, it, vi } from 'vitest';
import { recordPictures } from '../testSupport';
import { loadedPicture } from './loadedPicture';

it('puts the picture into its holder only once it has loaded, and takes it out on leaving', async () => {
  const pictures = recordPictures();
  const holder = document.createElement('span');
  const loaded = vi.fn();
  const leave = loadedPicture('asset://localhost/v/1.png', 'source', loaded)(holder)!;
  expect([pictures.length, holder.children.length, loaded.mock.calls.length]).toEqual([1, 0, 0]);
  expect([pictures[0].alt, pictures[0].getAttribute('src')]).toEqual(['source', 'asset://localhost/v/1.png']);

  await fireEvent.load(pictures[0]);
  expect([holder.firstChild, loaded.mock.calls.length]).toEqual([pictures[0], 1]);
  leave();
  expect([holder.children.length, pictures[0].hasAttribute('src')]).toEqual([0, false]);
});

it('stops a load still under way on leaving, and never shows it', async () => {
  const pictures = recordPictures();
  const holder = document.createElement('span');
  const loaded = vi.fn();
  loadedPicture('asset://localhost/v/2.png', 'edited', loaded)(holder)!();
  expect(pictures[0].hasAttribute('src')).toBe(false);
  await fireEvent.load(pictures[0]);
  expect([holder.children.length, loaded.mock.calls.length]).toEqual([0, 0]);
});
