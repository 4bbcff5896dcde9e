// The icons of the notes the page's drawing lacks: a note written by another
// program without an appearance of its own shows nothing in PDF.js, so the
// view draws one at its box. A click on it reaches the page box, which
// selects the note there like any annotation; its text is the tooltip.
import { StickyNote } from 'lucide-react';
import { noteIconColor } from '../model/annotations';
import type { AnnotationInfo } from '../protocol/annotations';
import { boxPlacement } from './pageTools';

export function NoteIcons({ notes }: { notes: readonly AnnotationInfo[] }) {
  return notes.map((note) => {
    const text = note.contents.trim() || 'Nota';
    return (
      <div
        key={note.id}
        role="img"
        aria-label={text}
        title={text}
        data-testid="note-icon"
        data-annotation={note.id}
        className="absolute flex items-start justify-start"
        style={{ ...boxPlacement(note), cursor: 'pointer' }}
      >
        <StickyNote
          aria-hidden="true"
          className="h-full max-h-6 w-full max-w-6"
          color="#78350f"
          fill={noteIconColor(note)}
          strokeWidth={1.5}
        />
      </div>
    );
  });
}
