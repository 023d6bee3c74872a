// A stand-in for the program's side of the bridge, for page tests: it records every
// invoke, answers commands as the test tells it, and runs the event plugin itself so that
// tests can fire events at the page's listeners.
import { toAssetUrl, type HostInternals, type InvokeArgs } from './core';
import type { EventTarget } from './event';

export interface InvokeRecord {
  cmd: string;
  args: InvokeArgs;
}

// Answers a command; throwing a string rejects the invoke with that text.
export type CommandAnswer = (args: InvokeArgs) => unknown;

interface Listener {
  event: string;
  target: EventTarget;
  handler: number;
  id: number;
}

const validEventName = /^[A-Za-z0-9\-/:_]+$/;

export class StubHost {
  readonly invokes: InvokeRecord[] = [];
  private readonly answers = new Map<string, CommandAnswer>();
  private readonly callbacks = new Map<number, (message: unknown) => void>();
  private listeners: Listener[] = [];
  private nextId = 1;

  readonly internals: HostInternals = {
    invoke: (cmd, args = {}) => this.invoke(cmd, args),
    transformCallback: (fn, once = false) => this.register(fn, once),
    unregisterCallback: (id) => void this.callbacks.delete(id),
    convertFileSrc: toAssetUrl,
    metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main', windowLabel: 'main' } },
  };

  answer(cmd: string, answer: CommandAnswer): void {
    this.answers.set(cmd, answer);
  }

  reject(cmd: string, text: string): void {
    this.answer(cmd, () => {
      throw text;
    });
  }

  // Delivers an event as the program does: one without a target reaches every listener of
  // its name, one for a webview reaches listeners for any target and for that webview.
  fire(event: string, payload: unknown, target: EventTarget = { kind: 'Any' }): void {
    for (const listener of this.listeners.filter((l) => l.event === event && reaches(target, l.target))) {
      this.callbacks.get(listener.handler)?.({ event, id: listener.id, payload });
    }
  }

  invokesOf(cmd: string): InvokeArgs[] {
    return this.invokes.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  get listenerCount(): number {
    return this.listeners.length;
  }

  get callbackCount(): number {
    return this.callbacks.size;
  }

  private async invoke(cmd: string, args: InvokeArgs): Promise<unknown> {
    this.invokes.push({ cmd, args });
    const answer = this.answers.get(cmd) ?? this.eventPlugin(cmd);
    if (!answer) throw `the stub host has no answer for ${cmd}`;
    return answer(args);
  }

  private eventPlugin(cmd: string): CommandAnswer | undefined {
    switch (cmd) {
      case 'plugin:event|listen':
        return ({ event, target, handler }) => this.listen(eventName(event), target as EventTarget, handler as number);
      case 'plugin:event|unlisten':
        return ({ eventId }) => void (this.listeners = this.listeners.filter((l) => l.id !== eventId));
      case 'plugin:event|emit':
        return ({ event, payload }) => this.fire(eventName(event), payload);
      case 'plugin:event|emit_to':
        return ({ target, event, payload }) => this.fire(eventName(event), payload, target as EventTarget);
    }
    return undefined;
  }

  private listen(event: string, target: EventTarget, handler: number): number {
    const id = this.nextId++;
    this.listeners.push({ event, target, handler, id });
    return id;
  }

  private register(fn: (message: unknown) => void, once: boolean): number {
    const id = this.nextId++;
    this.callbacks.set(id, (message) => {
      if (once) this.callbacks.delete(id);
      fn(message);
    });
    return id;
  }
}

function eventName(name: unknown): string {
  if (typeof name !== 'string' || !validEventName.test(name)) throw `invalid event name ${String(name)}`;
  return name;
}

function reaches(sent: EventTarget, listening: EventTarget): boolean {
  if (sent.kind === 'Any' || listening.kind === 'Any') return true;
  return sent.label === listening.label;
}

// Puts a fresh stub in place of the program's bridge.
export function installStubHost(): StubHost {
  const host = new StubHost();
  window.__CEDAR_INTERNALS__ = host.internals;
  return host;
}
