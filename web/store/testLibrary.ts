/** Fixtures for library tests: an isolated in-memory database, a clock, ids and notice counters. */
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { normalizeHistory, type ProjectHistory } from '../history/history';
import type { AssetRecord } from './records';
import { ProjectLibrary, type LibraryPlatform } from './store';

export const assetId = (digit: string) => digit.repeat(64);

export function asset(id: string, bytes: number, materialVersion = 1): AssetRecord {
  const positions = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]);
  return {
    primitives: [{ positions, normals: new Float32Array(9), groups: [], materials: [] }],
    triangles: 1,
    materialVersion,
    id,
    name: `asset ${materialVersion}`,
    settings: { format: 'stl', unit: 'mm', up: 'z' },
    source: new Blob([`source of ${bytes}`]),
    bytes,
    createdAt: 0,
  };
}

export const boxDoc = (name: string) => ({ version: 3, name, nodes: [{ id: 'part', type: 'box' }] });

export const meshDoc = (...assetIds: string[]) => ({
  version: 3,
  nodes: assetIds.map((id, i) => ({ id: `mesh${i}`, type: 'mesh', assetId: id })),
});

/** A normalised history of one revision per document, the last one current. */
export function historyOf(...docs: unknown[]): ProjectHistory {
  return normalizeHistory({ index: docs.length - 1, history: docs.map((doc, i) => ({ prompt: `step ${i}`, doc })) });
}

export function testLibrary(platform: Partial<LibraryPlatform> = {}) {
  let time = 1_000;
  let nextId = 0;
  let events = 0;
  const messages: string[] = [];
  const target = new EventTarget();
  target.addEventListener('pelmox-library', () => (events += 1));
  class Channel {
    constructor(private readonly name: string) {}
    postMessage(message: unknown) {
      messages.push(`${this.name}: ${String(message)}`);
    }
    close() {}
  }
  const library = new ProjectLibrary({
    indexedDB: new IDBFactory(),
    events: target,
    BroadcastChannel: Channel,
    storage: null,
    now: () => time,
    randomId: () => `project-${(nextId += 1)}`,
    ...platform,
  });
  return {
    library,
    advance(ms: number) {
      time += ms;
    },
    /** Window events and channel messages since the last call. */
    takeNotices() {
      const seen = { events, messages: [...messages] };
      events = 0;
      messages.length = 0;
      return seen;
    },
  };
}
