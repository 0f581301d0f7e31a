import type { ProjectHistory, Revision } from '../history/history';

/** The provider line of a listed revision: the provider, and the run time when there was one. */
export function revisionDetail(revision: Revision): string {
  return revision.ms > 0 ? `${revision.provider} · ${(revision.ms / 1000).toFixed(1)}s` : revision.provider;
}

export interface HistoryListProps {
  project: ProjectHistory;
  disabled: boolean;
  onJump: (index: number) => void;
}

/** Every revision of the open project, oldest first; a click makes it the current one. */
export function HistoryList({ project, disabled, onJump }: HistoryListProps) {
  if (project.history.length === 0) return null;
  return (
    <details className="history-section">
      <summary>Revision history · {project.history.length}</summary>
      <ol className="history">
        {project.history.map((revision, index) => (
          <li key={index}>
            <button
              type="button"
              className={index === project.index ? 'active' : undefined}
              disabled={disabled}
              onClick={() => onJump(index)}
            >
              <span className="revision-prompt">{revision.prompt}</span>
              <span className="revision-provider">{revisionDetail(revision)}</span>
            </button>
          </li>
        ))}
      </ol>
    </details>
  );
}
