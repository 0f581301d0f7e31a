import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { LibraryDialog, type LibraryPlatform } from './LibraryDialog';
import { LibraryThumbnail } from './LibraryThumbnail';
import type { ProjectWorkspace } from './workspace';

const platform = (persist: boolean): LibraryPlatform => ({
  library: {} as LibraryPlatform['library'],
  events: null,
  Channel: null,
  storage: persist ? { persist: async () => true } : null,
  confirm: () => false,
});

function render(disabled: boolean, persist = true): string {
  return renderToStaticMarkup(
    <LibraryDialog
      workspace={{ name: 'Desk', head: null } as unknown as ProjectWorkspace}
      onClose={() => {}}
      onInsert={async () => {}}
      disabled={disabled}
      platform={platform(persist)}
    />,
  );
}

const text = (html: string) => html.replace(/<[^>]*>/g, '');

describe('library dialog', () => {
  it('opens on the Projects tab with an empty search, the trash switch off and the storage footer', () => {
    const html = render(false);
    expect(html).toMatch(/^<dialog class="library" aria-labelledby="([^"]+)"><header class="library-header"><h2 id="\1">Your library<\/h2><button type="button">Close library<\/button>/);
    expect(html).toContain('<div class="row library-tabs" role="group" aria-label="Library section"><button type="button" aria-pressed="true">Projects</button><button type="button" aria-pressed="false">Components</button>');
    expect(html).toContain('<input type="search" aria-label="Search library" placeholder="Search names…" value=""/>');
    expect(html).toContain('<label class="check"><input type="checkbox"/>Show trash</label>');
    expect(text(html)).toContain(
      'Saved on this device and browser. Export project files for backups or moving between devices. Clearing site data removes this library.',
    );
    expect(text(html)).toContain('New projectSave project copyNo projects found.');
    expect(html).toContain(
      '<footer class="library-storage"><p class="help">0.0 MB of device storage used. Keep exported backups. Trash retains projects, components and their assets so they can be restored.</p><button type="button">Protect device storage</button></footer>',
    );
  });

  it('disables every action but "Protect device storage" while the studio is busy, and offers it only where the platform can', () => {
    const html = render(true);
    expect(html).toContain('<button type="button" disabled="">Close library</button>');
    expect(html).toContain('<button type="button" disabled="">New project</button>');
    expect(html).toContain('<button type="button">Protect device storage</button>');
    expect(render(false, false)).not.toContain('Protect device storage');
  });
});

it('shows a placeholder for a missing thumbnail', () => {
  expect(renderToStaticMarkup(<LibraryThumbnail name="Desk" />)).toBe(
    '<div class="thumbnail-placeholder" role="img" aria-label="Preview not available">◇</div>',
  );
});
