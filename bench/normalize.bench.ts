import { normalizeScene } from '../web/scene/schema';
import { measure } from './measure';

/** 100 groups of two boxes: 300 nodes at the complexity limit, the largest document allowed. */
function threeHundredNodes(): unknown {
  return {
    version: 2,
    nodes: Array.from({ length: 100 }, (_, g) => ({
      type: 'group',
      name: `Group ${g}`,
      position: [g * 0.1, 0, 0],
      children: [0, 1].map((b) => ({
        type: 'box',
        name: `Box ${g}.${b}`,
        params: { width: 0.2, height: 0.3, depth: 0.4, extra: 'dropped' },
        position: [0, b, 0],
        rotation: [0, 450, -30],
        scale: [1, 1, -1],
        material: { color: '#a1b2c3', metalness: 0.3, roughness: 0.5 },
      })),
    })),
  };
}

/** 36 lathes of 128 profile points each (589,824 of the 600,000 complexity budget). */
function longProfiles(): unknown {
  const points = Array.from({ length: 128 }, (_, i) => {
    const t = i / 127;
    return [i === 0 || i === 127 ? 0 : 0.5 + 0.2 * Math.sin(t * Math.PI * 6), t * 2];
  });
  return {
    version: 2,
    nodes: Array.from({ length: 36 }, (_, i) => ({ type: 'lathe', params: { points, segments: 48 }, position: [i, 0, 0] })),
  };
}

export default function run(): void {
  const nodes = threeHundredNodes();
  const profiles = longProfiles();
  measure('normalizeScene: 300 nodes (100 groups x 2 boxes)', () => normalizeScene(nodes), 500);
  measure('normalizeScene: 36 lathes x 128-point profiles', () => normalizeScene(profiles), 500);
  const normalised = normalizeScene(nodes);
  measure('normalizeScene: its own output again (300 nodes)', () => normalizeScene(normalised), 500);
}
