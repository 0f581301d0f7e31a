import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { watchLibraryLists, type LibraryLists, type ListsSource } from './libraryLists';
import { boxDoc, historyOf, testLibrary } from '../store/testLibrary';

/** Broadcast channels of one origin: a message reaches every other open channel of the same name. */
function channelHub() {
  const open = new Set<HubChannel>();
  class HubChannel {
    private readonly listeners: (() => void)[] = [];
    constructor(readonly name: string) {
      open.add(this);
    }
    addEventListener(_type: 'message', listener: () => void) {
      this.listeners.push(listener);
    }
    postMessage() {
      for (const other of open) if (other !== this && other.name === this.name) other.listeners.forEach((l) => l());
    }
    close() {
      open.delete(this);
    }
  }
  return { Channel: HubChannel, open };
}

/** Two tabs of one origin over one database: this page's library and another tab's. */
function twoTabs() {
  const indexedDB = new IDBFactory();
  const hub = channelHub();
  const events = new EventTarget();
  const here = testLibrary({ indexedDB, events, BroadcastChannel: hub.Channel });
  const there = testLibrary({ indexedDB, events: new EventTarget(), BroadcastChannel: hub.Channel });
  return { here: here.library, there: there.library, hub, events };
}

function watch(source: ListsSource, projectId: string | null, events: EventTarget, Channel: ReturnType<typeof channelHub>['Channel'] | null) {
  const shown: LibraryLists[] = [];
  const errors: string[] = [];
  const stop = watchLibraryLists({
    source,
    projectId,
    events,
    Channel,
    onLists: (lists) => shown.push(lists),
    onError: (message) => errors.push(message),
  });
  return { shown, errors, stop, last: () => shown[shown.length - 1] };
}

describe('library lists', () => {
  it('loads projects, components, the open project’s checkpoints and the estimate together', async () => {
    const { here, hub, events } = twoTabs();
    const project = await here.createProject('Desk');
    await here.saveProject(project.id, 1, 'Desk', historyOf(boxDoc('a')));
    await here.saveProject(project.id, 2, 'Desk', historyOf(boxDoc('a'), boxDoc('b')));
    const open = watch(here, project.id, events, hub.Channel);
    const none = watch(here, null, events, hub.Channel);
    await vi.waitFor(() => expect(open.shown.length).toBeGreaterThan(0));
    await vi.waitFor(() => expect(none.shown.length).toBeGreaterThan(0));
    expect(open.last()).toMatchObject({
      projects: [{ name: 'Desk', version: 3 }],
      components: [],
      checkpoints: [{ revision: { prompt: 'step 0' } }],
      estimate: { usage: 0, quota: 0, persistent: false },
    });
    expect(none.last()?.checkpoints).toEqual([]);
    open.stop();
    none.stop();
  });

  it.each([
    ['another tab', 'there'],
    ['this page', 'here'],
  ] as const)('reloads on a change saved in %s', async (_where, writer) => {
    const tabs = twoTabs();
    const watched = watch(tabs.here, null, tabs.events, tabs.hub.Channel);
    await vi.waitFor(() => expect(watched.shown).toHaveLength(1));
    await tabs[writer].createProject('From elsewhere');
    await vi.waitFor(() => expect(watched.last()?.projects.map((p) => p.name)).toEqual(['From elsewhere']));
    watched.stop();
  });

  it('shows a failed load’s message and keeps the lists it had', async () => {
    const { here, hub, events } = twoTabs();
    const watched = watch(here, 'no-such-project', events, hub.Channel);
    await vi.waitFor(() => expect(watched.errors).toEqual(['Project could not be found.']));
    expect(watched.shown).toEqual([]);
    watched.stop();
  });

  it('shows only the newest load’s answer, even when an older one arrives later', async () => {
    const answers: ((projects: []) => void)[] = [];
    const source: ListsSource = {
      listProjects: () => new Promise((resolve) => answers.push(resolve)),
      listComponents: async () => [],
      listCheckpoints: async () => [],
      storageEstimate: async () => ({ usage: 0, quota: 0, persistent: false }),
    };
    const events = new EventTarget();
    const watched = watch(source, null, events, null);
    events.dispatchEvent(new Event('pelmox-library'));
    answers[1]?.([]);
    await vi.waitFor(() => expect(watched.shown).toHaveLength(1));
    answers[0]?.([]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(watched.shown).toHaveLength(1);
    watched.stop();
  });

  it('stops listening, closes its channel and drops answers after it stops', async () => {
    const { here, there, hub, events } = twoTabs();
    const watched = watch(here, null, events, hub.Channel);
    expect(hub.open.size).toBe(1);
    watched.stop();
    expect(hub.open.size).toBe(0);
    await there.createProject('Late');
    events.dispatchEvent(new Event('pelmox-library'));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(watched.shown).toEqual([]);
  });
});
