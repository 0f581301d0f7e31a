/**
 * The studio's built-in example models. Each example is plain scene input (no part IDs,
 * not normalised): loaders turn it into JSON text and pass it through the normaliser like
 * any hand-written scene, which gives every part a fresh ID.
 */
import type { NodeType, SceneParams, Vec3 } from './types';

export const exampleCategories = ['Characters', 'Sports', 'Cartoons'] as const;

export type ExampleCategory = (typeof exampleCategories)[number];

export interface ExampleMaterial {
  color: string;
  metalness: number;
  roughness: number;
}

/** One root part as an example writes it: the normaliser fills in everything else. */
export interface ExamplePart {
  name: string;
  type: NodeType;
  params: SceneParams;
  position: Vec3;
  rotation?: Vec3;
  scale?: Vec3;
  material: ExampleMaterial;
}

export interface ExampleTemplate {
  /** Lower case; also the picture's file name ("/examples/" + id + ".png"). */
  id: string;
  /** Card title and the loaded document's name. */
  name: string;
  category: ExampleCategory;
  /** One sentence shown on the card and searched by the gallery. */
  description: string;
  /** A fresh list of root parts on every call, so callers may change what they get. */
  create: () => ExamplePart[];
}

export interface ExampleDocument {
  version: 3;
  name: string;
  units: 'm';
  nodes: ExamplePart[];
}

interface PartExtras {
  rotation?: Vec3;
  scale?: Vec3;
  /** Replaces the usual matte material (the trophy's polished cup). */
  material?: ExampleMaterial;
}

function part(
  name: string,
  type: NodeType,
  params: SceneParams,
  position: Vec3,
  color: string,
  extras: PartExtras = {},
): ExamplePart {
  return {
    name,
    type,
    params,
    position,
    ...(extras.rotation && { rotation: extras.rotation }),
    ...(extras.scale && { scale: extras.scale }),
    material: extras.material ?? { color, metalness: 0.05, roughness: 0.55 },
  };
}

const size = (width: number, height: number, depth: number): SceneParams => ({ width, height, depth });
const ball = (radius: number): SceneParams => ({ radius });
/** Cylinders give one radius: the builder uses it for both ends. */
const radiusHeight = (radius: number, height: number): SceneParams => ({ radius, height });
const radiusTube = (radius: number, tube: number): SceneParams => ({ radius, tube });

/** Both sides of a mirrored pair, left (-x) first. */
const sides = [-1, 1] as const;
/** Steps of a row of evenly spaced parts, centred on 0. */
const steps = (last: number): number[] => Array.from({ length: 2 * last + 1 }, (_, i) => i - last);
/** Stepped positions stay on whole millimetres: their JSON reads 0.61, not 0.6100000000000001. */
const mm = (metres: number): number => Math.round(metres * 1000) / 1000;

function robot(): ExamplePart[] {
  const dark = '#182534';
  const white = '#e2e9e8';
  const grey = '#707e8b';
  const amber = '#f2ac54';
  return [
    part('Body', 'box', size(0.48, 0.55, 0.3), [0, 0.8, 0], '#36a8bb'),
    part('Head', 'box', size(0.55, 0.38, 0.38), [0, 1.3, 0], white),
    part('Left eye', 'sphere', ball(0.045), [-0.14, 1.32, 0.2], dark),
    part('Right eye', 'sphere', ball(0.045), [0.14, 1.32, 0.2], dark),
    part('Antenna', 'cylinder', radiusHeight(0.018, 0.16), [0, 1.57, 0], grey),
    part('Antenna light', 'sphere', ball(0.045), [0, 1.67, 0], amber),
    ...sides.flatMap((s) => [
      part('Arm', 'cylinder', radiusHeight(0.07, 0.42), [0.36 * s, 0.85, 0], white),
      part('Hand', 'sphere', ball(0.09), [0.36 * s, 0.59, 0], amber),
      part('Leg', 'cylinder', radiusHeight(0.075, 0.32), [0.14 * s, 0.36, 0], grey),
      part('Boot', 'box', size(0.21, 0.12, 0.3), [0.14 * s, 0.15, 0.04], white),
    ]),
    ...[-0.09, 0, 0.09].map((x) => part('Control button', 'sphere', ball(0.027), [x, 0.85, 0.16], amber)),
  ];
}

