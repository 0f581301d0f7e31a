/** Shown over the canvas area while there is no model; it never takes pointer events. */
export function EmptyState() {
  return (
    <div className="empty">
      <div className="empty-mark" aria-hidden="true">
        ◇
      </div>
      <h2>Start with a spark.</h2>
      <p>
        Write a prompt, attach a sketch,
        <br />
        or explore an example to get started.
      </p>
    </div>
  );
}
