import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { MeshJob } from './ledger';
import { MeshJobEntry, recentJobs } from './MeshJobEntry';

const base: MeshJob = {
  id: 'j',
  provider: 'meshy',
  name: 'Owl',
  day: '2026-12-13',
  reserved: 30,
  phase: 'model',
  status: 'running',
  image: false,
  stopped: false,
  progress: 40,
  createdAt: 0,
  taskId: 'task-000001',
};

const render = (job: Partial<MeshJob>, canResume = true, canAdd = true) =>
  renderToStaticMarkup(<MeshJobEntry job={{ ...base, ...job }} canResume={canResume} canAdd={canAdd} onResume={() => {}} onAdd={() => {}} />);

describe('MeshJobEntry', () => {
  it('shows a running job with its progress bar and resume button', () => {
    const html = render({ phase: 'preview' });
    expect(html).toContain('preview · running · 40% · 30 credits reserved');
    expect(html).toContain('<progress max="100" value="40" aria-label="Mesh progress">');
    expect(html).toContain('<p class="mesh-task-id">Task: task-000001</p>');
    expect(html).toContain('>Resume checking and texturing</button>');
  });

  it('shows a stopped running job without a progress bar but resumable', () => {
    const html = render({ stopped: true });
    expect(html).toContain('model · stopped / running · 40% · 30 credits reserved');
    expect(html).not.toContain('<progress');
    expect(html).toContain('<button type="button">Resume checking</button>');
    expect(render({ stopped: true }, false)).toContain('<button type="button" disabled="">Resume checking</button>');
  });

  it.each(['unknown', 'submitting'] as const)('warns that a %s submission may have reached the provider', (status) => {
    const html = render({ status, taskId: undefined, previewId: 'prev-000001', phase: 'refine' });
    expect(html).toContain('Submission may have reached the provider.');
    expect(html).toContain('Geometry task: prev-000001');
    expect(html).not.toContain('<button');
  });

  it('offers a ready model, disabled while the studio is busy', () => {
    expect(render({ status: 'ready', progress: 100 })).toContain('<button type="button">Add generated model</button>');
    expect(render({ status: 'ready' }, true, false)).toContain('<button type="button" disabled="">Add generated model</button>');
    expect(render({ status: 'failed' })).not.toContain('<button');
  });
});

describe('recentJobs', () => {
  it('lists only the selected service, newest first, at most ten', () => {
    const jobs = Array.from({ length: 14 }, (_, index): MeshJob => ({ ...base, id: `j${index}`, provider: index % 7 === 0 ? 'tripo' : 'meshy' }));
    const shown = recentJobs(jobs, 'meshy');
    expect(shown.map((job) => job.id)).toEqual(['j1', 'j2', 'j3', 'j4', 'j5', 'j6', 'j8', 'j9', 'j10', 'j11']);
    expect(recentJobs(jobs, 'tripo').map((job) => job.id)).toEqual(['j0', 'j7']);
  });
});
