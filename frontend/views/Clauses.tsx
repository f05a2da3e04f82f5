/**
 * A sentence that may break only after its commas ("，"): each clause stays whole, so
 * no character or word is left alone on a line of its own.
 */
export function Clauses({ text }: { text: string }) {
  return (
    <>
      {text.split(/(?<=，)/).map((clause, i) => (
        <span key={i} className="k-clause">
          {clause}
        </span>
      ))}
    </>
  );
}
