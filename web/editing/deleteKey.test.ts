import { describe, expect, it } from 'vitest';
import { deleteKeyActs, hasOpenDialog, isTextEntryTarget, type DeleteKeyContext, type DeleteKeyPress } from './deleteKey';

/** A stand-in for an element that answers `closest` by the selectors it matches. */
function elementInside(...matches: string[]): EventTarget {
  return {
    closest: (selector: string) => (selector.split(',').some((part) => matches.includes(part.trim())) ? {} : null),
  } as unknown as EventTarget;
}

const ready: DeleteKeyContext = {
  libraryOpen: false,
  reviewPending: false,
  printOpen: false,
  controlsDisabled: false,
  dragging: false,
  hasDocument: true,
  selectedPathCount: 2,
  dialogOpen: false,
};
const press: DeleteKeyPress = { key: 'Delete', repeat: false, target: elementInside() };

describe('deleteKeyActs', () => {
  it('deletes on a plain Delete press with a selection', () => {
    expect(deleteKeyActs(press, ready)).toBe(true);
  });

  it.each<[string, Partial<DeleteKeyPress>]>([
    ['Backspace', { key: 'Backspace' }],
    ['a held-down repeat', { repeat: true }],
    ['typing in a field', { target: elementInside('input') }],
    ['typing in editable text', { target: elementInside('[contenteditable]:not([contenteditable="false"])') }],
  ])('ignores %s', (_, change) => {
    expect(deleteKeyActs({ ...press, ...change }, ready)).toBe(false);
  });

  it.each<keyof DeleteKeyContext>(['libraryOpen', 'reviewPending', 'printOpen', 'controlsDisabled', 'dragging', 'dialogOpen'])(
    'waits while %s',
    (key) => {
      expect(deleteKeyActs(press, { ...ready, [key]: true })).toBe(false);
    },
  );

  it.each<[string, Partial<DeleteKeyContext>]>([
    ['no document', { hasDocument: false }],
    ['no selected part', { selectedPathCount: 0 }],
  ])('does nothing with %s', (_, change) => {
    expect(deleteKeyActs(press, { ...ready, ...change })).toBe(false);
  });
});

describe('isTextEntryTarget', () => {
  it.each([
    ['an input', elementInside('input'), true],
    ['a text area', elementInside('textarea'), true],
    ['a select', elementInside('select'), true],
    ['a button', elementInside(), false],
    ['the window', {} as EventTarget, false],
    ['nothing', null, false],
  ])('%s: %s', (_, target, expected) => {
    expect(isTextEntryTarget(target)).toBe(expected);
  });
});

it('finds an open dialog', () => {
  const root = (open: boolean) => ({ querySelector: (selector: string) => (open && selector === 'dialog[open]' ? {} : null) }) as unknown as ParentNode;
  expect(hasOpenDialog(root(true))).toBe(true);
  expect(hasOpenDialog(root(false))).toBe(false);
});
