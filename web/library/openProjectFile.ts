/**
 * Opening a project file (a .pelmox package or scene JSON) as a new library project whose one
 * revision is the opened document. The open project is saved first and otherwise left alone.
 */
import { parseSceneText } from '../scene/sceneText';
import type { ProjectHistory } from '../history/history';
import type { BuiltModel } from '../geometry/build';
import { buildStoppedMessage } from '../geometry/buildInWorker';
import { disposeTree } from '../geometry/disposeTree';
import type { AssetRecord } from '../geometry/importedMesh';
import { jsonBreak, type JsonTextWording } from '../scene/jsonTextProblem';
import type { SceneDocument } from '../scene/types';
import type { OpenedPackage } from './package';

export const maxJsonProjectBytes = 1_000_000;
export const jsonTooLargeMessage = 'JSON projects must be under 1 MB. Use .pelmox packages for imported assets.';
export const projectOpenedNotice = 'Project opened and saved in your library.';
export const openCanceledNotice = 'Project import canceled. Your current project is unchanged.';
export const notProjectFileMessage = 'This file is not a Pelmox project or scene file.';

/**
 * A file is no AI reply: one without JSON at its start is no project file at all, and a
 * scene file whose JSON breaks part-way says where.
 */
export const sceneFileWording: JsonTextWording = (problem) => {
  if (problem.kind === 'noObject' || problem.text.slice(0, problem.start).trim() !== '') return notProjectFileMessage;
  const { line, column, reason } = jsonBreak(problem);
  return `This scene file is not valid JSON at line ${line}, column ${column}: ${reason}.`;
};

export interface OpenFileDependencies {
  readPackage(file: Blob, signal: AbortSignal | undefined): Promise<OpenedPackage>;
  build(doc: SceneDocument, signal: AbortSignal | undefined, assets: readonly AssetRecord[]): Promise<BuiltModel>;
  /** Saves the open project, stores the assets, creates the project and opens it. */
  create(name: string, history: ProjectHistory, assets: readonly AssetRecord[]): Promise<void>;
}

export const isPackageName = (fileName: string) => fileName.toLowerCase().endsWith('.pelmox');

/** The file name without a final ".pelmox.json" or ".json", in any letter case. */
export const nameFromFileName = (fileName: string) => fileName.replace(/(\.pelmox)?\.json$/i, '');

async function readSceneFile(file: File): Promise<OpenedPackage> {
  if (file.size > maxJsonProjectBytes) throw new Error(jsonTooLargeMessage);
  const doc = parseSceneText(await file.text(), sceneFileWording);
  return { name: doc.name || nameFromFileName(file.name), doc, assets: [] };
}

/**
 * Reads, test-builds and creates. Fails with the reader's, the normaliser's, the build's or the
 * library's sentence; a stop fails with an abort error, and nothing is created.
 */
export async function openProjectFile(file: File, signal: AbortSignal | undefined, dependencies: OpenFileDependencies): Promise<void> {
  const opened = isPackageName(file.name) ? await dependencies.readPackage(file, signal) : await readSceneFile(file);
  disposeTree(await dependencies.build(opened.doc, signal, opened.assets));
  if (signal?.aborted) throw new DOMException(buildStoppedMessage, 'AbortError');
  const history: ProjectHistory = {
    history: [{ prompt: `Opened ${file.name}`, provider: 'You', doc: opened.doc, ms: 0 }],
    index: 0,
  };
  await dependencies.create(opened.name, history, opened.assets);
}
