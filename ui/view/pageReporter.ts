// Tells the workspace the current page as the reader scrolls, at most every
// REPORT_EVERY_MS, the last one always. Every report updates the tab and so
// re-renders the ribbon, the tabs and the sidebar: once per frame while
// PageDown is held, that work made each key press wait longer.

export const REPORT_EVERY_MS = 120;

export class PageReporter {
  private reported = 0;
  private pending = 0;
  private lastAt = -Infinity;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly report: (page: number) => void,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** The page under the reading line now. */
  seen(page: number): void {
    this.pending = page;
    if (this.timer !== null) return;
    const wait = this.lastAt + REPORT_EVERY_MS - this.now();
    if (wait <= 0) this.flush();
    else this.timer = setTimeout(() => this.flush(), wait);
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private flush(): void {
    this.timer = null;
    if (this.pending === this.reported) return;
    this.reported = this.pending;
    this.lastAt = this.now();
    this.report(this.pending);
  }
}
