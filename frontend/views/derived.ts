// What a view derives from the library (filtered and sorted lists, sums) is kept with the
// library's array, so that switching back to a view finds it ready instead of sorting and
// summing 10,000 games again. One value per slot: a slot recomputes when its arguments
// change (the page clock, a sort order), so nothing piles up over a long session.
const kept = new WeakMap<object, Map<string, { args: readonly unknown[]; value: unknown }>>();

export function derived<T>(source: object, slot: string, args: readonly unknown[], compute: () => T): T {
  let slots = kept.get(source);
  if (!slots) {
    slots = new Map();
    kept.set(source, slots);
  }
  const entry = slots.get(slot);
  if (entry && entry.args.length === args.length && entry.args.every((a, i) => Object.is(a, args[i]))) return entry.value as T;
  const value = compute();
  slots.set(slot, { args, value });
  return value;
}
