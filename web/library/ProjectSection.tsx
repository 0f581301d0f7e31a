import { maxProjectNameLength } from '../history/history';
import { MessageLines } from '../platform/MessageLines';

export interface ProjectSectionProps {
  name: string;
  status: string;
  error: string;
  recoveryNotice: string;
  disabled: boolean;
  onRename: (name: string) => void;
  /** Opens the library dialog. */
  onOpenLibrary: () => void;
}

/** The open project at the top of the panel: its name, where it is saved, and what went wrong. */
export function ProjectSection({ name, status, error, recoveryNotice, disabled, onRename, onOpenLibrary }: ProjectSectionProps) {
  return (
    <section className="workspace-header" aria-label="Project management">
      <label className="field-label">
        Project name
        <input
          type="text"
          value={name}
          maxLength={maxProjectNameLength}
          disabled={disabled}
          onChange={(event) => onRename(event.target.value)}
        />
      </label>
      <button type="button" disabled={disabled} onClick={onOpenLibrary}>
        Projects
      </button>
      <p className="save-status" aria-live="polite">
        {status}
      </p>
      <MessageLines error={error} notice={recoveryNotice} />
    </section>
  );
}
