// Copying text to the system clipboard. Failures go unreported: the text is
// still there to select by hand.

/** Writes the text through the clipboard service, or the older copy command where that service is missing. */
export async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // Fall through to the copy command.
  }
  copyWithCommand(text);
}

function copyWithCommand(text: string): void {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  try {
    area.select();
    document.execCommand?.('copy');
  } catch {
    // Nothing more to try.
  } finally {
    area.remove();
  }
}
