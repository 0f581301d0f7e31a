/** The studio's scene format: plain JSON values, always produced by `normalizeScene`. */

/** Permanent identity of a part: 1 to 64 of A-Z, a-z, 0-9, "_" or "-". */
export type PartId = string;

/** Dotted index path of a node in one document version, root index first (e.g. "0.2.1"). */
export type PartPath = string;

export type Vec3 = [number, number, number];

export const nodeTypes = [
  'mesh',
  'box',
  'sphere',
  'cylinder',
  'cone',
  'torus',
  'capsule',
  'plane',
  'extrude',
  'lathe',
  'group',
  'boolean',
] as const;

export type NodeType = (typeof nodeTypes)[number];

export type BooleanOperation = 'union' | 'subtract' | 'intersect';

export interface SceneMaterial {
  color: string;
  metalness: number;
  roughness: number;
  opacity: number;
  emissive?: string;
}

/** Shape parameters; only these keys survive normalisation, in this order. */
export interface SceneParams {
  width?: number;
  height?: number;
  depth?: number;
  radius?: number;
  radiusTop?: number;
  radiusBottom?: number;
  tube?: number;
  length?: number;
  segments?: number;
  bevel?: number;
  points?: Array<[number, number]>;
}

export type ParamKey = keyof SceneParams;

/** Key order of a normalised node is part of the format (documents are compared by JSON text). */
export interface SceneNode {
  assetId?: string;
  id: PartId;
  hidden: boolean;
  locked: boolean;
  name?: string;
  type: NodeType;
  params: SceneParams;
  position: Vec3;
  rotation: Vec3;
  scale: Vec3;
  /** Complete on every procedural node; optional and partial on `mesh` nodes. */
  material?: Partial<SceneMaterial>;
  operation?: BooleanOperation;
  children?: SceneNode[];
}

export interface SceneDocument {
  version: 2 | 3;
  name?: string;
  units: 'm';
  nodes: SceneNode[];
}

/** `position` metres, `rotation` degrees (XYZ Euler), `scale` factors; each optional. */
export interface TransformChange {
  position?: Vec3;
  rotation?: Vec3;
  scale?: Vec3;
}

/** A change of one part's transform, in its parent's frame. */
export interface PathChange {
  path: PartPath;
  change: TransformChange;
}

/** The one error the normaliser and the AI-text extractor raise: its message is the sentence shown. */
export class SceneError extends Error {}
