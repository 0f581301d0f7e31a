import { expect, it } from 'vitest';
import { fileSlug } from './fileSlug';

it.each([
  ['  Ünïcode Robot!!  ', 'n-code-robot'],
  ['#%&*', 'model'],
  ['', 'model'],
  ['a'.repeat(100), 'a'.repeat(80)],
  ['Rocket Ship 2', 'rocket-ship-2'],
])('the slug of %j is %j', (title, slug) => {
  expect(fileSlug(title)).toBe(slug);
});
