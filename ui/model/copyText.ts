// The plain text a selection of the text layer is copied as. The layer lays
// out a page's text items with a line break after each line, so the raw
// selection already has one line per printed line; this cleans it into what
// a reader expects to paste: composed characters (an "ñ" stays one letter
// even when the PDF spells it n + tilde), no blanks at line ends, a word that
// was split with a hyphen at a line's end written whole again, and at most
// one empty line between paragraphs.
export function copyTextOf(selected: string): string {
  const lines = selected
    .replace(/\0/g, '')
    .normalize('NFC')
    .split(/\r\n|\r|\n/)
    .map((line) => line.replace(/[ \t\u00a0]+$/u, ''));
  let text = '';
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if (i === 0) {
      text = line;
      continue;
    }
    // "pági-" then "na": one word broken by the line end (a lower-case letter goes on).
    if (/\p{L}-$/u.test(text) && /^\p{Ll}/u.test(line)) text = text.slice(0, -1) + line;
    else text += '\n' + line;
  }
  return text.replace(/\n{3,}/g, '\n\n').replace(/^\n+|\n+$/g, '');
}
