// Values, defaults and rules of the tool dialogs, kept apart from the
// drawing so they are tested as plain data.
import type { CompressLevel, ExportDpi, ExportImageFormat, OcrLanguages, ToolDialogKind } from '../model/types';

export interface ToolDialogValues {
  readonly level: CompressLevel;
  readonly find: string;
  readonly replace: string;
  readonly replaceCurrentPageOnly: boolean;
  readonly watermarkText: string;
  readonly watermarkColor: string;
  readonly opacity: number;
  /** Shared by the protect and remove-password kinds. */
  readonly password: string;
  readonly imageFormat: ExportImageFormat;
  readonly dpi: ExportDpi;
  readonly exportCurrentPageOnly: boolean;
  readonly ocrLanguages: OcrLanguages;
  readonly ocrCurrentPageOnly: boolean;
}

export const DEFAULT_TOOL_VALUES: ToolDialogValues = {
  level: 'medium',
  find: '',
  replace: '',
  replaceCurrentPageOnly: false,
  watermarkText: 'CONFIDENCIAL',
  watermarkColor: '#64748b',
  opacity: 0.22,
  password: '',
  imageFormat: 'png',
  dpi: 200,
  exportCurrentPageOnly: false,
  ocrLanguages: 'spa',
  ocrCurrentPageOnly: false,
};

/** The opacity slider: from 0.08 in steps of 0.02; its top of 0.55 is not a step, so 0.54 is the highest value. */
export const OPACITY_MIN = 0.08;
export const OPACITY_MAX = 0.55;
export const OPACITY_STEP = 0.02;

/** A slider reading turned into a clean step value (no floating-point tails), within the reachable range. */
export function snapOpacity(value: number): number {
  if (!Number.isFinite(value)) return DEFAULT_TOOL_VALUES.opacity;
  const steps = Math.floor((OPACITY_MAX - OPACITY_MIN) / OPACITY_STEP + 1e-9);
  const k = Math.min(steps, Math.max(0, Math.round((value - OPACITY_MIN) / OPACITY_STEP)));
  return Number((OPACITY_MIN + k * OPACITY_STEP).toFixed(2));
}

/** The slider's label figure: the opacity as a whole percentage. */
export function opacityPercent(opacity: number): number {
  return Math.round(opacity * 100);
}

const hasNonSpace = (text: string) => text.trim() !== '';

/** Whether the kind's main button can be pressed. "Guardar .TXT" never waits for anything. */
export function mainButtonEnabled(kind: ToolDialogKind, values: ToolDialogValues, busy: boolean): boolean {
  switch (kind) {
    case 'replace-text':
      return !busy && hasNonSpace(values.find);
    case 'watermark':
      return !busy && hasNonSpace(values.watermarkText);
    case 'encrypt':
    case 'decrypt':
      // Any non-empty password is accepted, spaces included.
      return !busy && values.password !== '';
    case 'extracted-text':
      return true;
    case 'compress':
    case 'export-images':
    case 'ocr':
      return !busy;
  }
}

export const COMPRESS_OPTIONS: ReadonlyArray<{ value: CompressLevel; title: string; description: string }> = [
  {
    value: 'low',
    title: 'Ligera (sin pérdida visual)',
    description: 'Limpia objetos duplicados y comprime estructura.',
  },
  {
    value: 'medium',
    title: 'Equilibrada (Recomendada)',
    description: 'Optimiza imágenes a calidad alta y reduce mucho el peso.',
  },
  {
    value: 'high',
    title: 'Máxima (ideal para correos/SECOP)',
    description: 'Máxima reducción de peso en imágenes pesadas.',
  },
];

export const IMAGE_FORMAT_OPTIONS: ReadonlyArray<{ value: ExportImageFormat; label: string; description: string }> = [
  { value: 'png', label: 'PNG', description: 'Máxima nitidez (sin pérdida)' },
  { value: 'jpg', label: 'JPG', description: 'Más liviano (ideal WhatsApp/web)' },
];

export const DPI_OPTIONS: ReadonlyArray<{ value: ExportDpi; text: string }> = [
  { value: 150, text: '150 DPI — Rápido / Pantalla' },
  { value: 200, text: '200 DPI — Alta calidad (Recomendado)' },
  { value: 300, text: '300 DPI — Calidad impresión' },
];

export function asDpi(value: string | number): ExportDpi {
  const n = Number(value);
  return n === 150 || n === 300 ? n : 200;
}

export const OCR_LANGUAGE_OPTIONS: ReadonlyArray<{ value: OcrLanguages; label: string }> = [
  { value: 'spa', label: 'Español' },
  { value: 'eng', label: 'Inglés' },
  { value: 'spa+eng', label: 'Español + Inglés' },
];
