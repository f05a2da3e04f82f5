/**
 * The letters drawn on a cover without a picture. Only letters (CJK characters
 * included) and digits count: quotes, commas and ampersands are no initials. A name of
 * two or more words that starts with a Latin letter or digit gives the first character
 * of each of its first two words ("ELDEN RING" → ER); any other name its first two
 * characters (黑神话：悟空 → 黑神). Upper-cased; "?" when nothing is left.
 */
export function coverInitials(name: string): string {
  const words = name
    .trim()
    .split(/\s+/)
    .map((word) => [...word].filter((ch) => /[\p{L}\p{N}]/u.test(ch)))
    .filter((chars) => chars.length > 0);
  const first = words[0]?.[0];
  if (first === undefined) return '?';
  const second = words[1]?.[0];
  const initials = second !== undefined && (first.codePointAt(0) ?? 0) < 128 ? first + second : words.flat().slice(0, 2).join('');
  return initials.toUpperCase();
}
