import type { ReactNode } from 'react';

export interface StageHeaderProps {
  /** The project name while there is a current document. */
  title: string | null;
  partCount: number;
  status: string;
  canUndo: boolean;
  canRedo: boolean;
  onUndo: () => void;
  onRedo: () => void;
  /** Further header buttons after Undo and Redo. */
  children?: ReactNode;
}

export function StageHeader({ title, partCount, status, canUndo, canRedo, onUndo, onRedo, children }: StageHeaderProps) {
  return (
    <div className="stage-header">
      <div>
        <p className="eyebrow">YOUR WORKSPACE</p>
        <h1>{title ?? 'Make room for your next idea.'}</h1>
        <p className="status-line">
          {title === null ? 'Describe it, explore it, make it yours.' : `${partCount} parts · ${status}`}
        </p>
      </div>
      <div className="button-row">
        <button type="button" disabled={!canUndo} onClick={onUndo}>
          Undo
        </button>
        <button type="button" disabled={!canRedo} onClick={onRedo}>
          Redo
        </button>
        {children}
      </div>
    </div>
  );
}
