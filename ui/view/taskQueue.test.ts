import { describe, expect, it } from 'vitest';
import { TaskQueue } from './taskQueue';

function gate() {
  let open!: () => void;
  let fail!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    open = res;
    fail = rej;
  });
  return { promise, open, fail };
}
const tick = () => new Promise((r) => setTimeout(r, 0));

describe('TaskQueue', () => {
  it('runs at most the limit at once, in arrival order, and goes on after a failure', async () => {
    const queue = new TaskQueue(2);
    const gates = [gate(), gate(), gate(), gate()];
    const started: number[] = [];
    const done = gates.map((g, i) =>
      queue.run(() => {
        started.push(i);
        return g.promise;
      }),
    );
    await tick();
    expect(started).toEqual([0, 1]);
    gates[1].fail(new Error('render failed'));
    await tick();
    expect(started).toEqual([0, 1, 2]);
    gates[0].open();
    gates[2].open();
    await tick();
    expect(started).toEqual([0, 1, 2, 3]);
    gates[3].open();
    await Promise.all(done);
    expect(queue.pending).toBe(0);
  });
});
