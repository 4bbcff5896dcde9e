// Named points in time of the slow steps (opening, editing, loading), kept in
// the page's performance timeline so the window's benchmarks can split a
// step into its parts. Costs nothing noticeable; never throws.
export function markTime(name: string): void {
  try {
    performance.mark(`zavro:${name}`);
  } catch {
    // A timeline that refuses a mark changes nothing for the user.
  }
}
