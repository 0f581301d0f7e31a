import { renderToStaticMarkup } from 'react-dom/server';
import { expect, it } from 'vitest';
import { sceneOf } from '../geometry/testScenes';
import { Viewport } from './Viewport';

it('renders the view’s container, and the "Fit model" button only while it has a document', () => {
  expect(renderToStaticMarkup(<Viewport />)).toBe('<div class="viewport-wrap"><div class="viewport"></div></div>');
  expect(renderToStaticMarkup(<Viewport doc={sceneOf([{ type: 'box' }])} />)).toBe(
    '<div class="viewport-wrap"><div class="viewport"></div><button type="button" class="frame-button">Fit model</button></div>',
  );
});
