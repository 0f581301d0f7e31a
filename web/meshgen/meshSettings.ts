/**
 * The two mesh-generation services' fixed addresses. They are settings of the build, never of
 * the user, so a saved key can only go to its own service; the desktop host's URL allow-list
 * admits exactly these API paths and download hosts.
 */
export type MeshService = 'meshy' | 'tripo';

export const meshServices: readonly MeshService[] = ['meshy', 'tripo'];

/**
 * A test build of the desktop program may name a loopback stand-in for Tripo's API, which only
 * that build's host admits; every other build talks to Tripo itself.
 */
const testTripoApiOrigin: string | undefined = import.meta.env.VITE_TEST_TRIPO_API_ORIGIN;

export const meshApiOrigins: Readonly<Record<MeshService, string>> = {
  meshy: 'https://api.meshy.ai',
  tripo: testTripoApiOrigin || 'https://api.tripo3d.ai',
};

/** The base every request path is appended to. */
export const meshApiBase: Readonly<Record<MeshService, string>> = {
  meshy: `${meshApiOrigins.meshy}/openapi`,
  tripo: `${meshApiOrigins.tripo}/v3`,
};

export const meshModelId: Readonly<Record<MeshService, string>> = {
  meshy: 'meshy-7.1',
  tripo: 'v3.1-20260211',
};

/** The only hosts a finished model is downloaded from: asset and CDN hosts, Tripo's data hosts. */
export const meshDownloadHosts: Readonly<Record<MeshService, readonly string[]>> = {
  meshy: ['assets.meshy.ai', 'cdn.meshy.ai'],
  tripo: ['cdn.tripo3d.ai', 'tripo-data.rg1.data.tripo3d.com', 'tripo-data.rg1.data.tripo3d.ai'],
};
