import { useEffect, useRef, type KeyboardEvent, type RefObject, type SyntheticEvent } from 'react';

export interface ModalDialogOptions {
  /** While this answers true, Escape and cancel requests are ignored. */
  isWorking?: () => boolean;
  /** Call `onClose` too when the browser closes the element on its own, so the owner's state follows it. */
  followBrowserClose?: boolean;
}

export interface ModalDialogHandlers {
  onCancel(event: SyntheticEvent): void;
  onKeyDown(event: KeyboardEvent<HTMLDialogElement>): void;
}

/**
 * Shows the dialog as a modal for as long as the component is mounted. Escape never closes the
 * element by itself: it asks the owner to close, unless work is running.
 */
export function useModalDialog(
  dialogRef: RefObject<HTMLDialogElement | null>,
  onClose: () => void,
  { isWorking, followBrowserClose = false }: ModalDialogOptions = {},
): ModalDialogHandlers {
  const latest = useRef({ onClose, isWorking });
  latest.current = { onClose, isWorking };
  const followsBrowser = useRef(followBrowserClose);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    dialog.showModal();
    if (!followsBrowser.current) return () => dialog.close();
    let closing = false;
    const onClosed = () => {
      if (!closing) latest.current.onClose();
    };
    dialog.addEventListener('close', onClosed);
    return () => {
      closing = true;
      dialog.removeEventListener('close', onClosed);
      dialog.close();
    };
  }, [dialogRef]);

  const onCancel = (event: SyntheticEvent) => {
    event.preventDefault();
    if (!latest.current.isWorking?.()) latest.current.onClose();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDialogElement>) => {
    if (event.key === 'Escape') onCancel(event);
  };
  return { onCancel, onKeyDown };
}
