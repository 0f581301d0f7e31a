import { describe, expect, it } from 'vitest';
import { UnitTable, displayUnits, isDisplayUnit } from './units';

describe('UnitTable', () => {
  it('lists the units in select order with metres per unit', () => {
    expect(displayUnits.map((unit) => [unit, UnitTable[unit]])).toEqual([
      ['mm', 0.001],
      ['cm', 0.01],
      ['m', 1],
      ['in', 0.0254],
    ]);
  });

  it.each([
    ['mm', true],
    ['in', true],
    ['MM', false],
    ['km', false],
    ['constructor', false],
    ['__proto__', false],
    ['toString', false],
    [1, false],
  ])('isDisplayUnit(%j) is %s', (value, expected) => {
    expect(isDisplayUnit(value)).toBe(expected);
  });
});
