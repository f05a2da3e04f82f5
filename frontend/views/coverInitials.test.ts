import { describe, expect, it } from 'vitest';
import { coverInitials } from './coverInitials';

describe('coverInitials', () => {
  it.each([
    ['ELDEN RING', 'ER'],
    ['Counter-Strike 2', 'C2'],
    ['portal', 'PO'],
    ['黑神话：悟空', '黑神'],
    ['  hades  ii ', 'HI'],
    // Punctuation is skipped wherever it stands: before a word, inside it, or as a word.
    ['Crate "Zero", Redux', 'CZ'],
    ['R&D', 'RD'],
    ['"Quoted" Title', 'QT'],
    ['Rock & Roll', 'RR'],
    ['《只狼》 影逝二度', '只狼'],
    ['。。黑神', '黑神'],
    // Words count only after a Latin start, as before.
    ['Ωmega Ρrotocol', 'ΩM'],
    ['', '?'],
    ['  ', '?'],
    ['?!…', '?'],
    ['— ·', '?'],
  ])('%j → %s', (name, initials) => {
    expect(coverInitials(name)).toBe(initials);
  });
});
