import type { ReactNode } from 'react';
import { LibraryThumbnail } from './LibraryThumbnail';

export interface LibraryCardProps {
  name: string;
  thumbnail?: Blob;
  /** A small line under the name. */
  detail?: ReactNode;
  trashed: boolean;
  busy: boolean;
  restoreLabel: string;
  onRestore: () => void;
  /** The actions of a card that is not in trash. */
  children: ReactNode;
}

/** One project or component of the library: its picture and name, and its actions or, in trash, its restore button. */
export function LibraryCard({ name, thumbnail, detail, trashed, busy, restoreLabel, onRestore, children }: LibraryCardProps) {
  return (
    <article className="library-card">
      <LibraryThumbnail blob={thumbnail} name={name} />
      <h3>{name}</h3>
      {detail !== undefined && <p className="help">{detail}</p>}
      <div className="row">
        {trashed ? (
          <button type="button" disabled={busy} onClick={onRestore}>
            {restoreLabel}
          </button>
        ) : (
          children
        )}
      </div>
    </article>
  );
}
