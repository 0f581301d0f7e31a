/**
 * Metres per display unit, in the order the unit select lists them. The display
 * unit only changes shown and entered lengths; documents are always in metres.
 */
export const UnitTable = Object.freeze({ mm: 0.001, cm: 0.01, m: 1, in: 0.0254 } as const);

export type DisplayUnit = keyof typeof UnitTable;

export const displayUnits: readonly DisplayUnit[] = Object.freeze(Object.keys(UnitTable) as DisplayUnit[]);

/** Own keys only, so stored or typed texts such as "constructor" are not units. */
export function isDisplayUnit(value: unknown): value is DisplayUnit {
  return typeof value === 'string' && Object.hasOwn(UnitTable, value);
}
