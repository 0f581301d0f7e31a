/** What the user asks a mesh service for, and its checks before anything is sent. */
export const polygonTargets = [10000, 30000, 50000] as const;
export type PolygonTarget = (typeof polygonTargets)[number];

export interface MeshInput {
  /** The description; not sent when there is an image. */
  prompt: string;
  /** A base64 PNG or JPEG data URL. */
  image?: string;
  polygons: number;
}

export const meshInputMessages = {
  polygons: 'Choose a supported polygon target.',
  prompt: 'Describe the model in 1–800 characters.',
  image: 'Choose a PNG or JPEG image under 4 MB.',
} as const;

export const maxPromptChars = 800;
export const maxImageChars = 5_600_000;

const imageDataUrl = /^data:image\/(?:png|jpeg);base64,[A-Za-z0-9+/=]*$/;

export function checkMeshInput(input: MeshInput): void {
  if (!(polygonTargets as readonly number[]).includes(input.polygons)) throw new Error(meshInputMessages.polygons);
  if (input.image === undefined) {
    const prompt = input.prompt.trim();
    if (prompt === '' || input.prompt.length > maxPromptChars) throw new Error(meshInputMessages.prompt);
    return;
  }
  if (input.image.length > maxImageChars || !imageDataUrl.test(input.image)) throw new Error(meshInputMessages.image);
}
