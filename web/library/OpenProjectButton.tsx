import { useRef } from 'react';

export interface OpenProjectButtonProps {
  disabled: boolean;
  onFile: (file: File | undefined) => void;
}

/** "Open project": a hidden file chooser for .pelmox packages and scene JSON files. */
export function OpenProjectButton({ disabled, onFile }: OpenProjectButtonProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" disabled={disabled} onClick={() => inputRef.current?.click()}>
        Open project
      </button>
      <input
        ref={inputRef}
        type="file"
        hidden
        aria-label="Open project file"
        accept=".json,.pelmox"
        disabled={disabled}
        onChange={(event) => {
          const file = event.target.files?.[0];
          // Cleared, so that choosing the same file again is a change too.
          event.target.value = '';
          onFile(file);
        }}
      />
    </>
  );
}
