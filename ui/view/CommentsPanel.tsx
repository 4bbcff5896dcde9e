// CommentsPanel — the document's annotations in the left panel, page by
// page: the kind, author, date and text of each, its replies under it,
// filters by author and by kind, and the preference "Autor". A click on one
// leads to it on its page; "Responder" answers it with a note, "Eliminar"
// removes it (links and form fields cannot be removed here).
//
// Usage:
//   <CommentsPanel list={shownAnnotations(state)} author={state.annotationAuthor}
//                  onAuthorChange={…} onShow={(a) => …} onReply={(a, text) => …} onDelete={(a) => …} />
// `list` is null while the engine has not answered for the document.
import { MessageSquareText, Reply, Trash2 } from 'lucide-react';
import { useState } from 'react';
import {
  annotationDate,
  authorOf,
  canChange,
  filterChoices,
  kindLabel,
  NO_FILTER,
  threadsByPage,
  type AnnotationFilter,
  type AnnotationThread,
} from '../model/annotations';
import type { AnnotationList } from '../model/types';
import type { AnnotationInfo, AnnotationKind } from '../protocol/annotations';

export interface CommentsPanelProps {
  list: AnnotationList | null;
  /** The preference "Autor" as typed. */
  author: string;
  onAuthorChange: (author: string) => void;
  onShow: (annotation: AnnotationInfo) => void;
  onReply: (annotation: AnnotationInfo, text: string) => Promise<void>;
  onDelete: (annotation: AnnotationInfo) => Promise<void>;
}

type EntryActions = Pick<CommentsPanelProps, 'onShow' | 'onReply' | 'onDelete'>;

export function CommentsPanel({ list, author, onAuthorChange, ...actions }: CommentsPanelProps) {
  const [filter, setFilter] = useState<AnnotationFilter>(NO_FILTER);
  return (
    <div className="flex flex-col gap-2 py-2 text-xs">
      <label className="flex items-center gap-1.5 px-1 text-gray-400">
        Autor:
        <input
          type="text"
          value={author}
          placeholder="Usuario"
          onChange={(e) => onAuthorChange(e.target.value)}
          className="h-6 min-w-0 flex-1 rounded border border-white/10 bg-[#2b2e33] px-1.5 text-gray-100"
        />
      </label>
      <CommentsList list={list} filter={filter} onFilter={setFilter} actions={actions} />
    </div>
  );
}

