/**
 * The front end's folders form one-way layers: a folder of web/ may import its own layer and
 * the layers below it, never one above, and the features never import each other (what two
 * features share moves down). No module may take part in an import cycle. Type-only imports
 * count like any other. `npm run test:layers` checks it; so does `make test`.
 */

const features = ['ai', 'meshgen', 'import', 'print', 'presentation'];

// Bottom first; the features share one layer.
const layers = [
  ['platform'], // the host bridge's page side, host fetch, storage, file saving, error wording, outside requests
  ['scene'], // the scene document: format, normaliser, addressing, operations, scene text
  ['geometry'], // the engine: builder and workers, model readers, export geometry, reduction core
  ['history'], // revisions and project histories
  ['store'], // the project library's records in IndexedDB, and builds that read its assets
  ['viewport'], // the 3D view
  ['editing'], // edit operations, commit path, selection and their panels
  ['library'], // the workspace controller, project files, the library dialog
  features, // AI runs, mesh generation, model import and reduction, 3D printing, presentation
  ['studio'], // the studio root: the only place that composes features
];

const folder = (names) => `^web/(${names.join('|')})/`;

const upward = layers.slice(0, -1).map((layer, index) => ({
  name: `no-upward-from-${layer === features ? 'features' : layer[0]}`,
  comment: `web/${layer.join(', web/')} imports only its own layer and those below`,
  severity: 'error',
  from: { path: folder(layer) },
  to: { path: folder(layers.slice(index + 1).flat()) },
}));

module.exports = {
  forbidden: [
    ...upward,
    {
      name: 'no-feature-to-feature',
      comment: 'a feature uses the layers below, never another feature; what two share moves down',
      severity: 'error',
      from: { path: folder(features) },
      to: { path: folder(features), pathNot: '^web/$1/' },
    },
    {
      name: 'no-unplaced-folder',
      comment: 'every folder of web/ takes its place in the layers above',
      severity: 'error',
      from: { path: '^web/[^/]+/', pathNot: folder(layers.flat()) },
      to: { path: '^web/' },
    },
    {
      name: 'no-circular',
      comment: 'no module imports itself through others',
      severity: 'error',
      from: {},
      to: { circular: true },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
  },
};
