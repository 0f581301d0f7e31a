import { describe, expect, it } from 'vitest';
import { filterLibraryItems, storageLine, tabLabel } from './libraryView';

const item = (name: string, trashed = false) => ({ name, ...(trashed ? { deletedAt: 5 } : {}) });

describe('library filter', () => {
  const many = Array.from({ length: 75 }, (_, i) => item(i % 25 === 0 ? `Rocket ${i}` : `Chair ${i}`));

  it('shows the first 60 live items for an empty search, and every match of a narrower one', () => {
    expect(filterLibraryItems(many, '', false)).toEqual(many.slice(0, 60));
    expect(filterLibraryItems(many, 'rOCKet', false).map((p) => p.name)).toEqual(['Rocket 0', 'Rocket 25', 'Rocket 50']);
  });

  it('shows only trashed items with the trash switch on, only live ones with it off', () => {
    const items = [item('Kept'), item('Binned', true), item('Also binned', true)];
    expect(filterLibraryItems(items, '', true).map((p) => p.name)).toEqual(['Binned', 'Also binned']);
    expect(filterLibraryItems(items, '', false).map((p) => p.name)).toEqual(['Kept']);
    expect(filterLibraryItems(items, 'kept', true)).toEqual([]);
  });
});

describe('storage line', () => {
  const mb = 1024 * 1024;
  it.each([
    [
      { usage: 1.25 * mb, quota: 2048.4 * mb, persistent: false },
      '1.3 MB of device storage used / 2048 MB available to this site. Keep exported backups. Trash retains projects, components and their assets so they can be restored.',
    ],
    [
      { usage: 0, quota: 0, persistent: true },
      '0.0 MB of device storage used. Persistent storage enabled. Trash retains projects, components and their assets so they can be restored.',
    ],
  ])('reads %o as the footer line', (estimate, line) => {
    expect(storageLine(estimate)).toBe(line);
  });
});

it('labels the tabs by their ids', () => {
  expect(['projects', 'components', 'recovery'].map((tab) => tabLabel(tab as 'projects'))).toEqual([
    'Projects',
    'Components',
    'Recovery',
  ]);
});
