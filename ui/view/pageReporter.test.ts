import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PageReporter, REPORT_EVERY_MS } from './pageReporter';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup() {
  let clock = 1000;
  const reports: number[] = [];
  const reporter = new PageReporter(
    (page) => reports.push(page),
    () => clock,
  );
  const advance = (ms: number) => {
    clock += ms;
    vi.advanceTimersByTime(ms);
  };
  return { reporter, reports, advance };
}

describe('reporting the current page while scrolling', () => {
  it('reports at once after a quiet spell, then at most once per interval, and always the last page', () => {
    const { reporter, reports, advance } = setup();
    reporter.seen(1);
    expect(reports).toEqual([1]);
    // A page every frame: held back, then the latest one.
    for (const page of [2, 3, 4]) {
      advance(16);
      reporter.seen(page);
    }
    expect(reports).toEqual([1]);
    advance(REPORT_EVERY_MS);
    expect(reports).toEqual([1, 4]);
    advance(REPORT_EVERY_MS * 2);
    reporter.seen(9);
    expect(reports).toEqual([1, 4, 9]);
  });

  it('says nothing when the page did not change, and nothing after it was stopped', () => {
    const { reporter, reports, advance } = setup();
    reporter.seen(3);
    advance(REPORT_EVERY_MS * 2);
    reporter.seen(3);
    expect(reports).toEqual([3]);
    reporter.seen(4);
    advance(10);
    reporter.seen(5);
    reporter.stop();
    advance(REPORT_EVERY_MS * 2);
    expect(reports).toEqual([3, 4]);
  });
});
