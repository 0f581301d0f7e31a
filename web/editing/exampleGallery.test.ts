import { describe, expect, it } from 'vitest';
import { exampleTemplates } from '../scene/examples';
import { examplePicture, shownExamples, type GalleryCategory } from './exampleGallery';

const names = (category: GalleryCategory, search: string) =>
  shownExamples(exampleTemplates, category, search).map((template) => template.name);

describe('the model library filter', () => {
  it.each<[GalleryCategory, string, string[]]>([
    ['All', '', exampleTemplates.map((template) => template.name)],
    // The racket's description ends in "tennis ball", so it is found too.
    ['All', 'ball', ['Basketball', 'Football', 'Tennis racket']],
    ['All', 'BALL', ['Basketball', 'Football', 'Tennis racket']],
    ['Sports', 'robot', []],
    ['Cartoons', '', ['Sunny duck', 'Pocket dinosaur', 'Toy car', 'Storybook castle']],
    // Name and description are searched as one text joined by a space.
    ['All', 'cat a seated', ['Curious cat']],
    // The search text is not trimmed.
    ['All', 'robot  ', []],
  ])('shows %s matching "%s"', (category, search, expected) => {
    expect(names(category, search)).toEqual(expected);
  });

  it('finds each picture under /examples/', () => {
    expect(examplePicture('robot')).toBe('/examples/robot.png');
  });
});
