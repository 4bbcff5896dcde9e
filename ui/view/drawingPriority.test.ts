import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterViewPainted, THUMBNAIL_WAIT_MS, viewPainted, viewWillPaint } from './drawingPriority';

describe('thumbnails wait for the document view', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function watch(promise: Promise<void>) {
    const state = { done: false };
    void promise.then(() => (state.done = true));
    return state;
  }

  it('waits until the view has drawn a page of the same document', async () => {
    const doc = {};
    const other = {};
    viewWillPaint(doc);
    const thumbnail = watch(afterViewPainted(doc));
    await vi.advanceTimersByTimeAsync(500);
    expect(thumbnail.done).toBe(false);
    viewPainted(other);
    await vi.advanceTimersByTimeAsync(0);
    expect(thumbnail.done).toBe(false);
    viewPainted(doc);
    // Released once the frame showing the drawn page has gone by.
    await vi.advanceTimersByTimeAsync(50);
    expect(thumbnail.done).toBe(true);
    // Once drawn, later thumbnails of that document do not wait.
    const later = watch(afterViewPainted(doc));
    await vi.advanceTimersByTimeAsync(0);
    expect(later.done).toBe(true);
  });

  it('a view claiming the document in the same update still goes first', async () => {
    const doc = {};
    const thumbnail = watch(afterViewPainted(doc));
    viewWillPaint(doc);
    await vi.advanceTimersByTimeAsync(100);
    expect(thumbnail.done).toBe(false);
  });

  it('does not wait without a view, nor for ever when the view draws nothing', async () => {
    const unseen = watch(afterViewPainted({}));
    await vi.advanceTimersByTimeAsync(0);
    expect(unseen.done).toBe(true);

    const doc = {};
    viewWillPaint(doc);
    const stuck = watch(afterViewPainted(doc));
    await vi.advanceTimersByTimeAsync(THUMBNAIL_WAIT_MS - 10);
    expect(stuck.done).toBe(false);
    await vi.advanceTimersByTimeAsync(20);
    expect(stuck.done).toBe(true);
  });
});
