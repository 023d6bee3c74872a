import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from './stub';
import { onDragDropEvent, type DragDropEvent } from './webview';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
});

const main = { kind: 'Webview', label: 'main' } as const;
const position = { x: 40, y: 12 };
const paths = ['/home/ann/a.png', '/home/ann/b c.tif'];

it('maps the four drag-and-drop events of this webview', async () => {
  const seen: DragDropEvent[] = [];
  await onDragDropEvent((event) => seen.push(event.payload));
  expect(host.invokesOf('plugin:event|listen').map((args) => [args.event, args.target])).toEqual([
    ['cedar://drag-enter', main],
    ['cedar://drag-over', main],
    ['cedar://drag-drop', main],
    ['cedar://drag-leave', main],
  ]);

  host.fire('cedar://drag-enter', { paths, position }, main);
  host.fire('cedar://drag-over', { position }, main);
  host.fire('cedar://drag-drop', { paths, position }, main);
  host.fire('cedar://drag-leave', null, main);
  host.fire('cedar://drag-drop', { paths, position }, { kind: 'Webview', label: 'other' });

  expect(seen).toEqual([
    { type: 'enter', paths, position },
    { type: 'over', position },
    { type: 'drop', paths, position },
    { type: 'leave' },
  ]);
});

it('one call ends all four subscriptions', async () => {
  const unlisten = await onDragDropEvent(() => {});
  await unlisten();
  expect([host.listenerCount, host.callbackCount]).toEqual([0, 0]);
  expect(host.invokesOf('plugin:event|unlisten')).toHaveLength(4);
});
