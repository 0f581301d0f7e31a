/**
 * The built-in examples as scene JSON: three quick samples beside the model library, each
 * loaded as a new revision through the same road as hand-edited JSON.
 */
import { exampleTemplates } from '../scene/examples';
import { runStudioTask } from '../platform/studioTask';
import { commitSceneText, type SceneJsonHost } from './sceneJson';

export type QuickSampleId = 'rocket' | 'lamp' | 'boolean';

export interface QuickSample {
  id: QuickSampleId;
  glyph: string;
  text: string;
  /** The revision label of the loaded sample. */
  label: string;
}

export const quickSamples: readonly QuickSample[] = Object.freeze([
  { id: 'rocket', glyph: '↟', text: 'Retro rocket', label: 'Rocket example' },
  { id: 'lamp', glyph: '◠', text: 'Desk lamp', label: 'Lamp example' },
  { id: 'boolean', glyph: '⊖', text: 'Boolean block', label: 'Boolean example' },
]);

/** A block with a hole bored through it; without IDs, so every load gets fresh ones. */
export function boredBlock() {
  return {
    version: 1,
    name: 'Bored block',
    nodes: [
      {
        name: 'Block with hole',
        type: 'boolean',
        operation: 'subtract',
        position: [0, 0.5, 0],
        material: { color: '#ef9b55' },
        children: [
          { type: 'box', params: { width: 1.5, height: 1, depth: 1 } },
          { type: 'cylinder', params: { radius: 0.25, height: 2 } },
        ],
      },
    ],
  };
}

/** The revision label of an example: fixed for the quick samples, else the example's name. */
export function exampleLabel(id: string): string {
  const sample = quickSamples.find((entry) => entry.id === id);
  if (sample) return sample.label;
  const template = exampleTemplates.find((entry) => entry.id === id);
  return `${template?.name ?? id} example`;
}

/** The example's document as JSON text; the demo scenes are loaded on first use. */
export async function exampleText(id: string): Promise<string> {
  if (id === 'boolean') return JSON.stringify(boredBlock());
  const { demoScene } = await import('../scene/demoScenes');
  return JSON.stringify(demoScene(id));
}

/** Loads an example as a new revision, as the studio's one long task. */
export function loadExample(host: SceneJsonHost, id: string): Promise<boolean> {
  return runStudioTask(host, {}, async () => commitSceneText(host, await exampleText(id), exampleLabel(id)));
}
