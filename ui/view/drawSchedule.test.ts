import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DRAWS_AT_ONCE, DrawSchedule, FLIGHT_RECHECK_MS, FLIGHT_WINDOW_MS } from './drawSchedule';

/** A schedule whose draws end when the test says; pages lie at the given distances from the view. */
function setup(distances: Record<number, number> = {}) {
  let clock = 0;
  const started: number[] = [];
  const finishers = new Map<number, () => void>();
  const schedule = new DrawSchedule(
    {
      draw: (n) => {
        started.push(n);
        return new Promise<void>((resolve) => finishers.set(n, resolve));
      },
      distance: (n) => distances[n] ?? 0,
    },
    () => clock,
  );
  const finish = async (n: number) => {
    finishers.get(n)!();
    await Promise.resolve();
    await Promise.resolve();
  };
  const advance = (ms: number) => {
    clock += ms;
    vi.advanceTimersByTime(ms);
  };
  return { schedule, started, finish, advance };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('drawing pages in their turn', () => {
  it('runs a bounded number of draws at once, the page nearest the view first', async () => {
    const { schedule, started, finish } = setup({ 5: 900, 6: 0, 7: 300, 8: 1200 });
    for (const n of [5, 6, 7, 8]) schedule.want(n);
    expect(DRAWS_AT_ONCE).toBe(2);
    // 5 came first and the queue was empty: it starts before the others are known.
    expect(started).toEqual([5, 6]);
    await finish(6);
    expect(started).toEqual([5, 6, 7]);
    await finish(5);
    expect(started).toEqual([5, 6, 7, 8]);
  });

  it('measures no distance while every waiting page has a free slot', async () => {
    const measured: number[] = [];
    const finishers = new Map<number, () => void>();
    const schedule = new DrawSchedule({
      draw: (n) => new Promise<void>((resolve) => finishers.set(n, resolve)),
      distance: (n) => {
        measured.push(n);
        return n === 4 ? 0 : 500;
      },
    });
    schedule.want(2);
    schedule.want(1);
    expect(measured).toEqual([]);
    schedule.want(3);
    schedule.want(4);
    finishers.get(1)!();
    await Promise.resolve();
    await Promise.resolve();
    // Two pages wait for one slot: the nearer one is found by measuring.
    expect(measured.sort()).toEqual([3, 4]);
    expect([...finishers.keys()]).toEqual([2, 1, 4]);
  });

  it('never draws a page that left the range before its turn', async () => {
    const { schedule, started, finish } = setup();
    for (const n of [1, 2, 3, 4]) schedule.want(n);
    schedule.drop(3);
    await finish(1);
    await finish(2);
    expect(started).toEqual([1, 2, 4]);
  });

  it('starts nothing while the view flies through the document, and draws where it stops', () => {
    const { schedule, started, advance } = setup();
    // PageDown held: 720 px every 40 ms on an 800 px screen.
    schedule.scrolled(0, 800);
    advance(40);
    for (let i = 1; i < 5; i += 1) {
      schedule.scrolled(i * 720, 800);
      schedule.want(10 + i);
      schedule.drop(10 + i - 1);
      advance(40);
    }
    // One step is no flight: its page started; the pages passed after it did not.
    expect(started).toEqual([11]);
    // Still within the flight window of the last move: nothing yet.
    advance(FLIGHT_RECHECK_MS);
    expect(started).toEqual([11]);
    advance(FLIGHT_WINDOW_MS);
    expect(started).toEqual([11, 14]);
  });

  it('keeps drawing while the reader scrolls at reading speed', () => {
    const { schedule, started, advance } = setup();
    // A wheel: 100 px every 16 ms is about half a screen per flight window.
    for (let i = 0; i < 10; i += 1) {
      schedule.scrolled(i * 100, 800);
      advance(16);
    }
    schedule.want(3);
    expect(started).toEqual([3]);
  });

  it('starts nothing after it was stopped', () => {
    const { schedule, started, advance } = setup();
    schedule.scrolled(0, 800);
    schedule.scrolled(5000, 800);
    schedule.want(7);
    schedule.stop();
    advance(1000);
    schedule.want(8);
    expect(started).toEqual([]);
  });
});
