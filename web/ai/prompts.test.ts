import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { normalizeScene } from '../scene/schema';
import { EditPrompt, GenerationPrompt, runMessages, shapeGuideLines } from './prompts';

/** The expected texts, kept as files exactly as written (no line feed at the end). */
const golden = (name: string) => readFileSync(new URL(`./__fixtures__/${name}`, import.meta.url), 'utf8');

const options = { scopeIds: ['__proto__'], preservePlacement: true, allowStructure: false };
const current = normalizeScene({
  version: 3,
  name: 'Desk',
  nodes: [
    { id: '__proto__', type: 'box', locked: true },
    { id: 'lamp', type: 'mesh', assetId: 'c'.repeat(64), hidden: true },
  ],
});

describe('system prompts', () => {
  it.each([
    ['shape guide lines', shapeGuideLines, 'shape-guide.txt'],
    ['generation prompt', GenerationPrompt, 'generation-prompt.txt'],
    ['edit prompt', EditPrompt, 'edit-prompt.txt'],
  ])('the %s match the protocol text character for character', (_label, text, file) => {
    expect(text).toBe(golden(file));
  });

  it('keeps the details an editor could silently change', () => {
    expect(EditPrompt.startsWith('You edit a Pelmox scene')).toBe(true);
    expect(GenerationPrompt.startsWith('You edit a Pelmox scene')).toBe(false);
    for (const text of [EditPrompt, GenerationPrompt]) {
      expect(text.endsWith('\n')).toBe(false);
      expect(text).not.toMatch(/\r|\t| \n/);
    }
    expect(EditPrompt.match(/\d–\d/g)).toEqual(['1–1', '0–1', '8–6']);
    expect(GenerationPrompt).toContain('metalness 0.8-1, roughness 0.2-0.4');
  });
});

describe('runMessages', () => {
  it('generates with the bare prompt when the edit switch is on but the model has no part', () => {
    const empty = normalizeScene({ version: 2, nodes: [] });
    expect(runMessages({ editMode: true, current: empty, prompt: '  a red chair\n', options })).toEqual({
      mode: 'generate',
      system: GenerationPrompt,
      user: 'a red chair',
    });
  });

  it('never sends the current scene with a generation, and keeps inner line breaks', () => {
    const messages = runMessages({ editMode: false, current, prompt: '\n a chair\nwith arms \t', options });
    expect(messages).toEqual({ mode: 'generate', system: GenerationPrompt, user: 'a chair\nwith arms' });
  });

  it('edits with the compact request: scene, scope, switches and trimmed request, in that order', () => {
    const messages = runMessages({ editMode: true, current, prompt: ' paint it\nred ', options });
    expect(messages.mode).toBe('edit');
    expect(messages.system).toBe(EditPrompt);
    expect(messages.user).not.toContain('\n');
    expect(messages.user).toBe(
      `{"scene":${JSON.stringify(current)},"scopeIds":["__proto__"],"preservePlacement":true,"allowStructure":false,"request":"paint it\\nred"}`,
    );
    const request = JSON.parse(messages.user) as { scene: typeof current };
    expect(request.scene.nodes[0]).toMatchObject({ id: '__proto__', locked: true, hidden: false });
    expect(request.scene.nodes[1]).toMatchObject({ id: 'lamp', hidden: true, assetId: 'c'.repeat(64) });
  });
});