function CommentsList({
  list,
  filter,
  onFilter,
  actions,
}: {
  list: AnnotationList | null;
  filter: AnnotationFilter;
  onFilter: (filter: AnnotationFilter) => void;
  actions: EntryActions;
}) {
  if (!list) return <p className="px-2 text-gray-500">Leyendo comentarios…</p>;
  if (list.error) return <p className="px-2 text-red-300">{`No se pudieron leer los comentarios: ${list.error}`}</p>;
  if (list.annotations.length === 0) {
    return (
      <p className="px-2 text-gray-400" data-testid="no-comments">
        Este documento no tiene comentarios.
      </p>
    );
  }
  const { authors, kinds } = filterChoices(list.annotations);
  // A filter on an author or kind the document no longer has shows everything again.
  const shown: AnnotationFilter = {
    author: filter.author !== null && authors.includes(filter.author) ? filter.author : null,
    kind: filter.kind !== null && kinds.includes(filter.kind) ? filter.kind : null,
  };
  const pages = threadsByPage(list.annotations, shown);
  return (
    <>
      <div className="flex gap-1 px-1">
        <select
          aria-label="Filtrar por autor"
          value={shown.author ?? ''}
          onChange={(e) => onFilter({ ...shown, author: e.target.value || null })}
          className="h-6 min-w-0 flex-1 appearance-none rounded border border-white/10 bg-[#2b2e33] px-1 text-gray-200 [color-scheme:dark]"
        >
          <option value="">Todos los autores</option>
          {authors.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
        <select
          aria-label="Filtrar por tipo"
          value={shown.kind ?? ''}
          onChange={(e) => onFilter({ ...shown, kind: (e.target.value || null) as AnnotationKind | null })}
          className="h-6 min-w-0 flex-1 appearance-none rounded border border-white/10 bg-[#2b2e33] px-1 text-gray-200 [color-scheme:dark]"
        >
          <option value="">Todos los tipos</option>
          {kinds.map((kind) => (
            <option key={kind} value={kind}>
              {kindLabel(kind)}
            </option>
          ))}
        </select>
      </div>
      {pages.length === 0 ? (
        <p className="px-2 text-gray-400">Ningún comentario coincide con los filtros.</p>
      ) : (
        <div aria-label="Comentarios" data-testid="comment-list" className="flex flex-col gap-2">
          {pages.map(({ page, threads }) => (
            <section key={page} data-comment-page={page} aria-label={`Página ${page}`}>
              <h3 className="px-1 pb-1 text-[11px] font-semibold uppercase tracking-wide text-gray-500">{`Página ${page}`}</h3>
              <ul className="flex flex-col gap-1">
                {threads.map((thread) => (
                  <ThreadEntry key={thread.annotation.id} thread={thread} actions={actions} />
                ))}
              </ul>
            </section>
          ))}
        </div>
      )}
    </>
  );
}

function ThreadEntry({ thread, actions }: { thread: AnnotationThread; actions: EntryActions }) {
  const { annotation: a, replies } = thread;
  const [replying, setReplying] = useState(false);
  const date = annotationDate(a);
  const text = a.contents.trim();
  return (
    <li className="rounded-md border border-white/5 bg-white/[0.03]" data-comment={a.id}>
      <button
        type="button"
        title={`Ver en la página ${a.page}`}
        onClick={() => actions.onShow(a)}
        className="flex w-full items-start gap-2 rounded-md p-2 text-left hover:bg-white/5"
      >
        <MessageSquareText size={14} aria-hidden="true" className="mt-0.5 shrink-0 text-amber-300" />
        <span className="min-w-0 flex-1 break-words">
          <span className="block font-semibold text-gray-100" data-testid="comment-kind">
            {kindLabel(a.kind)}
          </span>
          <span className="block text-gray-400">{date ? `${authorOf(a)} · ${date}` : authorOf(a)}</span>
          {text && <span className="mt-0.5 block whitespace-pre-wrap text-gray-200">{text}</span>}
        </span>
      </button>
      <div className="flex justify-end gap-1 border-t border-white/5 px-2 py-1">
        <button
          type="button"
          onClick={() => setReplying(true)}
          className="flex items-center gap-0.5 rounded px-1 text-[11px] text-blue-300 hover:bg-white/5 hover:text-blue-200"
        >
          <Reply size={12} aria-hidden="true" />
          Responder
        </button>
        {canChange(a) && (
          <button
            type="button"
            onClick={() => void actions.onDelete(a)}
            className="flex items-center gap-0.5 rounded px-1 text-[11px] text-red-300 hover:bg-white/5 hover:text-red-200"
          >
            <Trash2 size={12} aria-hidden="true" />
            Eliminar
          </button>
        )}
      </div>
      {replying && (
        <ReplyForm
          onSend={(reply) => {
            setReplying(false);
            return actions.onReply(a, reply);
          }}
          onCancel={() => setReplying(false)}
        />
      )}
      {replies.length > 0 && (
        <ul aria-label="Respuestas" className="ml-3 flex flex-col gap-1 border-l border-white/10 pb-1 pl-1">
          {replies.map((reply) => (
            <ThreadEntry key={reply.annotation.id} thread={reply} actions={actions} />
          ))}
        </ul>
      )}
    </li>
  );
}

function ReplyForm({ onSend, onCancel }: { onSend: (text: string) => Promise<void>; onCancel: () => void }) {
  const [text, setText] = useState('');
  const blank = text.trim() === '';
  return (
    <form
      className="flex flex-col gap-1 border-t border-white/5 p-2"
      onSubmit={(e) => {
        e.preventDefault();
        if (!blank) void onSend(text);
      }}
    >
      <textarea
        aria-label="Respuesta"
        autoFocus
        rows={2}
        value={text}
        placeholder="Escribe tu respuesta…"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onCancel();
          }
        }}
        className="w-full resize-y rounded border border-white/10 bg-[#2b2e33] p-1 text-gray-100"
      />
      <div className="flex justify-end gap-1">
        <button type="button" onClick={onCancel} className="rounded px-2 py-0.5 text-gray-300 hover:bg-white/5">
          Cancelar
        </button>
        <button
          type="submit"
          disabled={blank}
          className="rounded bg-blue-600 px-2 py-0.5 font-semibold text-white enabled:hover:bg-blue-500 disabled:opacity-40"
        >
          Enviar
        </button>
      </div>
    </form>
  );
}
