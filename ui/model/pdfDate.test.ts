import { describe, expect, it } from 'vitest';
import { formatSpanishDate, formatWhen, parsePdfDate } from './pdfDate';

describe('PDF dates', () => {
  it.each([
    ["D:20240305090712+01'00'", '2024-03-05T08:07:12.000Z'],
    ["D:20240305090712-05'30'", '2024-03-05T14:37:12.000Z'],
    ['D:20240305090712+0100', '2024-03-05T08:07:12.000Z'],
    ["D:20240305090712Z00'00'", '2024-03-05T09:07:12.000Z'],
    ['D:20240305090712Z', '2024-03-05T09:07:12.000Z'],
    ['D:20240305', '2024-03-05T00:00:00.000Z'],
    ['D:2024', '2024-01-01T00:00:00.000Z'],
    ['20240305090712', '2024-03-05T09:07:12.000Z'],
    ["  D:20241231235959+00'00'  ", '2024-12-31T23:59:59.000Z'],
  ])('%s is %s', (raw, iso) => {
    expect(parsePdfDate(raw)?.toISOString()).toBe(iso);
  });

  it.each([
    ['empty', ''],
    ['words', 'martes pasado'],
    ['month 13', 'D:20241301'],
    ['31 February', 'D:20240231'],
    ['25 o’clock', 'D:2024030525'],
    ['trailing junk', 'D:20240305xyz'],
    ['an offset of 30 hours', "D:20240305090712+30'00'"],
    ['no text', 20240305],
  ])('%s is no date', (_label, raw) => {
    expect(parsePdfDate(raw)).toBeNull();
  });

  it('shows dates in Spanish, in local time', () => {
    expect(formatSpanishDate(new Date(2024, 2, 5, 9, 7))).toBe('5 de marzo de 2024, 09:07');
    expect(formatSpanishDate(new Date(1999, 11, 31, 23, 59))).toBe('31 de diciembre de 1999, 23:59');
    const now = new Date(2026, 11, 14, 16, 0);
    expect(formatWhen(new Date(2026, 11, 14, 8, 5), now)).toBe('hoy, 08:05');
    expect(formatWhen(new Date(2026, 11, 13, 22, 30), now)).toBe('ayer, 22:30');
    expect(formatWhen(new Date(2026, 0, 2, 10, 0), now)).toBe('2 de enero de 2026');
  });
});
