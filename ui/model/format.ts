// Formatting shown to the user: file sizes and file names.

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

/** Rounds half up (away from zero for positives) at the given decimals, as text. */
function fixedHalfUp(value: number, decimals: number): string {
  const factor = 10 ** decimals;
  // The small epsilon keeps values like 1.25 (stored as 1.2499999…) rounding up.
  const rounded = Math.round(value * factor + 1e-9) / factor;
  return rounded.toFixed(decimals);
}

/** Byte counts as "0 B", "512 B", "1.5 KB", "1.00 MB", "1.00 GB". */
export function formatSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes <= 0) return '0 B';
  if (bytes >= GB) return `${fixedHalfUp(bytes / GB, 2)} GB`;
  if (bytes >= MB) return `${fixedHalfUp(bytes / MB, 2)} MB`;
  if (bytes >= KB) return `${fixedHalfUp(bytes / KB, 1)} KB`;
  return `${bytes} B`;
}

/** Last component of a path split at "/" and "\"; "documento.pdf" when empty. */
export function fileNameOf(path: string | null | undefined): string {
  const pieces = (path ?? '').split(/[\\/]/);
  const last = pieces[pieces.length - 1];
  return last ? last : 'documento.pdf';
}
