// An annotation as the engine lists it, for tests: a yellow note on page 1
// unless the test says otherwise.
import type { AnnotationInfo } from '../../protocol/annotations';

export function annotationOf(fields: Partial<AnnotationInfo> = {}): AnnotationInfo {
  return {
    id: 'a1',
    page: 1,
    kind: 'note',
    x0: 0.1,
    y0: 0.1,
    x1: 0.2,
    y1: 0.2,
    color: '#facc15',
    opacity: 1,
    author: 'Ana Gómez',
    contents: 'Revisar esta cifra',
    created: '2025-03-05T14:07:00Z',
    modified: '',
    reply_to: '',
    has_appearance: true,
    editable: true,
    ...fields,
  };
}
