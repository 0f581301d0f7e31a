import { useState, type KeyboardEvent } from 'react';
import { displayNumber, fieldNumber } from './precisionValues';

export interface NumberFieldProps {
  label: string;
  value: number;
  disabled?: boolean;
  onCommit: (value: number) => void;
}

/**
 * A number input that commits when it is left (or on Enter) and only when its text changed;
 * Escape puts the shown value back. The committed value comes back through `value`.
 */
export function NumberField({ label, value, disabled = false, onCommit }: NumberFieldProps) {
  const display = displayNumber(value);
  const [text, setText] = useState(display);
  const [shown, setShown] = useState(display);
  if (shown !== display) {
    setShown(display);
    setText(display);
  }

  const commit = () => {
    if (text !== display) onCommit(fieldNumber(text));
    setText(display);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      event.currentTarget.blur();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      setText(display);
    }
  };

  return (
    <label className="number-field">
      <span>{label}</span>
      <input
        type="number"
        step="any"
        aria-label={label}
        value={text}
        disabled={disabled}
        onChange={(event) => setText(event.target.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
    </label>
  );
}
