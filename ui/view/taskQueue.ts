// A small first-come queue that runs at most `limit` jobs at once. The pages
// sidebar draws the thumbnails of every card scrolled near; started all at
// once, those renders would queue in the PDF.js worker ahead of the page
// the reader is looking at. Through this queue they run a few at a time and
// the document view's own requests get through between them.

export type Job = () => Promise<unknown>;

export class TaskQueue {
  private running = 0;
  private readonly waiting: Job[] = [];

  constructor(private readonly limit: number) {}

  /** Runs the job when a slot is free; resolves when it has ended (errors are swallowed). */
  run(job: Job): Promise<void> {
    return new Promise<void>((resolve) => {
      const done = () => resolve();
      this.waiting.push(() => job().then(done, done));
      this.pump();
    });
  }

  get pending(): number {
    return this.waiting.length + this.running;
  }

  private pump(): void {
    while (this.running < this.limit && this.waiting.length > 0) {
      const job = this.waiting.shift()!;
      this.running += 1;
      void job().finally(() => {
        this.running -= 1;
        this.pump();
      });
    }
  }
}
