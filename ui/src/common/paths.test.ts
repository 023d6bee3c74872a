import { expect, it } from 'vitest';
import { appendNewPaths, dialogPaths, fileNameOf, hasToolsExtension } from './paths';

it.each([
  ['/home/ann/photo.png', 'photo.png'],
  ['C:\\Users\\Ann\\photo.jpg', 'photo.jpg'],
  ['C:\\Users/Ann\\mixed/last.webp', 'last.webp'],
  ['photo.png', 'photo.png'],
  ['/folder/', ''],
])('the file name of %s is %s', (path, name) => {
  expect(fileNameOf(path)).toBe(name);
});

it.each([
  ['a.png', true], ['a.JPG', true], ['a.jpeg', true], ['a.WebP', true], ['a.bmp', true], ['a.tif', true],
  ['a.TIFF', true], ['a.Gif', true], ['a.txt', false], ['a.png.txt', false], ['png', true], ['noext', false],
  ['/dir.png/file', false], ['a.', false],
])('%s passes the picture test: %s', (path, passes) => {
  expect(hasToolsExtension(path)).toBe(passes);
});

it('appends only paths that are new, repeats among them included, keeping the order', () => {
  expect(appendNewPaths(['/b', '/a'], ['/c', '/a', '/d', '/c'])).toEqual(['/b', '/a', '/c', '/d']);
  expect(appendNewPaths(['/a'], ['/A'])).toEqual(['/a', '/A']);
});

it.each([
  [null, []],
  ['/one.png', ['/one.png']],
  [['/one.png', '/two.png'], ['/one.png', '/two.png']],
])('a dialog answer %o gives %o', (answer, paths) => {
  expect(dialogPaths(answer)).toEqual(paths);
});
