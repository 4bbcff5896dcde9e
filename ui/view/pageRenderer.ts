// Draws the document view's pages into their canvases, one render pass at a
// time. A pass is superseded by the next one: its stale steps stop at their
// next check and a render still running on a canvas is cancelled before that
// canvas is resized and drawn again. Like the PDF.js viewer's page buffer,
// only a bounded number of drawn pages keep their pixels: pages far out of
// view are released (canvas back to 0 × 0) and drawn again when they return,
// so scrolling a long document does not keep growing memory.
import { viewPainted } from './drawingPriority';

export interface RenderTaskLike {
  readonly promise: Promise<unknown>;
  cancel(): void;
}

export interface RenderablePage {
  getViewport(params: { scale: number }): { width: number; height: number };
  render(params: {
    canvasContext: CanvasRenderingContext2D;
    viewport: unknown;
    transform?: number[];
  }): RenderTaskLike;
  cleanup?(): unknown;
}

export interface RenderableDocument {
  readonly numPages: number;
  getPage(pageNumber: number): Promise<RenderablePage>;
  /** Releases the document's caches (PDF.js: fonts, parsed objects, images). */
  cleanup?(): Promise<unknown>;
}

export interface PageRendererHost {
  /** The mounted canvas of a page, if any. */
  canvasOf(pageNumber: number): HTMLCanvasElement | undefined;
  /** Canvas pixels per CSS pixel (already capped). */
  pixelRatio(): number;
  /** The canvas's 2-D context, or null when none can be had. */
  context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null;
}

/** Drawn pages kept beyond those within range of the visible area. */
export const DRAWN_PAGE_BUFFER = 12;

/**
 * Quiet time after the last page was drawn before the document's caches are
 * released, as the PDF.js viewer does when its render queue is idle.
 */
export const IDLE_CLEANUP_MS = 10_000;

interface Running {
  readonly task: RenderTaskLike;
  readonly settled: Promise<void>;
}

export class PageRenderer {
  private passNumber = 0;
  private doc: RenderableDocument | null = null;
  private scale = 1;
  private readonly started = new Set<number>();
  private readonly running = new Map<number, Running>();
  /** Pages whose canvas holds a drawing, least recently drawn first. */
  private readonly drawn = new Map<number, true>();
  /** Pages the observer reports within range of the visible area. */
  private readonly inRange = new Set<number>();

  private idleTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly host: PageRendererHost,
    private readonly bufferSize = DRAWN_PAGE_BUFFER,
    private readonly idleCleanupMs = IDLE_CLEANUP_MS,
  ) {}

  /** Starts a new pass at the given display scale; the previous one becomes stale. */
  startPass(doc: RenderableDocument, scale: number): number {
    this.passNumber += 1;
    this.doc = doc;
    this.scale = scale;
    this.started.clear();
    this.inRange.clear();
    for (const running of this.running.values()) running.task.cancel();
    return this.passNumber;
  }

  /** Ends the current pass (the view goes away): nothing more is drawn. */
  stop(): void {
    this.passNumber += 1;
    this.doc = null;
    this.cancelIdleCleanup();
    for (const running of this.running.values()) running.task.cancel();
  }

  get currentPass(): number {
    return this.passNumber;
  }

  /** Pages that currently hold a drawing (for inspection). */
  drawnPages(): number[] {
    return [...this.drawn.keys()];
  }

  /** The observer's report: a page box came within range or left it. */
  setInRange(pageNumber: number, inRange: boolean): void {
    if (inRange) this.inRange.add(pageNumber);
    else this.inRange.delete(pageNumber);
  }

  /** Draws a page in the current pass unless it was already started. */
  async draw(pageNumber: number): Promise<void> {
    const pass = this.passNumber;
    const doc = this.doc;
    if (!doc || this.started.has(pageNumber)) return;
    const canvas = this.host.canvasOf(pageNumber);
    if (!canvas) return; // not marked: a later request may still draw it
    this.started.add(pageNumber);
    this.cancelIdleCleanup();
    try {
      const page = await doc.getPage(pageNumber);
      if (pass !== this.passNumber) return;
      await this.settle(pageNumber);
      if (pass !== this.passNumber) return;
      await this.render(doc, pageNumber, page, canvas);
    } catch {
      // A page that cannot be fetched or drawn stays as it is until the next pass.
    }
  }

  private async render(
    doc: RenderableDocument,
    pageNumber: number,
    page: RenderablePage,
    canvas: HTMLCanvasElement,
  ): Promise<void> {
    const ctx = this.host.context2d(canvas);
    if (!ctx) return;
    const ratio = this.host.pixelRatio();
    const viewport = page.getViewport({ scale: this.scale });
    canvas.width = Math.floor(viewport.width * ratio);
    canvas.height = Math.floor(viewport.height * ratio);
    canvas.style.width = `${Math.floor(viewport.width)}px`;
    canvas.style.height = `${Math.floor(viewport.height)}px`;
    const task = page.render({
      canvasContext: ctx,
      viewport,
      ...(ratio !== 1 ? { transform: [ratio, 0, 0, ratio, 0, 0] } : {}),
    });
    const settled = task.promise.then(
      () => undefined,
      () => undefined,
    );
    this.running.set(pageNumber, { task, settled });
    try {
      await task.promise;
      this.markDrawn(pageNumber);
      viewPainted(doc);
    } finally {
      if (this.running.get(pageNumber)?.task === task) this.running.delete(pageNumber);
      if (this.running.size === 0) this.scheduleIdleCleanup();
    }
  }

  private scheduleIdleCleanup(): void {
    this.cancelIdleCleanup();
    const doc = this.doc;
    if (!doc?.cleanup) return;
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      // Refused while another view of the document is still drawing; the next idle time tries again.
      if (this.doc === doc && this.running.size === 0) doc.cleanup?.().catch(() => undefined);
    }, this.idleCleanupMs);
  }

  private cancelIdleCleanup(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
  }

  /** Waits until a render of an earlier pass on this page's canvas has stopped. */
  private async settle(pageNumber: number): Promise<void> {
    const running = this.running.get(pageNumber);
    if (!running) return;
    running.task.cancel();
    await running.settled;
  }

  private markDrawn(pageNumber: number): void {
    this.drawn.delete(pageNumber);
    this.drawn.set(pageNumber, true);
    this.releaseFarPages();
  }

  /** Releases the least recently drawn pages outside the range while over the buffer. */
  private releaseFarPages(): void {
    let excess = this.drawn.size - this.bufferSize;
    if (excess <= 0) return;
    for (const pageNumber of [...this.drawn.keys()]) {
      if (excess <= 0) break;
      if (this.inRange.has(pageNumber) || this.running.has(pageNumber)) continue;
      this.release(pageNumber);
      excess -= 1;
    }
  }

  private release(pageNumber: number): void {
    this.drawn.delete(pageNumber);
    this.started.delete(pageNumber);
    const canvas = this.host.canvasOf(pageNumber);
    if (canvas) {
      // A 0 × 0 canvas gives its pixel memory back; its CSS size keeps the box's shape.
      canvas.width = 0;
      canvas.height = 0;
    }
    const doc = this.doc;
    if (doc) {
      doc.getPage(pageNumber).then(
        (page) => page.cleanup?.(),
        () => undefined,
      );
    }
  }

  /** A canvas was removed (its page left the page list). */
  forget(pageNumber: number): void {
    this.drawn.delete(pageNumber);
    this.inRange.delete(pageNumber);
  }
}
