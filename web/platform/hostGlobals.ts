/**
 * The globals the desktop host defines in its start-up scripts, injected into the app's
 * top frame before any page script runs. The host's scripts must use exactly these names;
 * in a browser none of them exists.
 *
 *   __PELMOX_NATIVE__  true: the page runs inside the desktop host
 *   __PELMOX_IPC__     the command bridge: { invoke(command, args?, options?) }
 *   __PELMOX_OS__      read-only OS information: { eol, osType, platform, family, version, arch, exeExtension }
 */
export const nativeFlagGlobal = '__PELMOX_NATIVE__';
export const hostBridgeGlobal = '__PELMOX_IPC__';
export const osInfoGlobal = '__PELMOX_OS__';

/** Arguments of a host command: a JSON object, or raw bytes for commands that carry a body. */
export type HostArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface HostCallOptions {
  headers?: Record<string, string>;
}

/**
 * Calls one host command by its full name ("plugin:" + plugin + "|" + command). Resolves
 * with the command's JSON reply (null for none) or, for byte replies, an ArrayBuffer;
 * rejects with an Error whose message is the host's message string.
 */
export type HostInvoke = (command: string, args?: HostArgs, options?: HostCallOptions) => Promise<unknown>;

export interface HostBridge {
  invoke: HostInvoke;
}

export interface OsInfo {
  eol: string;
  osType: string;
  platform: string;
  family: string;
  version: string;
  arch: string;
  exeExtension: string;
}
