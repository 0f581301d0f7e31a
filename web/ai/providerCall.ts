import type { ProviderSettings } from './providerSettings';

/** The settings of one provider call: the provider's settings plus what the run adds. */
export interface ProviderCall extends ProviderSettings {
  /** The reference image as a PNG, JPEG or WebP data URL. */
  image?: string;
  /** OpenAI in a browser only: send through the same-origin server, which holds the key. */
  useServerKey?: boolean;
}

/** What one client call receives. */
export interface ClientRequest {
  call: ProviderCall;
  system: string;
  user: string;
  signal?: AbortSignal;
}

export const declinedMessage = 'The provider declined this request.';

/** The failure of a call the user stopped. */
export function stopped(): DOMException {
  return new DOMException('Stopped', 'AbortError');
}

/** The parts of a checked image data URL: "data:image/png;base64,AAAA" → image/png and AAAA. */
export function imageParts(dataUrl: string): { mediaType: string; data: string } {
  return {
    mediaType: dataUrl.slice('data:'.length, dataUrl.indexOf(';')),
    data: dataUrl.slice(dataUrl.indexOf(',') + 1),
  };
}
