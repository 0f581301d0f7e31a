/** The records the project library keeps on the device. */
import type { ProjectHistory, Revision } from '../history/history';
import type { SceneDocument } from '../scene/types';

export type { AssetRecord } from '../geometry/importedMesh';

/** The list entry of a project (store `projects`). Keys in stored order. */
export interface ProjectRecord {
  id: string;
  name: string;
  /** Optimistic save counter: 1 at creation, +1 per save, trash and restore. */
  version: number;
  createdAt: number;
  /** Time of the last save; projects are listed by it, newest first. */
  updatedAt: number;
  thumbnail?: Blob;
  /** Set while the project is in trash. */
  deletedAt?: number;
}

/** One recovery point: the revision that was current before a save replaced it. */
export interface Checkpoint {
  /** The project's `updatedAt` when the revision had last been saved as current. */
  at: number;
  revision: Revision;
}

/** The content of a project (store `states`), under the project's id. */
export interface ProjectState {
  id: string;
  project: ProjectHistory;
  /** Newest first, at most 10. */
  checkpoints: Checkpoint[];
}

/** A reusable piece of a model (store `components`); no version counter. */
export interface ComponentRecord {
  id: string;
  name: string;
  doc: SceneDocument;
  thumbnail?: Blob;
  createdAt: number;
  deletedAt?: number;
}

/** A project's record together with its history and checkpoints. */
export interface LoadedProject extends ProjectRecord {
  project: ProjectHistory;
  checkpoints: Checkpoint[];
}

/** What the start opens: a project whose state record is missing comes back without its content. */
export type StartedProject = ProjectRecord & Partial<Pick<LoadedProject, 'project' | 'checkpoints'>>;

export interface StorageEstimate {
  /** Bytes used by this site; 0 when the platform does not tell. */
  usage: number;
  /** Bytes available to this site; 0 when the platform does not tell. */
  quota: number;
  persistent: boolean;
}
