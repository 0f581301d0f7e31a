/**
 * Saving selected parts as a reusable component: the component's own document, its name, a
 * picture of it and the library record, made as one long task of the studio.
 */
import { topmostPaths } from '../scene/addressing';
import { normalizeScene } from '../scene/schema';
import type { PartPath, SceneDocument, SceneNode } from '../scene/types';
import type { BuiltModel } from '../geometry/build';
import type { ComponentRecord } from '../store/records';
import { runStudioTask, type TaskHost } from '../platform/studioTask';
import { placeOf } from './workingCopy';

export const componentNameMaxLength = 80;
export const componentNamePlaceholder = 'Reusable part or group';
export const defaultComponentName = 'Component';
export const emptyComponentSelectionMessage = 'Select one or more parts to save as a component.';
export const componentSavedNotice = 'Component saved. Open Projects → Components to insert an independent copy.';

/**
 * The selected parts as a document of their own. Each topmost part is wrapped in a copy of
 * every group above it (name, placement and hidden flag; no ID, never locked), so it keeps
 * its world placement and stays hidden when it sat in a hidden group.
 */
export function componentDocument(doc: SceneDocument, paths: readonly PartPath[], name: string): SceneDocument {
  if (paths.length === 0) throw new Error(emptyComponentSelectionMessage);
  const nodes = topmostPaths(paths).map((path) => {
    const { node, ancestors } = placeOf(doc, path);
    let copy: unknown = structuredClone(node);
    for (const ancestor of [...ancestors].reverse()) {
      copy = {
        type: 'group',
        ...(ancestor.name !== undefined ? { name: ancestor.name } : {}),
        position: [...ancestor.position],
        rotation: [...ancestor.rotation],
        scale: [...ancestor.scale],
        hidden: ancestor.hidden,
        children: [copy],
      };
    }
    return copy;
  });
  return normalizeScene({ version: doc.version, name, nodes });
}

/**
 * The typed name; without one, the name of the one selected part; else "Component". Blank
 * names count as none, so a stored component is never named by white space alone.
 */
export function chooseComponentName(typed: string, singleSelected: SceneNode | null): string {
  return typed.trim() || singleSelected?.name?.trim() || defaultComponentName;
}

/** What saving needs from the rest of the studio. */
export interface ComponentSaveServices {
  /** Waits until the open project's pending saves are written. */
  flush(): Promise<void>;
  build(doc: SceneDocument): Promise<BuiltModel>;
  renderThumbnail(model: BuiltModel): Promise<Blob>;
  dispose(model: BuiltModel): void;
  putComponent(record: ComponentRecord): Promise<void>;
  now(): number;
  newId(): string;
}

/** The studio's state when "Save component" is chosen. */
export interface ComponentSaveRequest {
  doc: SceneDocument | null;
  /** Topmost paths of the selection in `doc`. */
  paths: readonly PartPath[];
  /** The selected part when exactly one is selected. */
  selectedNode: SceneNode | null;
  typedName: string;
}

/**
 * Saves the selection as a component in the library; returns whether it was stored. Nothing
 * happens without a document or a selection, or while the studio is busy or dragging. A build
 * or library failure ends on the error line with nothing stored; a failed picture only leaves
 * the component without one.
 */
export async function saveComponent(
  host: TaskHost,
  services: ComponentSaveServices,
  request: ComponentSaveRequest,
): Promise<boolean> {
  const { doc, paths } = request;
  if (!doc || paths.length === 0) return false;
  let stored = false;
  await runStudioTask(host, {}, async () => {
    await services.flush();
    const name = chooseComponentName(request.typedName, request.selectedNode);
    const componentDoc = componentDocument(doc, paths, name);
    const model = await services.build(componentDoc);
    let thumbnail: Blob | undefined;
    try {
      thumbnail = await services.renderThumbnail(model);
    } catch {
      // No picture (no WebGL, nothing encoded): the library shows its placeholder instead.
    } finally {
      services.dispose(model);
    }
    await services.putComponent({
      id: services.newId(),
      name,
      doc: componentDoc,
      ...(thumbnail ? { thumbnail } : {}),
      createdAt: services.now(),
    });
    host.setNotice(componentSavedNotice);
    stored = true;
  });
  return stored;
}
