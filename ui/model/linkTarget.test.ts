import { describe, expect, it } from 'vitest';
import {
  BROKEN_LINK_MESSAGE,
  isFollowableLink,
  resolveLinkTarget,
  UNSUPPORTED_LINK_MESSAGE,
  type DestinationSource,
} from './linkTarget';

// A three-page document whose pages are the objects 10, 20 and 30; named
// destinations map to explicit arrays as PDF.js returns them.
const named: Record<string, unknown[] | null> = {
  'cap.2': [{ num: 20, gen: 0 }, { name: 'XYZ' }, 72, 700, null],
  fin: [{ num: 30, gen: 0 }, { name: 'Fit' }],
  perdido: [{ num: 99, gen: 0 }, { name: 'Fit' }],
};
const doc: DestinationSource = {
  numPages: 3,
  getDestination: async (name) => named[name] ?? null,
  getPageIndex: async (ref) => {
    const index = [10, 20, 30].indexOf(ref.num);
    if (index < 0) throw new Error('Invalid page reference');
    return index;
  },
};

const link = (extra: object) => ({ subtype: 'Link', rect: [0, 0, 10, 10], ...extra });

describe('resolveLinkTarget', () => {
  it.each([
    ['a named destination with a point', { dest: 'cap.2' }, { kind: 'page', page: 2, x: 72, y: 700 }],
    ['a named destination fitting the page', { dest: 'fin' }, { kind: 'page', page: 3, x: null, y: null }],
    [
      'an explicit destination with a page reference and FitH',
      { dest: [{ num: 10, gen: 0 }, { name: 'FitH' }, 500] },
      { kind: 'page', page: 1, x: null, y: 500 },
    ],
    [
      'an explicit destination naming the page by its index',
      { dest: [2, { name: 'XYZ' }, null, null, 0] },
      { kind: 'page', page: 3, x: null, y: null },
    ],
    [
      'FitR, whose reading start is its top left corner',
      { dest: [{ num: 20, gen: 0 }, { name: 'FitR' }, 10, 20, 300, 400] },
      { kind: 'page', page: 2, x: 10, y: 400 },
    ],
    ['a web address', { url: 'https://example.org/a' }, { kind: 'external', url: 'https://example.org/a' }],
    [
      'a mail address PDF.js left unchecked',
      { unsafeUrl: ' mailto:ana@example.org ' },
      { kind: 'external', url: 'mailto:ana@example.org' },
    ],
  ])('%s', async (_label, extra, expected) => {
    expect(await resolveLinkTarget(doc, link(extra))).toEqual(expected);
  });

  it.each([
    ['a name the document lacks', { dest: 'nada' }, BROKEN_LINK_MESSAGE],
    ['a reference to no page', { dest: 'perdido' }, BROKEN_LINK_MESSAGE],
    ['a page index past the end', { dest: [3, { name: 'Fit' }] }, BROKEN_LINK_MESSAGE],
    ['a negative page index', { dest: [-1, { name: 'Fit' }] }, BROKEN_LINK_MESSAGE],
    ['an empty destination', { dest: [] }, BROKEN_LINK_MESSAGE],
    ['a destination of the wrong type', { dest: 42 }, BROKEN_LINK_MESSAGE],
    ['a local file', { unsafeUrl: 'file:///etc/passwd' }, UNSUPPORTED_LINK_MESSAGE],
    ['a script', { unsafeUrl: 'javascript:alert(1)' }, UNSUPPORTED_LINK_MESSAGE],
  ])('reports %s instead of jumping', async (_label, extra, message) => {
    expect(await resolveLinkTarget(doc, link(extra))).toEqual({ kind: 'broken', message });
  });

  it.each([
    ['NextPage', 2, { kind: 'page', page: 3, x: null, y: null }],
    ['PrevPage', 2, { kind: 'page', page: 1, x: null, y: null }],
    ['FirstPage', 3, { kind: 'page', page: 1, x: null, y: null }],
    ['LastPage', 1, { kind: 'page', page: 3, x: null, y: null }],
    ['NextPage', 3, { kind: 'broken', message: BROKEN_LINK_MESSAGE }],
    ['PrevPage', 1, { kind: 'broken', message: BROKEN_LINK_MESSAGE }],
  ])('the named action %s from page %i', async (action, fromPage, expected) => {
    expect(await resolveLinkTarget(doc, link({ action }), fromPage)).toEqual(expected);
  });

  it('treats a failing name lookup as a broken link', async () => {
    const failing = { ...doc, getDestination: async () => Promise.reject(new Error('bad')) };
    expect(await resolveLinkTarget(failing, link({ dest: 'cap.2' }))).toEqual({
      kind: 'broken',
      message: BROKEN_LINK_MESSAGE,
    });
  });
});

describe('isFollowableLink', () => {
  it.each([
    [link({ dest: 'x' }), true],
    [link({ url: 'https://a.b' }), true],
    [link({}), false], // a link without any target
    [link({ action: 'NextPage' }), true],
    [link({ action: 'Print' }), false], // a named action the reader does not run from a link
    [link({ action: 'toString' }), false],
    [{ subtype: 'Widget', rect: [0, 0, 1, 1], url: 'https://a.b' }, false],
    [{ subtype: 'Link', rect: [0, 0, 1], dest: 'x' }, false],
    [{ subtype: 'Link', rect: [0, Number.NaN, 1, 1], dest: 'x' }, false],
  ])('%j → %s', (annotation, expected) => {
    expect(isFollowableLink(annotation)).toBe(expected);
  });
});
