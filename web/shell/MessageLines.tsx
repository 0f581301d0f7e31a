export interface MessageLinesProps {
  error: string;
  notice: string;
}

/** The studio's error line (alert) and notice line (status); each only while it has text. */
export function MessageLines({ error, notice }: MessageLinesProps) {
  return (
    <>
      {error && (
        <div className="error" role="alert">
          {error}
        </div>
      )}
      {notice && (
        <div className="notice" role="status">
          {notice}
        </div>
      )}
    </>
  );
}
