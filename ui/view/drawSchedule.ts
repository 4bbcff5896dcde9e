// When and in which order the document view draws the pages that come within
// range of the visible area. Like the PDF.js viewer's rendering queue, a few
// renders run at once and the page nearest the visible area goes first. While
// the reader flies through the document (PageDown held, a scrollbar dragged)
// nothing new starts: the pages only pass by, and drawing them would keep busy
// the one script thread that the key presses and the scrolling also wait for
// (holding PageDown through 429 pages: every page passed drawn made each press
// wait for a render). Drawing resumes once the view slows down.

export interface DrawScheduleHost {
  /** Draws the page (resolves once its render has ended, however it ended). */
  draw(pageNumber: number): Promise<void>;
  /** How far the page's box lies from the visible area, in CSS pixels (0 when visible). */
  distance(pageNumber: number): number;
}

/** Renders under way at once: one on the script thread while the worker prepares the next. */
export const DRAWS_AT_ONCE = 2;
/** The span over which the view's speed is judged. */
export const FLIGHT_WINDOW_MS = 250;
/** Moving more than this many screens within the window counts as flying. */
export const FLIGHT_SCREENS = 1.2;
/** How often a deferred start looks again whether the view has slowed down. */
export const FLIGHT_RECHECK_MS = 80;

interface Move {
  readonly at: number;
  readonly top: number;
}

export class DrawSchedule {
  private readonly wanted = new Set<number>();
  private running = 0;
  private moves: Move[] = [];
  private screen = 0;
  private recheck: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  constructor(
    private readonly host: DrawScheduleHost,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** The page came within range: it is drawn in its turn. */
  want(pageNumber: number): void {
    this.wanted.add(pageNumber);
    this.pump();
  }

  /** The page left the range before its turn came. */
  drop(pageNumber: number): void {
    this.wanted.delete(pageNumber);
  }

  /** The view scrolled to `top` with a visible extent of `screen` pixels. */
  scrolled(top: number, screen: number): void {
    const at = this.now();
    this.screen = screen;
    this.moves.push({ at, top });
    this.moves = this.movesInWindow(at);
  }

  /** Nothing more is started (the pass is over). */
  stop(): void {
    this.stopped = true;
    this.wanted.clear();
    if (this.recheck !== null) clearTimeout(this.recheck);
    this.recheck = null;
  }

  /** Whether the view covered more than FLIGHT_SCREENS screens within the last window. */
  flying(): boolean {
    const recent = this.movesInWindow(this.now());
    if (recent.length < 2 || this.screen <= 0) return false;
    const tops = recent.map((m) => m.top);
    return Math.max(...tops) - Math.min(...tops) > FLIGHT_SCREENS * this.screen;
  }

  /** The moves no older than the flight window at time `at`. */
  private movesInWindow(at: number): Move[] {
    return this.moves.filter((m) => at - m.at <= FLIGHT_WINDOW_MS);
  }

  private pump(): void {
    if (this.stopped || this.wanted.size === 0 || this.running >= DRAWS_AT_ONCE) return;
    if (this.flying()) {
      this.recheck ??= setTimeout(() => {
        this.recheck = null;
        this.pump();
      }, FLIGHT_RECHECK_MS);
      return;
    }
    while (this.running < DRAWS_AT_ONCE && this.wanted.size > 0) {
      // When every waiting page has a free slot there is no order to choose and
      // no distance is measured: measuring right after a new layout was
      // committed makes the browser lay out the whole document before the
      // first render is even asked for, where the worker could already work.
      const next = this.wanted.size <= DRAWS_AT_ONCE - this.running ? Math.min(...this.wanted) : this.nearest();
      this.wanted.delete(next);
      this.running += 1;
      void this.host
        .draw(next)
        .catch(() => undefined)
        .finally(() => {
          this.running -= 1;
          this.pump();
        });
    }
  }

  private nearest(): number {
    let best = 0;
    let bestDistance = Infinity;
    for (const n of this.wanted) {
      const d = this.host.distance(n);
      if (d < bestDistance || (d === bestDistance && n < best)) {
        best = n;
        bestDistance = d;
      }
    }
    return best;
  }
}
