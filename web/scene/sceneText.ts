import type { JsonTextWording } from './jsonTextProblem';
import { normalizeScene } from './schema';
import type { SceneDocument } from './types';
import { extractJson, replyWording } from './extractJson';

/**
 * The one reader of scene JSON inside text (AI replies, the Scene JSON editor,
 * opened scene files): the JSON value of the text through the scene normaliser.
 * Fails with a `SceneError` whose message is the sentence to show; `wording` says who wrote
 * a text without readable JSON (an AI reply unless told otherwise).
 */
export function parseSceneText(text: string, wording: JsonTextWording = replyWording): SceneDocument {
  return normalizeScene(extractJson(text, wording));
}
