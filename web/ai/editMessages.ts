/** The sentences an AI edit proposal is refused with, shown to the user as they stand. */
export const editMessages = {
  notObject: 'Expected an operation object.',
  unsupportedField: 'Unsupported operation field. IDs, locks, visibility and mesh geometry cannot be replaced by AI.',
  versionOrCount: 'AI edits must return version 1 with 1–300 operations, not a replacement scene.',
  noScope: 'Choose existing parts or features to edit.',
  tooManyOperations: 'This proposal expands to too many operations. Split it into smaller edits.',
  outsideScope: 'An operation targeted a missing part or a part outside the edit scope.',
  alreadyRemoved: 'An operation targeted an already removed part.',
  emptyUpdate: 'An update must change a field.',
  badName: 'Part names must contain 1–80 characters.',
  transformShape: 'Transforms need three finite numbers.',
  transformRange: 'Transform exceeds the supported limits; the requested value was not applied.',
  explicitRadii:
    'This cylinder has explicit top/bottom radii. Use the diameter operation or update those radii explicitly.',
  badProfile: 'Invalid profile points.',
  badDimension: 'Invalid shape dimension; the requested value was not applied.',
  badMaterial: 'Invalid material value.',
  diameterNeedsList: 'Diameter needs a list of part IDs.',
  badDiameter: 'Choose cylinders and enter a positive diameter in millimeters.',
  notCylinder: 'Diameter editing supports cylindrical parts and cylindrical Boolean cutters only.',
  skewedCylinder:
    'This cylinder has an elliptical or skewed transform. Use uniform radial scaling before setting a diameter.',
  structureOff: 'Enable adding/removing parts to review structural edits.',
  rootNeedsWholeModel: 'Adding a root part requires whole-model scope.',
  badParent: 'New parts need a group or Boolean parent.',
  tooManyNewParts: 'A proposal may add at most 300 parts.',
  badNewPart: 'New parts must be supported procedural shapes.',
  badBooleanOperation: 'Invalid Boolean operation.',
  badNewHierarchy: 'Invalid new part hierarchy.',
  unsupportedOperation: 'Unsupported AI operation.',
  placementChanged:
    'The proposal would move a part center or change its orientation. Turn off Preserve placement only if that is intended.',
  noChanges: 'The proposal makes no changes.',
  stale: 'This preview is stale because the project changed. Request a fresh proposal.',
} as const;

/** Refuses the whole proposal with one sentence. */
export function refuse(message: string): never {
  throw new Error(message);
}
