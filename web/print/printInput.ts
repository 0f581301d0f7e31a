/**
 * What print preparation works on: one millimetre triangle soup per visible part, the editable
 * printer profile, the repair switches, and the checks page and worker both run on them.
 */
import { printWeldTolerance } from '../geometry/printRule';

export interface PrintPart {
  id: string;
  name: string;
  /** World millimetres, +Y up, nine numbers per triangle; mirrored meshes already keep their faces' side. */
  positions: Float64Array;
  /** "#" and six lower-case hex digits. */
  color: string;
  locked: boolean;
}

export interface PrintSettings {
  width: number;
  depth: number;
  height: number;
  nozzle: number;
  wall: number;
  tolerance: number;
  material: string;
  center: boolean;
}

export interface RepairOptions {
  clean: boolean;
  orient: boolean;
  reverse: boolean;
  cap: boolean;
  holeSize: number;
}

export type PrintAction = 'analyze' | 'repair' | 'export';

export interface PrintRequest {
  action: PrintAction;
  parts: PrintPart[];
  settings: PrintSettings;
  options: RepairOptions;
  name: string;
}

export type PrintReply = { progress: string } | { result: unknown } | { error: string };

export type Progress = (text: string) => void;

export const defaultPrintSettings: Readonly<PrintSettings> = Object.freeze({
  width: 220,
  depth: 220,
  height: 250,
  nozzle: 0.4,
  wall: 0.8,
  tolerance: printWeldTolerance,
  material: 'PLA / generic FDM',
  center: true,
});

export const defaultRepairOptions: Readonly<RepairOptions> = Object.freeze({
  clean: true,
  orient: true,
  reverse: false,
  cap: false,
  holeSize: 5,
});

export const maxPrintTriangles = 150_000;
const maxCoordinate = 10_000_000;

export const triangleRangeMessage =
  'Printing preparation supports 1–150,000 visible triangles. Hide or simplify parts and try again.';
export const duplicatePartIdMessage = 'Duplicate print part IDs.';
export const invalidGeometryMessage = 'Invalid print geometry.';
export const bedMessage = 'Bed dimensions must be 1–10,000 mm.';
export const wallNozzleMessage = 'Enter a wall threshold of 0.01–100 mm and nozzle diameter of 0.05–5 mm.';
export const toleranceMessage = 'Weld tolerance must be 0.00001–0.1 mm.';

function inRange(value: unknown, low: number, high: number): boolean {
  return typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
}

export function validatePrintParts(parts: readonly PrintPart[]): void {
  let triangles = 0;
  for (const part of parts) triangles += part.positions.length / 9;
  if (triangles === 0 || triangles > maxPrintTriangles) throw new Error(triangleRangeMessage);
  const ids = new Set<string>();
  for (const part of parts) {
    if (ids.has(part.id)) throw new Error(duplicatePartIdMessage);
    ids.add(part.id);
  }
  for (const { positions } of parts) {
    if (positions.length === 0 || positions.length % 9 !== 0) throw new Error(invalidGeometryMessage);
    for (const value of positions) {
      if (!Number.isFinite(value) || Math.abs(value) > maxCoordinate) throw new Error(invalidGeometryMessage);
    }
  }
}

export function validatePrintSettings(settings: PrintSettings): void {
  if (![settings.width, settings.depth, settings.height].every((size) => inRange(size, 1, 10_000))) {
    throw new Error(bedMessage);
  }
  if (!inRange(settings.wall, 0.01, 100) || !inRange(settings.nozzle, 0.05, 5)) throw new Error(wallNozzleMessage);
  if (!inRange(settings.tolerance, 0.00001, 0.1)) throw new Error(toleranceMessage);
}
