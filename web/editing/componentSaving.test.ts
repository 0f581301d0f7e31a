import { Group } from 'three';
import { describe, expect, it, vi } from 'vitest';
import type { BuiltModel } from '../geometry/build';
import type { ComponentRecord } from '../store/records';
import { pathsOfIds } from '../scene/addressing';
import type { TaskHost } from '../platform/studioTask';
import { appendComponentCopy } from './componentCopy';
import {
  chooseComponentName,
  componentDocument,
  componentSavedNotice,
  emptyComponentSelectionMessage,
  saveComponent,
  type ComponentSaveServices,
} from './componentSaving';
import { box, group, nodeById, outline, scene } from './testScenes';

const car = scene(
  [
    group(
      'body',
      [
        group('axle', [box('wheel', { name: 'Wheel', locked: true, position: [0.5, 0, 0] }), box('hub')], {
          name: 'Axle',
          position: [0, 1, 0],
          scale: [2, 2, 2],
          hidden: true,
        }),
      ],
      { name: 'Body', position: [3, 0, 0], rotation: [0, 90, 0], locked: true },
    ),
    box('roof', { name: 'Roof' }),
  ],
  { name: 'Car' },
);

const pathsOf = (...ids: string[]) => pathsOfIds(car, ids);

describe('the component document', () => {
  it('wraps a part two groups deep in copies of both groups: names, placements and hidden flags, no ids, unlocked', () => {
    const doc = componentDocument(car, pathsOf('wheel'), 'Spare');
    expect(doc).toMatchObject({ version: 2, name: 'Spare' });
    const outer = doc.nodes[0]!;
    const inner = outer.children![0]!;
    expect(outer).toMatchObject({ type: 'group', name: 'Body', position: [3, 0, 0], rotation: [0, 90, 0], locked: false, hidden: false });
    expect(inner).toMatchObject({ type: 'group', name: 'Axle', position: [0, 1, 0], scale: [2, 2, 2], locked: false, hidden: true });
    expect([outer.id, inner.id]).not.toContain('body');
    expect([outer.id, inner.id]).not.toContain('axle');
    // The saved part keeps its id and flags.
    expect(inner.children).toEqual([nodeById(car, 'wheel')]);
  });

  it('keeps one wrapped copy per topmost selected part, in order, and the version of its source', () => {
    const doc = componentDocument(scene(car.nodes, { version: 3 }), pathsOf('roof', 'axle', 'wheel'), 'Parts');
    expect(doc.version).toBe(3);
    expect(doc.nodes).toHaveLength(2);
    expect(outline([doc.nodes[0]!.children![0]!])).toEqual([['axle', ['wheel', 'hub']]]);
    expect(doc.nodes[1]).toEqual(nodeById(car, 'roof'));
  });

  it('refuses an empty selection', () => {
    expect(() => componentDocument(car, [], 'None')).toThrow(emptyComponentSelectionMessage);
  });

  it('inserted into the same project, the copy sits on the saved part inside one more group', () => {
    const component = componentDocument(car, pathsOf('wheel'), 'Spare');
    const { doc } = appendComponentCopy(car, component, 'Spare');
    const inserted = doc.nodes[2]!;
    expect(inserted.name).toBe('Spare');
    const copy = inserted.children![0]!.children![0]!.children![0]!;
    const { id: _copyId, ...copied } = copy;
    const { id: _savedId, ...saved } = nodeById(car, 'wheel');
    expect(copied).toEqual(saved);
  });
});

describe('the component name', () => {
  const wheel = nodeById(car, 'wheel');
  it.each([
    ['', wheel, 'Wheel'],
    ['', null, 'Component'],
    ['  Spare wheel ', wheel, 'Spare wheel'],
    ['Pair', null, 'Pair'],
    ['   ', { ...wheel, name: '  ' }, 'Component'],
    ['', { ...wheel, name: undefined }, 'Component'],
  ])('typed %j with %j selected gives %j', (typed, selected, expected) => {
    expect(chooseComponentName(typed, selected)).toBe(expected);
  });
});

