import { describe, expect, it } from 'vitest';
import {
  pageSizeLabel,
  propertyRows,
  protectionLabel,
  readableText,
  type PropertiesSource,
} from './documentProperties';

const source = (more: Partial<PropertiesSource> = {}): PropertiesSource => ({
  info: {},
  encryption: '',
  pageCount: 3,
  currentPage: 2,
  pageSize: { width: 595.28, height: 841.89 },
  sizeBytes: 1_572_864,
  path: '/home/ana/Informe.pdf',
  ...more,
});

describe('document properties', () => {
  it.each([
    ['plain Spanish text', 'Año de la señal', 'Año de la señal'],
    // "Á" is C3 81 in UTF-8; PDFDocEncoding reads 0x81 as a dagger.
    ['UTF-8 read as PDFDocEncoding', 'SeÃ±or Ã\u2020lvarez, 20 â\u2021¬', 'Señor Álvarez, 20 €'],
    ['a C1 control character', 'Ã\u0081lvarez', null],
    ['Latin text that only looks like it', 'Ã la carte', 'Ã la carte'],
    ['replacement characters', 'T\ufffdtulo', null],
    ['control characters', 'T\u0001\u0002tulo', null],
    ['white space only', '   ', null],
    ['no text', 42, null],
  ])('%s', (_label, raw, shown) => {
    expect(readableText(raw)).toBe(shown);
  });

  it('makes every row, with what cannot be read shown as a dash', () => {
    const rows = propertyRows(
      source({
        info: {
          Title: 'Memoria anual',
          Author: 'Ana Núñez',
          Subject: 'T\ufffd',
          Keywords: 'pdf, año',
          Creator: 'Writer',
          Producer: 'LibreOffice 7.4',
          CreationDate: "D:20240305090712+00'00'",
          ModDate: 'ayer',
          PDFFormatVersion: '1.7',
        },
      }),
    );
    const created = new Date(Date.UTC(2024, 2, 5, 9, 7, 12));
    expect(Object.fromEntries(rows)).toEqual({
      Título: 'Memoria anual',
      Autor: 'Ana Núñez',
      Asunto: '—',
      'Palabras clave': 'pdf, año',
      Creador: 'Writer',
      Productor: 'LibreOffice 7.4',
      Creado: expect.stringContaining(` de marzo de 2024, ${String(created.getHours()).padStart(2, '0')}:07`),
      Modificado: '—',
      'Versión PDF': '1.7',
      Páginas: '3',
      'Tamaño de página': '210 × 297 mm (595 × 842 pt), página 2',
      'Tamaño del archivo': '1.50 MB (1\u00a0572\u00a0864 bytes)',
      Protección: 'Ninguna',
      Ruta: '/home/ana/Informe.pdf',
    });
    expect(rows.map(([label]) => label)[0]).toBe('Título');
  });

  it('names the protection and the unknowns', () => {
    expect(protectionLabel('AES 256')).toBe('Contraseña, cifrado AES de 256 bits');
    expect(protectionLabel('Unknown')).toBe('Contraseña, cifrado desconocido');
    expect(protectionLabel('')).toBe('Ninguna');
    const unknown = Object.fromEntries(propertyRows(source({ encryption: null, pageSize: null, path: null })));
    expect([unknown['Protección'], unknown['Tamaño de página'], unknown.Ruta]).toEqual([
      '—',
      '—',
      'Documento sin guardar',
    ]);
    expect(pageSizeLabel(612, 792)).toBe('216 × 279 mm (612 × 792 pt)');
  });
});
