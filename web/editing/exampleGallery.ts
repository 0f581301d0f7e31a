/** Which examples the model library shows for a category and a search text. */
import { exampleCategories, type ExampleCategory, type ExampleTemplate } from '../scene/examples';

export type GalleryCategory = 'All' | ExampleCategory;

export const galleryCategories: readonly GalleryCategory[] = Object.freeze(['All', ...exampleCategories]);

/** Where the page serves an example's picture. */
export function examplePicture(id: string): string {
  return `/examples/${id}.png`;
}

/**
 * The examples of the category (any for "All") whose lower-cased name and description,
 * joined by a space, contain the lower-cased search text as it was typed, in catalogue order.
 */
export function shownExamples<T extends Pick<ExampleTemplate, 'name' | 'description' | 'category'>>(
  templates: readonly T[],
  category: GalleryCategory,
  search: string,
): T[] {
  const needle = search.toLowerCase();
  return templates.filter(
    (template) =>
      (category === 'All' || template.category === category) &&
      `${template.name} ${template.description}`.toLowerCase().includes(needle),
  );
}