function studio(blocked = false) {
  const lines = { busy: [] as boolean[], error: 'old error', notice: '' };
  const host: TaskHost = {
    blocked: () => blocked,
    abortRef: { current: null },
    setBusy: (busy) => lines.busy.push(busy),
    setError: (text) => void (lines.error = text),
    setNotice: (text) => void (lines.notice = text),
    friendlyError: (error) => (error as Error).message,
  };
  const models: BuiltModel[] = [];
  const stored: ComponentRecord[] = [];
  const order: string[] = [];
  const services: ComponentSaveServices = {
    flush: vi.fn(async () => void order.push('flush')),
    build: vi.fn(async () => {
      order.push('build');
      const model = new Group();
      models.push(model);
      return model;
    }),
    renderThumbnail: vi.fn(async () => new Blob(['webp'], { type: 'image/webp' })),
    dispose: vi.fn(),
    putComponent: vi.fn(async (record: ComponentRecord) => void stored.push(record)),
    now: () => 1234,
    newId: () => 'new-id',
  };
  return { host, services, lines, models, stored, order };
}

const request = (typedName = '', ids = ['wheel']) => {
  const paths = pathsOf(...ids);
  return { doc: car, paths, selectedNode: paths.length === 1 ? nodeById(car, ids[0]!) : null, typedName };
};

describe('saving a component', () => {
  it('flushes, builds, pictures and stores the component, then shows the notice', async () => {
    const { host, services, lines, models, stored, order } = studio();
    await expect(saveComponent(host, services, request())).resolves.toBe(true);
    expect(order).toEqual(['flush', 'build']);
    expect(services.dispose).toHaveBeenCalledWith(models[0]);
    expect(stored).toEqual([{ id: 'new-id', name: 'Wheel', doc: expect.anything(), thumbnail: expect.any(Blob), createdAt: 1234 }]);
    // What is stored is what was built: the wheel inside copies of its two groups.
    expect(services.build).toHaveBeenCalledWith(stored[0]!.doc);
    expect(stored[0]!.doc).toMatchObject({ name: 'Wheel', nodes: [{ name: 'Body', children: [{ name: 'Axle' }] }] });
    expect(lines).toEqual({ busy: [true, false], error: '', notice: componentSavedNotice });
  });

  it('names two parts "Component" unless a name is typed', async () => {
    const first = studio();
    await saveComponent(first.host, first.services, request('', ['wheel', 'roof']));
    const second = studio();
    await saveComponent(second.host, second.services, request('Kit', ['wheel', 'roof']));
    expect([first.stored[0]?.name, second.stored[0]?.name]).toEqual(['Component', 'Kit']);
  });

  it('stores the component without a picture when rendering fails, and still frees the model', async () => {
    const { host, services, lines, models, stored } = studio();
    services.renderThumbnail = vi.fn(async () => Promise.reject(new Error('no WebGL')));
    await expect(saveComponent(host, services, request())).resolves.toBe(true);
    expect(stored).toHaveLength(1);
    expect('thumbnail' in stored[0]!).toBe(false);
    expect(services.dispose).toHaveBeenCalledWith(models[0]);
    expect([lines.error, lines.notice]).toEqual(['', componentSavedNotice]);
  });

  it.each([
    ['the pending save', 'flush'],
    ['the build', 'build'],
    ['the library', 'putComponent'],
  ] as const)('shows a failure of %s on the error line, with nothing stored and no notice', async (_, step) => {
    const { host, services, lines } = studio();
    services[step] = vi.fn(async () => Promise.reject(new Error(`${step} failed`)));
    await expect(saveComponent(host, services, request())).resolves.toBe(false);
    expect(lines).toEqual({ busy: [true, false], error: `${step} failed`, notice: '' });
  });

  it.each([
    ['while blocked', true, request()],
    ['without a document', false, { ...request(), doc: null }],
    ['without a selection', false, request('', [])],
  ])('does nothing %s', async (_, blocked, input) => {
    const { host, services, lines } = studio(blocked);
    await expect(saveComponent(host, services, input)).resolves.toBe(false);
    expect(services.flush).not.toHaveBeenCalled();
    expect(lines).toEqual({ busy: [], error: 'old error', notice: '' });
  });
});
