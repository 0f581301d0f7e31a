/**
 * The presentation look: settings with their sanitiser, the lighting presets, the saved camera
 * of a viewer snapshot and the sizes of rendered outputs. Every stored or received value passes
 * through the sanitisers here before anything uses it.
 */

export type PresetId = 'studio' | 'daylight' | 'sunset' | 'dramatic';
export type PresentationAspect = 'square' | 'landscape' | 'portrait';
export type PresentationPixels = 1024 | 2048;

export interface PresentationSettings {
  preset: PresetId;
  /** "#" and six hex digits. */
  background: string;
  transparent: boolean;
  shadow: boolean;
  /** Tone-mapping exposure, 0.25 to 2. */
  exposure: number;
  aspect: PresentationAspect;
  /** The longer side of a still. */
  pixels: PresentationPixels;
}

export const defaultPresentationSettings: Readonly<PresentationSettings> = Object.freeze({
  preset: 'studio',
  background: '#18232f',
  transparent: false,
  shadow: true,
  exposure: 1,
  aspect: 'square',
  pixels: 1024,
});

export const minExposure = 0.25;
export const maxExposure = 2;

export interface LightingPreset {
  id: PresetId;
  name: string;
  key: string;
  fill: string;
  rim: string;
  /** Key, fill and rim light intensities. */
  intensities: readonly [number, number, number];
  /** Strength of the room environment lighting. */
  environment: number;
}

/** In the order of the preset buttons. */
export const presentationPresets: readonly LightingPreset[] = Object.freeze([
  { id: 'studio', name: 'Soft studio', key: '#fff1df', fill: '#dbeaff', rim: '#ffffff', intensities: [3, 1.2, 2], environment: 0.7 },
  { id: 'daylight', name: 'Daylight', key: '#ffffff', fill: '#cfe6ff', rim: '#ffffff', intensities: [3.5, 1.5, 1], environment: 1 },
  { id: 'sunset', name: 'Warm sunset', key: '#ffb56b', fill: '#abbcff', rim: '#ffdd9c', intensities: [3, 0.8, 2.5], environment: 0.45 },
  { id: 'dramatic', name: 'Cool rim', key: '#c2d4ff', fill: '#a09aff', rim: '#62e6ff', intensities: [1.8, 0.4, 4], environment: 0.25 },
]);

const presetsById = new Map<unknown, LightingPreset>(presentationPresets.map((preset) => [preset.id, preset]));

export function presetOf(id: PresetId): LightingPreset {
  return presetsById.get(id) ?? presentationPresets[0]!;
}

const hexColour = /^#[0-9a-fA-F]{6}$/;

/** Reads any value as complete settings, replacing each unusable field by its default. */
export function sanitizePresentationSettings(value: unknown): PresentationSettings {
  const fields = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const { preset, background, transparent, shadow, exposure, aspect, pixels } = fields;
  return {
    preset: presetsById.get(preset)?.id ?? defaultPresentationSettings.preset,
    background: typeof background === 'string' && hexColour.test(background) ? background : defaultPresentationSettings.background,
    transparent: transparent === true,
    shadow: shadow !== false,
    exposure:
      typeof exposure === 'number' && Number.isFinite(exposure)
        ? Math.min(maxExposure, Math.max(minExposure, exposure))
        : defaultPresentationSettings.exposure,
    aspect: aspect === 'landscape' || aspect === 'portrait' ? aspect : 'square',
    pixels: pixels === 2048 ? 2048 : 1024,
  };
}

/** Camera position minus the model's centre, divided by the model's radius. */
export interface ViewerCamera {
  eye: [number, number, number];
}

const maxEyeComponent = 50;
const minEyeLength = 0.2;
const maxEyeLength = 50;

/** A copy of a usable saved camera, or undefined: three finite numbers, not too near or far. */
export function sanitizeViewerCamera(value: unknown): ViewerCamera | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const eye = (value as Record<string, unknown>).eye;
  if (!Array.isArray(eye) || eye.length !== 3) return undefined;
  if (!eye.every((c): c is number => typeof c === 'number' && Number.isFinite(c) && Math.abs(c) <= maxEyeComponent)) return undefined;
  const [x, y, z] = eye as [number, number, number];
  const length = Math.hypot(x, y, z);
  if (length < minEyeLength || length > maxEyeLength) return undefined;
  return { eye: [x, y, z] };
}

export interface OutputSize {
  width: number;
  height: number;
}

const aspectRatios = new Map<PresentationAspect, number>([
  ['square', 1],
  ['landscape', 16 / 9],
  ['portrait', 4 / 5],
]);

/** Nearest even number, halves rounding up. */
function even(value: number): number {
  return 2 * Math.floor(value / 2 + 0.5);
}

/**
 * Size of a rendered output: the longer side is the smaller of `cap` and `pixels`, the shape
 * follows `aspect`, and both sides are even (video encoders need that).
 */
export function outputSize(settings: PresentationSettings, cap: number = settings.pixels): OutputSize {
  const ratio = aspectRatios.get(settings.aspect) ?? 1;
  const longer = Math.min(cap, settings.pixels);
  const [width, height] = ratio >= 1 ? [longer, longer / ratio] : [longer * ratio, longer];
  return { width: even(width), height: even(height) };
}
