// Objects of PDF.js seen with a few properties replaced (a page turned, a page
// drawn from a picture), everything else read from the object itself.

/**
 * `target` with some properties replaced. Everything else is read from the
 * target itself and its methods are bound to it: PDF.js's objects keep private
 * fields, which a method called on a proxy cannot reach.
 */
export function standIn<T extends object>(target: T, replaced: Record<PropertyKey, unknown>): T {
  const bound = new Map<PropertyKey, unknown>();
  return new Proxy(target, {
    get(object, key) {
      if (Object.prototype.hasOwnProperty.call(replaced, key)) return replaced[key];
      const value: unknown = Reflect.get(object, key, object);
      if (typeof value !== 'function') return value;
      if (!bound.has(key)) bound.set(key, (value as (...args: unknown[]) => unknown).bind(object));
      return bound.get(key);
    },
  });
}
