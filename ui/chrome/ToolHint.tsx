// The blue strip under the ribbon that explains the active on-page tool.
//
// Usage: <ToolHint activeTool={state.activeTool} hasDocument={!!activeTab}
//                  onExit={() => setState({ activeTool: 'pan' })} />
import type { ToolId } from '../model/types';

const HINTS: Readonly<Record<ToolId, string | null>> = {
  pan: null,
  'edit-content':
    'Modo Editar contenido: pasa el mouse sobre cualquier texto (azul) o imagen (verde) del PDF y haz clic para modificar, mover, reemplazar o eliminar.',
  text: 'Modo Texto nuevo: haz clic en cualquier punto del PDF para escribir.',
  'insert-image': 'Modo Insertar imagen: haz clic en la página donde quieres colocar un logo, foto o sello PNG/JPG.',
  highlight: 'Modo Resaltar: arrastra sobre el texto o área que deseas resaltar.',
  rect: 'Modo Recuadro: arrastra sobre la página para dibujar un borde.',
  redact: 'Modo Censurar: arrastra sobre el dato confidencial para eliminarlo definitivamente.',
  sign: 'Modo Firma: haz clic en la página donde deseas estampar tu firma.',
  'signature-box': 'Dibuja en la página el recuadro de la firma.',
};

export function toolHintOf(tool: ToolId): string | null {
  return HINTS[tool] ?? null;
}

export interface ToolHintProps {
  activeTool: ToolId;
  hasDocument: boolean;
  onExit: () => void;
}

export function ToolHint({ activeTool, hasDocument, onExit }: ToolHintProps) {
  const hint = toolHintOf(activeTool);
  if (!hasDocument || hint === null) return null;
  return (
    // A fixed 32 px height: the search box moves down by exactly this much.
    <div className="flex h-8 shrink-0 items-center gap-3 border-b border-blue-400/30 bg-blue-600/90 px-4 text-xs text-white">
      <span className="min-w-0 flex-1 truncate" title={hint}>
        {hint}
      </span>
      <button
        type="button"
        className="shrink-0 rounded bg-white/15 px-2 py-0.5 font-medium hover:bg-white/25"
        onClick={onExit}
      >
        Salir (Esc)
      </button>
    </div>
  );
}
