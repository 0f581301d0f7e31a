import { normalizeScene } from '../scene/schema';
import type { SceneDocument } from '../scene/types';
import { extractJson } from './extractJson';

/**
 * The one reader of scene JSON inside text (AI replies, the Scene JSON editor,
 * opened scene files): the JSON value of the text through the scene normaliser.
 * Fails with a `SceneError` whose message is the sentence to show.
 */
export function parseSceneText(text: string): SceneDocument {
  return normalizeScene(extractJson(text));
}
