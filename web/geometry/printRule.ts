/**
 * What the print check calls a vertex, a zero-area face and a flat shell, in one place: print
 * preparation applies it to the printed model in millimetres, and boolean results are held to it
 * in the scene's metres when they are built, so that what the builder calls a solid the print
 * check does too.
 */

/** The print check's default weld cell, mm: corners that round to one cell are one vertex. */
export const printWeldTolerance = 0.001;
/** A face whose doubled area, squared, is at most this (mm⁴) has zero area. */
export const degenerateAreaSquared = 1e-20;
/** A closed shell whose volume is at most this in size (mm³) is flat. */
export const zeroVolume = 1e-12;

const metresPerMillimetre = 0.001;

/** The print check's rule in some unit of length. */
export interface PrintRule {
  /** Weld cell. */
  tolerance: number;
  /** Limit of a zero-area face's doubled area, squared. */
  areaSquared: number;
  /** Limit of a flat shell's volume. */
  volume: number;
}

/** The rule at the default weld cell, in a unit of `metresPerUnit` metres (0.001 for mm, 1 for the scene's metres). */
export function printRuleIn(metresPerUnit: number): PrintRule {
  const perMillimetre = metresPerMillimetre / metresPerUnit;
  return {
    tolerance: printWeldTolerance * perMillimetre,
    areaSquared: degenerateAreaSquared * perMillimetre ** 4,
    volume: zeroVolume * perMillimetre ** 3,
  };
}