function astronaut(): ExamplePart[] {
  const suit = '#e8e5dc';
  const trim = '#c1cbd0';
  return [
    part('Spacesuit', 'sphere', ball(0.35), [0, 0.85, 0], suit, { scale: [0.85, 1.15, 0.7] }),
    part('Helmet', 'sphere', ball(0.31), [0, 1.38, 0], suit),
    part('Visor', 'sphere', ball(0.25), [0, 1.39, 0.16], '#224a65', { scale: [1, 0.76, 0.55] }),
    part('Life support backpack', 'box', size(0.45, 0.5, 0.23), [0, 0.9, -0.25], '#9aaab2'),
    part('Chest panel', 'box', size(0.22, 0.18, 0.06), [0, 0.95, 0.25], '#e49b49'),
    ...sides.flatMap((s) => [
      part('Sleeve', 'cylinder', radiusHeight(0.095, 0.38), [0.33 * s, 0.87, 0], suit, { rotation: [0, 0, 18 * s] }),
      part('Glove', 'sphere', ball(0.105), [0.39 * s, 0.65, 0], trim),
      part('Trouser', 'cylinder', radiusHeight(0.11, 0.35), [0.15 * s, 0.35, 0], suit),
      part('Boot', 'box', size(0.24, 0.16, 0.33), [0.15 * s, 0.12, 0.05], trim),
    ]),
  ];
}

function cat(): ExamplePart[] {
  const fur = '#d98e52';
  const cream = '#f3cf9b';
  const dark = '#182534';
  return [
    part('Body', 'sphere', ball(0.34), [0, 0.4, 0], fur, { scale: [0.85, 1.1, 0.8] }),
    part('Head', 'sphere', ball(0.3), [0, 0.88, 0.04], '#eaa864'),
    ...sides.flatMap((s) => [
      part('Ear', 'cone', radiusHeight(0.115, 0.23), [0.19 * s, 1.14, 0.03], fur),
      part('Paw', 'sphere', ball(0.11), [0.2 * s, 0.11, 0.16], cream),
      part('Muzzle', 'sphere', ball(0.09), [0.07 * s, 0.79, 0.3], cream),
    ]),
    part('Left eye', 'sphere', ball(0.045), [-0.12, 0.93, 0.31], dark),
    part('Right eye', 'sphere', ball(0.045), [0.12, 0.93, 0.31], dark),
    part('Nose', 'sphere', ball(0.038), [0, 0.83, 0.37], '#714542'),
    part('Tail', 'capsule', { radius: 0.07, length: 0.45 }, [0.35, 0.36, -0.18], fur, { rotation: [0, 0, -30] }),
  ];
}

function basketball(): ExamplePart[] {
  const seam = '#332924';
  return [
    part('Basketball', 'sphere', ball(0.3), [0, 0.31, 0], '#d77932'),
    ...[0, 60, 120].map((y) =>
      part('Panel seam', 'torus', radiusTube(0.3, 0.006), [0, 0.31, 0], seam, { rotation: [0, y, 0] }),
    ),
    part('Equator seam', 'torus', radiusTube(0.3, 0.006), [0, 0.31, 0], seam, { rotation: [90, 0, 0] }),
  ];
}

function football(): ExamplePart[] {
  const white = '#eee9d8';
  return [
    part('Football', 'sphere', ball(0.25), [0, 0.26, 0], '#85482e', { scale: [1.65, 1, 1] }),
    ...sides.map((s) =>
      part('White end stripe', 'torus', radiusTube(0.19, 0.013), [0.28 * s, 0.26, 0], white, { rotation: [0, 90, 0] }),
    ),
    part('Lace seam', 'cylinder', radiusHeight(0.01, 0.24), [0, 0.5, 0], white, { rotation: [0, 0, 90] }),
    ...steps(2).map((k) =>
      part('Cross lace', 'cylinder', radiusHeight(0.009, 0.08), [mm(0.045 * k), 0.502, 0], white, {
        rotation: [90, 0, 0],
      }),
    ),
  ];
}

function racket(): ExamplePart[] {
  const frame = '#ea6b50';
  const string = '#e5e8df';
  return [
    part('Racket frame', 'torus', radiusTube(0.25, 0.018), [0, 0.79, 0], frame, { scale: [0.8, 1.15, 1] }),
    part('Grip', 'cylinder', radiusHeight(0.025, 0.28), [0, 0.15, 0], '#243242'),
    part('Throat', 'cylinder', radiusHeight(0.016, 0.25), [0, 0.41, 0], frame),
    ...steps(3).flatMap((k) => {
      // Strings shorten towards the rim of the oval head.
      const span = Math.sqrt(1 - (k / 4) ** 2);
      return [
        part('Vertical string', 'cylinder', radiusHeight(0.002, 0.48 * span), [mm(0.045 * k), 0.79, 0], string),
        part('Horizontal string', 'cylinder', radiusHeight(0.002, 0.34 * span), [0, mm(0.79 + 0.06 * k), 0], string, {
          rotation: [0, 0, 90],
        }),
      ];
    }),
    part('Tennis ball', 'sphere', ball(0.055), [0.3, 0.055, 0.05], '#c9dc55'),
  ];
}

