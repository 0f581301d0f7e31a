import type { MeshJob } from './ledger';
import type { MeshService } from './meshSettings';

const uncertainLine =
  'Submission may have reached the provider. Check its dashboard before starting another; this request will not be retried.';
const shownJobs = 10;

/** The newest jobs of one service, as many as the list shows. */
export function recentJobs(jobs: readonly MeshJob[], service: MeshService): MeshJob[] {
  return jobs.filter((job) => job.provider === service).slice(0, shownJobs);
}

export interface MeshJobEntryProps {
  job: MeshJob;
  canResume: boolean;
  canAdd: boolean;
  onResume(): void;
  onAdd(): void;
}

/** One job of the list: its state, task ids, and the action its status allows. */
export function MeshJobEntry({ job, canResume, canAdd, onResume, onAdd }: MeshJobEntryProps) {
  return (
    <li>
      <strong>{job.name}</strong>
      <p className="help">
        {job.phase} · {job.stopped ? 'stopped / ' : ''}
        {job.status} · {job.progress}% · {job.reserved} credits reserved
      </p>
      {job.status === 'running' && !job.stopped && <progress max={100} value={job.progress} aria-label="Mesh progress" />}
      {job.taskId !== undefined && <p className="mesh-task-id">Task: {job.taskId}</p>}
      {job.previewId !== undefined && <p className="mesh-task-id">Geometry task: {job.previewId}</p>}
      {(job.status === 'unknown' || job.status === 'submitting') && <p className="help">{uncertainLine}</p>}
      {job.status === 'running' && (
        <button type="button" disabled={!canResume} onClick={onResume}>
          Resume checking{job.phase === 'preview' ? ' and texturing' : ''}
        </button>
      )}
      {job.status === 'ready' && (
        <button type="button" disabled={!canAdd} onClick={onAdd}>
          Add generated model
        </button>
      )}
    </li>
  );
}
