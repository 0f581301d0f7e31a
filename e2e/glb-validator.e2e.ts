import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { describeGlbIssues, validateGlb, type GlbReport } from '../web/geometry/testReaders';
import type { Studio } from './browser';
import { openHarness } from './harness';
import type { GlbKind } from './pages/glb-writers-harness';

/**
 * Every kind of GLB the studio writes, written in a browser by the studio's own functions and
 * workers and handed to the Khronos glTF validator: the model export and the viewer snapshot of
 * one model (grouped, translucent, mirrored, hidden and imported parts, one of them textured in
 * two materials) and the reduced copy of its textured mesh. Errors fail; warnings are listed.
 */

let studio: Studio;
let files: Record<GlbKind, string>;

beforeAll(async () => {
  studio = await openHarness('glb-writers-harness.ts', 'GLB writers ready');
  files = await studio.page.evaluate(() => window.glbWriters.writeAll());
});

afterAll(async () => {
  await studio?.close();
});

// The procedural parts and the wedge hold 3,956 triangles; the textured panel 128 in two materials.
const model = { drawCallCount: 7, totalTriangleCount: 4084, hasTextures: true };

describe('GLB files, read by the glTF validator', () => {
  it.each<[GlbKind, (info: GlbReport['info']) => void]>([
    ['model export', (info) => expect(info).toMatchObject(model)],
    ['viewer snapshot', (info) => expect(info).toMatchObject(model)],
    [
      'reduced mesh',
      (info) => {
        expect(info).toMatchObject({ drawCallCount: 2, hasTextures: true });
        expect(info.totalTriangleCount).toBeLessThan(128);
      },
    ],
  ])('the %s has no errors', async (kind, expectInfo) => {
    const report = await validateGlb(Buffer.from(files[kind], 'base64'));
    if (report.warnings.length > 0) {
      console.log(`glTF validator, ${report.warnings.length} warnings on the ${kind}:\n${describeGlbIssues(report.warnings)}`);
    }
    expect(describeGlbIssues(report.errors)).toBe('');
    expectInfo(report.info);
  });
});
