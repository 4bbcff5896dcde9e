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
    annotationMode?: number;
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
  /** A page's pixels are complete at `scale` (its reading layers may follow). */
  pageDrawn?(pageNumber: number, page: RenderablePage, scale: number): void;
  /** A page's drawing was given back to save memory. */
  pageReleased?(pageNumber: number): void;
  /**
   * Redrawing a page that shows a drawing goes through a detached canvas, so
   * the reader never sees it blank (a new revision after an edit, a new zoom):
   * `create` makes one, `copy` puts its pixels onto the page's canvas, sized
   * as the detached one, in one step. Without it pages are drawn in place.
   */
  offscreen?: {
    create(): HTMLCanvasElement;
    copy(from: HTMLCanvasElement, to: HTMLCanvasElement): boolean;
  };
}

/** Drawn pages kept beyond those within range of the visible area. */
export const DRAWN_PAGE_BUFFER = 12;

/**
 * Quiet time after the last page was drawn before the document's caches are
 * released, as the PDF.js viewer does when its render queue is idle.
 */
export const IDLE_CLEANUP_MS = 10_000;

/** PDF.js's AnnotationMode.ENABLE_FORMS: every annotation but the form fields' own widgets. */
const ANNOTATION_MODE_ENABLE_FORMS = 2;

interface Running {
  readonly task: RenderTaskLike;
  readonly settled: Promise<void>;
}

/**
 * Where a page's drawing stands, as the PDF.js viewer tracks its pages:
 * not started, being fetched or drawn, drawn (its canvas was handed to a
 * render, which may have stopped early), or failed before its canvas was
 * touched. A state reached in an earlier pass counts as not started.
 */
export type PageRendering = 'initial' | 'running' | 'finished' | 'failed';

interface PageRecord {
  state: PageRendering;
  /** The pass the state was reached in. */
  pass: number;
  /** What the canvas held when drawing started: the state again should the drawing be overtaken. */
  previous: PageRendering;
  /** The render working on the page's canvas, of this pass or an earlier one, until it settles. */
  render: Running | null;
  /** The page left the range while being drawn: its drawing was given up. */
  leftRange?: boolean;
}

