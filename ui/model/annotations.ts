// What the interface says of a document's annotations: the Spanish name of
// each kind, what can be done with one (select, delete, retype), the
// threads of replies, the filters of the "Comentarios" list and the date
// shown.
import type { AnnotationInfo, AnnotationKind } from '../protocol/annotations';
import { shownDate } from './signatures';

export const ANNOTATION_KIND_LABELS: Readonly<Record<AnnotationKind, string>> = {
  note: 'Nota',
  highlight: 'Resaltado',
  underline: 'Subrayado',
  strikeout: 'Tachado',
  squiggly: 'Ondulado',
  ink: 'Dibujo a mano',
  line: 'Línea',
  arrow: 'Flecha',
  square: 'Rectángulo',
  circle: 'Elipse',
  freetext: 'Cuadro de texto',
  stamp: 'Sello',
  link: 'Enlace',
  widget: 'Campo de formulario',
  other: 'Otra',
};

/** The kinds in the order the filter offers them. */
export const ANNOTATION_KINDS = Object.keys(ANNOTATION_KIND_LABELS) as AnnotationKind[];

/** A kind the interface does not know (a newer engine) reads as "Otra". */
export function kindLabel(kind: string): string {
  return ANNOTATION_KIND_LABELS[kind as AnnotationKind] ?? ANNOTATION_KIND_LABELS.other;
}

/** Links and form fields belong to the document's workings, not to its comments: the engine refuses to change them. */
export function canChange(a: Pick<AnnotationInfo, 'editable' | 'kind'>): boolean {
  return a.editable && a.kind !== 'link' && a.kind !== 'widget';
}

/** The kinds whose text is what they show on the page, retyped by a double click. */
export function hasOwnText(a: Pick<AnnotationInfo, 'kind'>): boolean {
  return a.kind === 'note' || a.kind === 'freetext';
}

/** Shown for an author the annotation does not name. */
export const UNKNOWN_AUTHOR = 'Sin autor';

export function authorOf(a: Pick<AnnotationInfo, 'author'>): string {
  return a.author.trim() || UNKNOWN_AUTHOR;
}

/** The last change, else the creation, as the interface writes dates; null when neither reads as one. */
export function annotationDate(a: Pick<AnnotationInfo, 'created' | 'modified'>): string | null {
  return shownDate(a.modified) ?? shownDate(a.created);
}

/** An annotation with the replies that answer it, each with its own. */
export interface AnnotationThread {
  readonly annotation: AnnotationInfo;
  readonly replies: readonly AnnotationThread[];
}

export interface PageThreads {
  readonly page: number;
  readonly threads: readonly AnnotationThread[];
}

/** What the list shows: null for either filter means any. */
export interface AnnotationFilter {
  readonly author: string | null;
  readonly kind: AnnotationKind | null;
}

export const NO_FILTER: AnnotationFilter = { author: null, kind: null };

function members(thread: AnnotationThread): AnnotationInfo[] {
  return [thread.annotation, ...thread.replies.flatMap(members)];
}

/**
 * A thread is shown when its first annotation is of the kind chosen (replies
 * are notes whatever they answer) and any annotation of it is by the author
 * chosen; then all of it is shown, so an answer keeps what it answers.
 */
function threadMatches(thread: AnnotationThread, filter: AnnotationFilter): boolean {
  if (filter.kind !== null && thread.annotation.kind !== filter.kind) return false;
  return filter.author === null || members(thread).some((a) => authorOf(a) === filter.author);
}

/**
 * The annotations as threads grouped by page, pages in order and each page's
 * threads in the engine's order. A reply whose annotation is not in the list
 * (or that answers itself through a loop) stands as a thread of its own.
 */
export function threadsByPage(
  annotations: readonly AnnotationInfo[],
  filter: AnnotationFilter = NO_FILTER,
): PageThreads[] {
  const ids = new Set(annotations.map((a) => a.id));
  const answers = new Map<string, AnnotationInfo[]>();
  const roots: AnnotationInfo[] = [];
  for (const a of annotations) {
    if (a.reply_to && a.reply_to !== a.id && ids.has(a.reply_to)) {
      answers.set(a.reply_to, [...(answers.get(a.reply_to) ?? []), a]);
    } else {
      roots.push(a);
    }
  }
  const placed = new Set<string>();
  const build = (a: AnnotationInfo): AnnotationThread => {
    placed.add(a.id);
    const replies = (answers.get(a.id) ?? []).filter((r) => !placed.has(r.id)).map(build);
    return { annotation: a, replies };
  };
  const threads = roots.map(build);
  // Replies caught in a loop reach no root: each stands on its own rather than being lost.
  for (const a of annotations) if (!placed.has(a.id)) threads.push(build(a));
  const pages = new Map<number, AnnotationThread[]>();
  for (const thread of threads) {
    if (!threadMatches(thread, filter)) continue;
    const page = thread.annotation.page;
    pages.set(page, [...(pages.get(page) ?? []), thread]);
  }
  return [...pages.entries()].sort(([a], [b]) => a - b).map(([page, list]) => ({ page, threads: list }));
}

/** The authors and kinds the filters offer: those the list has, authors in alphabetical order. */
export function filterChoices(annotations: readonly AnnotationInfo[]): {
  authors: string[];
  kinds: AnnotationKind[];
} {
  const authors = [...new Set(annotations.map(authorOf))].sort((a, b) => a.localeCompare(b, 'es'));
  const present = new Set(annotations.map((a) => a.kind));
  return { authors, kinds: ANNOTATION_KINDS.filter((kind) => present.has(kind)) };
}

/** The colour of a note's icon where the note has none of its own. */
export const NOTE_ICON_COLOR = '#facc15';

/**
 * The notes the view draws itself, by page: those without an appearance of
 * their own (written by another program), for which PDF.js draws nothing.
 */
export function notesWithoutAppearance(annotations: readonly AnnotationInfo[] | null): Map<number, AnnotationInfo[]> {
  const pages = new Map<number, AnnotationInfo[]>();
  for (const a of annotations ?? []) {
    if (a.kind !== 'note' || a.has_appearance) continue;
    pages.set(a.page, [...(pages.get(a.page) ?? []), a]);
  }
  return pages;
}

/** A note icon's colour: the note's own when it has one (#rrggbb), else yellow. */
export function noteIconColor(a: Pick<AnnotationInfo, 'color'>): string {
  return /^#[0-9a-f]{6}$/i.test(a.color) ? a.color : NOTE_ICON_COLOR;
}
