// PDF dates ("D:YYYYMMDDHHmmSSOHH'mm'", every part after the year optional)
// read into instants and shown in Spanish.

const PDF_DATE =
  /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:([Zz])(?:00'?(?:00'?)?)?|([+-])(\d{2})'?(\d{2})?'?)?\s*$/;

/**
 * The instant a PDF date names, or null when the text is no date (or names an
 * impossible one: month 13, 31 February, 25 o'clock). Without a time zone the
 * time is taken as UTC, as PDF.js does.
 */
export function parsePdfDate(raw: unknown): Date | null {
  if (typeof raw !== 'string') return null;
  const match = PDF_DATE.exec(raw.trim());
  if (!match) return null;
  const [, y, mo = '01', d = '01', h = '00', mi = '00', s = '00', , sign, oh = '00', om = '00'] = match;
  const year = Number(y);
  const month = Number(mo);
  const day = Number(d);
  const hour = Number(h);
  const minute = Number(mi);
  const second = Number(s);
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return null;
  if (Number(oh) > 23 || Number(om) > 59) return null;
  const utc = Date.UTC(year, month - 1, day, hour, minute, second);
  // Date.UTC rolls 31 February over into March: such a day does not exist.
  if (new Date(utc).getUTCDate() !== day) return null;
  const offsetMinutes = sign ? (sign === '-' ? -1 : 1) * (Number(oh) * 60 + Number(om)) : 0;
  return new Date(utc - offsetMinutes * 60_000);
}

const MONTHS = [
  'enero',
  'febrero',
  'marzo',
  'abril',
  'mayo',
  'junio',
  'julio',
  'agosto',
  'septiembre',
  'octubre',
  'noviembre',
  'diciembre',
];

/** "5 de marzo de 2024, 09:07" in the machine's local time. */
export function formatSpanishDate(date: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getDate()} de ${MONTHS[date.getMonth()]} de ${date.getFullYear()}, ${two(date.getHours())}:${two(
    date.getMinutes(),
  )}`;
}

/** A relative age for lists: "hoy, 09:07", "ayer, 18:30", else the Spanish date without the time. */
export function formatWhen(date: Date, now: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0');
  const dayStart = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((dayStart(now) - dayStart(date)) / 86_400_000);
  const time = `${two(date.getHours())}:${two(date.getMinutes())}`;
  if (days === 0) return `hoy, ${time}`;
  if (days === 1) return `ayer, ${time}`;
  return `${date.getDate()} de ${MONTHS[date.getMonth()]} de ${date.getFullYear()}`;
}
