/**
 * A stand-in for the desktop host inside chromium: the runtime flag and a command bridge
 * that answers the page's host commands from a script the scenario sets, and records every
 * call. Install it with `page.addInitScript(installScriptedHost)` before the page loads.
 */

/** One host command as the page sent it; raw byte arguments are shown as their text. */
export interface HostCall {
  command: string;
  args: unknown;
  headers?: Record<string, string>;
}

/** How the scripted host answers; scenarios change it between calls. */
export interface HostScript {
  calls: HostCall[];
  /** The response head of `fetch_send`. */
  status: number;
  statusText: string;
  /** Final URL after the host followed redirects. */
  finalUrl: string;
  /** Body chunks handed out one per `fetch_read_body`, then the end flag. */
  chunks: string[];
  /** `fetch_send` or `fetch_read_body` never answers (a slow server), so only an abort ends it. */
  hold: 'none' | 'send' | 'body';
  /** Requests outside this prefix are refused as the host's allow-list refuses them. */
  allowedPrefix: string;
  /** What the save dialog answers: a path, or null when the user cancels. */
  savePath: string | null;
}

declare global {
  interface Window {
    __PELMOX_NATIVE__?: boolean;
    __PELMOX_IPC__?: { invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown> };
    hostScript: HostScript;
  }
}

/** Runs in the page before its scripts; must be self-contained. */
export function installScriptedHost(): void {
  const script: HostScript = {
    calls: [],
    status: 200,
    statusText: 'OK',
    finalUrl: '',
    chunks: [],
    hold: 'none',
    allowedPrefix: 'https://api.openai.com/',
    savePath: null,
  };
  const requestId = 7;
  const bodyId = 9;
  const never = () => new Promise<never>(() => undefined);
  const bytesOf = (text: string, flag: number) => {
    const body = new TextEncoder().encode(text);
    const reply = new Uint8Array(body.length + 1);
    reply.set(body);
    reply[body.length] = flag;
    return reply.buffer;
  };

  async function invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown> {
    const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
    script.calls.push({
      command,
      args: raw ? new TextDecoder().decode(args) : structuredClone(args),
      ...(options?.headers ? { headers: { ...options.headers } } : {}),
    });
    switch (command) {
      case 'plugin:http|fetch': {
        const config = JSON.parse(decodeURIComponent(options?.headers?.['client-config'] ?? '{}')) as { url?: string };
        const url = config.url ?? '';
        if (!url.startsWith(script.allowedPrefix)) throw new Error(`url not allowed on the configured scope: ${url}`);
        return requestId;
      }
      case 'plugin:http|fetch_send':
        if (script.hold === 'send') return never();
        return { status: script.status, statusText: script.statusText, url: script.finalUrl, headers: [['content-type', 'text/plain'], ['x-host', 'scripted']], rid: bodyId };
      case 'plugin:http|fetch_read_body': {
        if (script.hold === 'body') return never();
        const chunk = script.chunks.shift();
        return chunk === undefined ? bytesOf('', 1) : bytesOf(chunk, 0);
      }
      case 'plugin:http|fetch_cancel':
      case 'plugin:http|fetch_cancel_body':
      case 'plugin:fs|write_file':
        return null;
      case 'plugin:dialog|save':
        return script.savePath;
      case 'plugin:sealed-coffret|get_item':
        return { value: null };
      default:
        throw new Error(`Command ${command} not found`);
    }
  }

  window.hostScript = script;
  window.__PELMOX_NATIVE__ = true;
  window.__PELMOX_IPC__ = { invoke };
}
