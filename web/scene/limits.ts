/** Size limits shared by import, building, editing and the library. */

/** Largest model file accepted for import, mesh download or a viewer snapshot's model (25 MiB). */
export const maxModelFileBytes = 26214400;

/** Triangles per imported asset. */
export const maxAssetTriangles = 150000;

/** Sum of asset `bytes` per build, per project history, per project or component (200 MiB). */
export const assetBudgetBytes = 209715200;

/** Decoded texture pixels per imported mesh (32 MiB). */
export const textureBudgetBytes = 33554432;
