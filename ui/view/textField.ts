// The one-line text fields laid over a page (the text tool's entry and the
// block editor's field): lettering that previews the text as the engine will
// write it, focus when a new field opens, Enter to confirm and Escape to
// drop it.
import { useEffect, useRef, type CSSProperties, type KeyboardEvent } from 'react';
import { cssFamilyOf } from '../model/fonts';
import type { TextLook } from '../model/types';
import { previewFontPx } from './pageTools';

/** Lettering at the display scale, never smaller than `minPx`. */
export function textFieldStyle(look: TextLook, displayScale: number, minPx: number): CSSProperties {
  const fontPx = previewFontPx(look.fontSize, displayScale, minPx);
  return {
    fontFamily: cssFamilyOf(look.fontFamily),
    fontWeight: look.bold ? 700 : 400,
    fontStyle: look.italic ? 'italic' : 'normal',
    textDecoration: look.underline ? 'underline' : 'none',
    color: look.color,
    fontSize: `${fontPx}px`,
    lineHeight: `${fontPx}px`,
  };
}

/**
 * A field's focus and keys: it takes the focus whenever `focusKey` changes
 * (a field opened anew; typing keeps the caret where it is), Enter confirms
 * without submitting anything else, and Escape drops the field.
 */
export function useTextField(focusKey: unknown, onEnter: () => void, onEscape: () => void) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
  }, [focusKey]);
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      onEnter();
    } else if (e.key === 'Escape') {
      onEscape();
    }
  };
  return { ref, onKeyDown };
}