function skateboard(): ExamplePart[] {
  // Axles and wheels lie across the deck; each part gets its own rotation list.
  const across = (): PartExtras => ({ rotation: [0, 0, 90] });
  return [
    part('Deck', 'box', size(0.25, 0.025, 0.8), [0, 0.12, 0], '#6b8ecc'),
    ...sides.flatMap((e) => [
      part('Axle', 'cylinder', radiusHeight(0.012, 0.29), [0, 0.075, 0.25 * e], '#929ca8', across()),
      ...sides.map((s) =>
        part('Wheel', 'cylinder', radiusHeight(0.045, 0.035), [0.15 * s, 0.045, 0.25 * e], '#ecc369', across()),
      ),
    ]),
  ];
}

function trophy(): ExamplePart[] {
  const gold = '#dbac49';
  return [
    part('Plinth', 'box', size(0.35, 0.1, 0.3), [0, 0.05, 0], '#26374c'),
    part('Stem', 'cylinder', radiusHeight(0.055, 0.25), [0, 0.225, 0], gold),
    part(
      'Cup',
      'lathe',
      {
        points: [
          [0, 0.33],
          [0.07, 0.35],
          [0.15, 0.42],
          [0.21, 0.66],
          [0.19, 0.66],
          [0.13, 0.43],
          [0.05, 0.37],
          [0, 0.37],
        ],
      },
      [0, 0, 0],
      gold,
      { material: { color: gold, metalness: 0.85, roughness: 0.23 } },
    ),
    ...sides.map((s) => part('Handle', 'torus', radiusTube(0.11, 0.025), [0.2 * s, 0.52, 0], gold)),
    part('Plaque', 'box', size(0.18, 0.045, 0.01), [0, 0.055, 0.155], gold),
  ];
}

function duck(): ExamplePart[] {
  const yellow = '#f6cb42';
  return [
    part('Body', 'sphere', ball(0.38), [0, 0.4, 0], yellow, { scale: [1, 0.8, 1.25] }),
    part('Head', 'sphere', ball(0.25), [0, 0.77, 0.25], '#ffdc55'),
    part('Bill', 'sphere', ball(0.19), [0, 0.7, 0.48], '#f28b38', { scale: [1, 0.33, 1] }),
    part('Left eye', 'sphere', ball(0.045), [-0.105, 0.84, 0.46], '#182534'),
    part('Right eye', 'sphere', ball(0.045), [0.105, 0.84, 0.46], '#182534'),
    ...sides.map((s) => part('Wing', 'sphere', ball(0.22), [0.3 * s, 0.44, 0], '#eab43a', { scale: [0.35, 0.8, 1.3] })),
    part('Tail', 'cone', radiusHeight(0.16, 0.28), [0, 0.45, -0.4], yellow, { rotation: [-65, 0, 0] }),
  ];
}

function dino(): ExamplePart[] {
  const green = '#53ab86';
  const light = '#63bb96';
  return [
    part('Body', 'sphere', ball(0.4), [0, 0.58, 0], green, { scale: [0.8, 1.15, 0.8] }),
    part('Head', 'sphere', ball(0.28), [0, 1.13, 0.1], light),
    part('Snout', 'sphere', ball(0.22), [0, 1.04, 0.3], light, { scale: [1, 0.75, 1.2] }),
    part('Left eye', 'sphere', ball(0.045), [-0.14, 1.21, 0.33], '#182534'),
    part('Right eye', 'sphere', ball(0.045), [0.14, 1.21, 0.33], '#182534'),
    part('Belly', 'sphere', ball(0.29), [0, 0.55, 0.25], '#d5e5a2', { scale: [0.8, 1.2, 0.35] }),
    ...sides.flatMap((s) => [
      part('Foot', 'sphere', ball(0.16), [0.23 * s, 0.15, 0.12], green, { scale: [1, 0.7, 1.5] }),
      part('Arm', 'sphere', ball(0.12), [0.33 * s, 0.65, 0.05], green, { scale: [0.6, 1.4, 0.7] }),
    ]),
    part('Tail', 'cone', radiusHeight(0.2, 0.65), [0, 0.35, -0.5], green, { rotation: [-75, 0, 0] }),
    ...[0.4, 0.65, 0.9].map((y) =>
      part('Back spike', 'cone', radiusHeight(0.09, 0.18), [0, y, -0.33], '#eec166', { rotation: [-90, 0, 0] }),
    ),
  ];
}