export class PageRenderer {
  private passNumber = 0;
  private doc: RenderableDocument | null = null;
  private scale = 1;
  /** Every page asked for so far; finished pages in the order drawn, least recent first. */
  private readonly pages = new Map<number, PageRecord>();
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
    this.inRange.clear();
    this.cancelRenders();
    return this.passNumber;
  }

  /** Ends the current pass (the view goes away): nothing more is drawn. */
  stop(): void {
    this.passNumber += 1;
    this.doc = null;
    this.cancelIdleCleanup();
    this.cancelRenders();
  }

  get currentPass(): number {
    return this.passNumber;
  }

  /** Pages that currently hold a drawing (for inspection). */
  drawnPages(): number[] {
    return [...this.pages].filter(([, record]) => record.state === 'finished').map(([n]) => n);
  }

  /** Whether the observer last reported the page within range of the visible area. */
  isInRange(pageNumber: number): boolean {
    return this.inRange.has(pageNumber);
  }

  /** The observer's report: a page box came within range or left it. */
  setInRange(pageNumber: number, inRange: boolean): void {
    if (inRange) {
      this.inRange.add(pageNumber);
      return;
    }
    this.inRange.delete(pageNumber);
    // A page scrolled past before it was drawn is not drawn any further: paging
    // quickly through a long document would otherwise draw every page it passes.
    const record = this.pages.get(pageNumber);
    if (record && record.pass === this.passNumber && record.state === 'running') {
      record.leftRange = true;
      record.render?.task.cancel();
    }
  }

  /** Draws a page in the current pass unless it was already started. */
  async draw(pageNumber: number): Promise<void> {
    const pass = this.passNumber;
    const doc = this.doc;
    const known = this.pages.get(pageNumber);
    if (!doc || (known && known.pass === pass && known.state !== 'initial')) return;
    const canvas = this.host.canvasOf(pageNumber);
    if (!canvas) return; // not marked: a later request may still draw it
    const record: PageRecord = known ?? { state: 'initial', pass, previous: 'initial', render: null };
    this.pages.set(pageNumber, record);
    // A drawing overtaken earlier left the canvas as it was before that one.
    if (record.state !== 'running') record.previous = record.state;
    record.state = 'running';
    record.pass = pass;
    record.leftRange = false;
    this.cancelIdleCleanup();
    const outcome = await this.fetchAndRender(doc, pass, record, pageNumber, canvas);
    if (record.pass !== pass) return; // a newer pass has the page now
    // Overtaken before the canvas was touched, the page is as it was (in a pass now over).
    if (outcome === 'overtaken') record.state = record.previous;
    else this.enter(pageNumber, record, outcome);
  }

  private async fetchAndRender(
    doc: RenderableDocument,
    pass: number,
    record: PageRecord,
    pageNumber: number,
    canvas: HTMLCanvasElement,
  ): Promise<PageRendering | 'overtaken'> {
    try {
      const page = await doc.getPage(pageNumber);
      if (pass !== this.passNumber || record.leftRange) return 'overtaken';
      await this.settle(record);
      if (pass !== this.passNumber || record.leftRange) return 'overtaken';
      return await this.render(doc, record, page, canvas, pageNumber);
    } catch {
      if (pass !== this.passNumber) return 'overtaken';
      // A page that cannot be fetched is not asked for again in this pass.
      return record.previous === 'finished' ? 'finished' : 'failed';
    }
  }

  /** Draws the page into its canvas: "finished" once the canvas was handed over, however the render ends. */
  private async render(
    doc: RenderableDocument,
    record: PageRecord,
    page: RenderablePage,
    canvas: HTMLCanvasElement,
    pageNumber: number,
  ): Promise<PageRendering> {
    const offscreen = record.previous === 'finished' && canvas.width > 0 ? this.host.offscreen : undefined;
    const target = offscreen ? offscreen.create() : canvas;
    const ctx = this.host.context2d(target);
    if (!ctx) return 'failed';
    const ratio = this.host.pixelRatio();
    const viewport = page.getViewport({ scale: this.scale });
    target.width = Math.floor(viewport.width * ratio);
    target.height = Math.floor(viewport.height * ratio);
    // The shown drawing is stretched to the new size until the new one replaces it.
    canvas.style.width = `${Math.floor(viewport.width)}px`;
    canvas.style.height = `${Math.floor(viewport.height)}px`;
    const task = page.render({
      canvasContext: ctx,
      viewport,
      // Form fields are drawn by the reading layers as live fields (formLayer.ts), not here.
      annotationMode: ANNOTATION_MODE_ENABLE_FORMS,
      ...(ratio !== 1 ? { transform: [ratio, 0, 0, ratio, 0, 0] } : {}),
    });
    const running: Running = {
      task,
      settled: task.promise.then(
        () => undefined,
        () => undefined,
      ),
    };
    record.render = running;
    try {
      await task.promise;
      if (offscreen && !offscreen.copy(target, canvas)) return 'failed';
      viewPainted(doc);
      this.host.pageDrawn?.(pageNumber, page, this.scale);
    } catch {
      // Given up as the page left the range: drawn again when it comes back.
      if (record.leftRange && record.render === running) {
        if (!offscreen) {
          canvas.width = 0;
          canvas.height = 0;
        }
        return 'initial';
      }
      // Cancelled by a newer pass or failed: the canvas holds what was drawn.
    } finally {
      if (offscreen) {
        // Its pixels are on the page's canvas now, or no longer wanted.
        target.width = 0;
        target.height = 0;
      }
      if (record.render === running) record.render = null;
      if (!this.anyRendering()) this.scheduleIdleCleanup();
    }
    return 'finished';
  }

  private enter(pageNumber: number, record: PageRecord, state: PageRendering): void {
    record.state = state;
    if (state !== 'finished') return;
    // The most recently drawn page goes last.
    this.pages.delete(pageNumber);
    this.pages.set(pageNumber, record);
    this.releaseFarPages(pageNumber);
  }

  private anyRendering(): boolean {
    for (const record of this.pages.values()) if (record.render) return true;
    return false;
  }

  private cancelRenders(): void {
    for (const record of this.pages.values()) record.render?.task.cancel();
  }

  private scheduleIdleCleanup(): void {
    this.cancelIdleCleanup();
    const doc = this.doc;
    if (!doc?.cleanup) return;
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      // Refused while another view of the document is still drawing; the next idle time tries again.
      if (this.doc === doc && !this.anyRendering()) doc.cleanup?.().catch(() => undefined);
    }, this.idleCleanupMs);
  }

  private cancelIdleCleanup(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
  }

  /** Waits until a render of an earlier pass on this page's canvas has stopped. */
  private async settle(record: PageRecord): Promise<void> {
    const running = record.render;
    if (!running) return;
    running.task.cancel();
    await running.settled;
  }

  /** Releases the least recently drawn pages outside the range while over the buffer. */
  private releaseFarPages(justDrawn: number): void {
    const drawn = [...this.pages].filter(([, record]) => record.state === 'finished');
    let excess = drawn.length - this.bufferSize;
    for (const [pageNumber, record] of drawn) {
      if (excess <= 0) break;
      if (pageNumber === justDrawn || this.inRange.has(pageNumber) || record.render) continue;
      this.release(pageNumber, record);
      excess -= 1;
    }
  }

  private release(pageNumber: number, record: PageRecord): void {
    record.state = 'initial';
    const canvas = this.host.canvasOf(pageNumber);
    if (canvas) {
      // A 0 × 0 canvas gives its pixel memory back; its CSS size keeps the box's shape.
      canvas.width = 0;
      canvas.height = 0;
    }
    this.host.pageReleased?.(pageNumber);
    const doc = this.doc;
    if (doc) {
      doc.getPage(pageNumber).then(
        (page) => page.cleanup?.(),
        () => undefined,
      );
    }
  }

  /** A canvas was removed (its page left the page list): nothing of it is drawn any more. */
  forget(pageNumber: number): void {
    const record = this.pages.get(pageNumber);
    if (!record) return;
    if (record.state === 'finished') record.state = 'initial';
    record.previous = 'initial';
    this.inRange.delete(pageNumber);
  }
}
