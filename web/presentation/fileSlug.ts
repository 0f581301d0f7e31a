/** The file name stem of a presentation output, made from its title. */
const maxSlugLength = 80;

export function fileSlug(title: string): string {
  const slug = title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '')
    .slice(0, maxSlugLength);
  return slug || 'model';
}