function car(): ExamplePart[] {
  return [
    part('Body', 'box', size(0.48, 0.22, 0.85), [0, 0.28, 0], '#eb705b'),
    part('Cabin', 'box', size(0.4, 0.23, 0.4), [0, 0.5, -0.05], '#72b8cc'),
    ...sides.flatMap((a) =>
      sides.map((b) =>
        part('Wheel', 'cylinder', radiusHeight(0.12, 0.07), [0.26 * a, 0.15, 0.26 * b], '#263747', {
          rotation: [0, 0, 90],
        }),
      ),
    ),
    ...sides.map((s) =>
      part('Headlight', 'sphere', ball(0.055), [0.16 * s, 0.3, 0.43], '#fff0b8', { scale: [1, 1, 0.35] }),
    ),
  ];
}

function castle(): ExamplePart[] {
  const stone = '#b0bfd4';
  return [
    part('Keep', 'box', size(0.7, 0.6, 0.5), [0, 0.3, 0], stone),
    ...sides.flatMap((s) => [
      part('Tower', 'cylinder', radiusHeight(0.17, 0.8), [0.42 * s, 0.4, 0], stone),
      part('Tower roof', 'cone', radiusHeight(0.22, 0.35), [0.42 * s, 0.975, 0], '#786cae'),
      part('Tower window', 'box', size(0.07, 0.14, 0.01), [0.42 * s, 0.58, 0.171], '#394863'),
    ]),
    part('Gate', 'box', size(0.2, 0.3, 0.02), [0, 0.15, 0.26], '#876448'),
    ...steps(2).map((k) => part('Battlement', 'box', size(0.085, 0.13, 0.5), [mm(0.145 * k), 0.665, 0], stone)),
  ];
}

/** In gallery order; the demo provider also searches them in this order. */
export const exampleTemplates: readonly Readonly<ExampleTemplate>[] = Object.freeze(
  (
    [
      {
        id: 'robot',
        name: 'Workshop robot',
        category: 'Characters',
        description: 'A friendly robot with separate limbs and controls.',
        create: robot,
      },
      {
        id: 'astronaut',
        name: 'Little astronaut',
        category: 'Characters',
        description: 'Spacesuit, visor, gloves, and life support backpack.',
        create: astronaut,
      },
      {
        id: 'cat',
        name: 'Curious cat',
        category: 'Characters',
        description: 'A seated cat with editable ears, paws, and tail.',
        create: cat,
      },
      {
        id: 'basketball',
        name: 'Basketball',
        category: 'Sports',
        description: 'Orange ball with contrasting panel seams.',
        create: basketball,
      },
      {
        id: 'football',
        name: 'Football',
        category: 'Sports',
        description: 'Oval football with raised laces and end stripes.',
        create: football,
      },
      {
        id: 'racket',
        name: 'Tennis racket',
        category: 'Sports',
        description: 'Frame, individual strings, grip, and tennis ball.',
        create: racket,
      },
      {
        id: 'skateboard',
        name: 'Skateboard',
        category: 'Sports',
        description: 'Deck, axles, and four independent wheels.',
        create: skateboard,
      },
      {
        id: 'trophy',
        name: 'Victory trophy',
        category: 'Sports',
        description: 'Metallic cup, handles, and engraved-style plaque.',
        create: trophy,
      },
      {
        id: 'duck',
        name: 'Sunny duck',
        category: 'Cartoons',
        description: 'A cheerful duck with wings, bill, and tail.',
        create: duck,
      },
      {
        id: 'dino',
        name: 'Pocket dinosaur',
        category: 'Cartoons',
        description: 'A friendly dinosaur with belly, spikes, and tail.',
        create: dino,
      },
      {
        id: 'car',
        name: 'Toy car',
        category: 'Cartoons',
        description: 'Bright body, glass cabin, headlights, and wheels.',
        create: car,
      },
      {
        id: 'castle',
        name: 'Storybook castle',
        category: 'Cartoons',
        description: 'Twin towers, pointed roofs, gate, and battlements.',
        create: castle,
      },
    ] satisfies ExampleTemplate[]
  ).map((template) => Object.freeze(template)),
);

const templatesById = new Map(exampleTemplates.map((template) => [template.id, template]));

/**
 * The scene of a catalogue example, built afresh on every call; undefined for any other text
 * (IDs are compared exactly, so "Robot" is not an example).
 */
export function exampleScene(id: string): ExampleDocument | undefined {
  const template = templatesById.get(id);
  if (!template) return undefined;
  return { version: 3, name: template.name, units: 'm', nodes: template.create() };
}
