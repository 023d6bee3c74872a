import { beforeEach, describe, expect, it } from 'vitest';
import { emit, emitTo, listen, once, type Event } from './event';
import { installStubHost, type StubHost } from './stub';

describe('events', () => {
  let host: StubHost;
  beforeEach(() => {
    host = installStubHost();
  });

  it('delivers payloads until unlistened, then frees the listener and its callback', async () => {
    const seen: Event<number>[] = [];
    const unlisten = await listen<number>('edit:progress', (event) => seen.push(event));
    const [registration] = host.invokesOf('plugin:event|listen');
    expect(registration).toEqual({ event: 'edit:progress', target: { kind: 'Any' }, handler: expect.any(Number) });

    host.fire('edit:progress', 1);
    host.fire('edit:done', 2);
    host.fire('edit:progress', 3);
    await unlisten();
    host.fire('edit:progress', 4);

    expect(seen.map((event) => event.payload)).toEqual([1, 3]);
    expect(seen[0]).toEqual({ event: 'edit:progress', id: expect.any(Number), payload: 1 });
    expect(host.invokesOf('plugin:event|unlisten')).toEqual([{ event: 'edit:progress', eventId: seen[0].id }]);
    expect([host.listenerCount, host.callbackCount]).toEqual([0, 0]);
  });

  it('once ends the subscription with the first delivery', async () => {
    const seen: unknown[] = [];
    await once('model:progress', (event) => seen.push(event.payload));
    host.fire('model:progress', 'a');
    host.fire('model:progress', 'b');
    await Promise.resolve();
    expect(seen).toEqual(['a']);
    expect([host.listenerCount, host.callbackCount]).toEqual([0, 0]);
  });

  it('a refused subscription rejects with its text and leaves no callback behind', async () => {
    host.reject('plugin:event|listen', 'Command plugin:event|listen not allowed by ACL');
    await expect(listen('edit:status', () => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(host.callbackCount).toBe(0);
  });

  it('emits to every listener or to one target', async () => {
    const seen: unknown[] = [];
    await listen('page:ping', (event) => seen.push(['any', event.payload]));
    await listen('page:ping', (event) => seen.push(['other', event.payload]), {
      target: { kind: 'Webview', label: 'other' },
    });
    await emit('page:ping', 1);
    await emitTo({ kind: 'Webview', label: 'main' }, 'page:ping', 2);
    expect(seen).toEqual([
      ['any', 1],
      ['other', 1],
      ['any', 2],
    ]);
    expect(host.invokesOf('plugin:event|emit_to')).toEqual([
      { target: { kind: 'Webview', label: 'main' }, event: 'page:ping', payload: 2 },
    ]);
  });
});
