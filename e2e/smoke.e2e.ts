import { afterAll, beforeAll, expect, test } from 'vitest';
import { openStudio, type Studio } from './browser';

let studio: Studio;
beforeAll(async () => {
  studio = await openStudio();
});
afterAll(async () => {
  await studio?.close();
});

test('the built page loads under its title and the browser gives it WebGL2', async () => {
  await expect(studio.page.title()).resolves.toBe('Pelmox');
  await studio.page.getByRole('link', { name: 'Pelmox home' }).waitFor();
  const renderer = await studio.page.evaluate(() => {
    const gl = document.createElement('canvas').getContext('webgl2');
    return gl ? String(gl.getParameter(gl.VERSION)) : null;
  });
  expect(renderer).toMatch(/WebGL 2\.0/);
});
