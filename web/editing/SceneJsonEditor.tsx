export interface SceneJsonEditorProps {
  text: string;
  /** The controls are disabled or a gizmo drag runs. */
  disabled: boolean;
  onText(text: string): void;
  onApply(): void;
  onClose(): void;
}

/** The current document as editable JSON text, floating over the view. */
export function SceneJsonEditor({ text, disabled, onText, onApply, onClose }: SceneJsonEditorProps) {
  return (
    <section className="json">
      <div className="json-header">
        <h2>SCENE JSON</h2>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
      <textarea
        aria-label="Scene JSON"
        spellCheck={false}
        value={text}
        disabled={disabled}
        onChange={(event) => onText(event.target.value)}
      />
      <button type="button" className="primary" disabled={disabled} onClick={onApply}>
        Apply JSON
      </button>
    </section>
  );
}
