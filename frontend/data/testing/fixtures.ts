// Small builders for tests: a complete game record with overrides.
import type { BootstrapPayload, GameView } from '../types';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { DEMO_CLOCK } from './demo-figures.js';

export function game(overrides: Partial<GameView> = {}): GameView {
  return {
    appId: 1,
    name: 'Game',
    playtimeMinutes: 0,
    playtime2weeksMinutes: 0,
    lastPlayed: 0,
    firstSeenAt: 1_700_000_000,
    imageUrl: '',
    purchasePrice: null,
    purchaseDate: null,
    currentPrice: null,
    genres: [],
    categories: [],
    shortDescription: '',
    releaseDate: '',
    developers: [],
    publishers: [],
    metadataUpdatedAt: null,
    history: [],
    isFree: false,
    ...overrides,
  };
}

export function price(finalPrice: number, initialPrice = finalPrice, discountPercent = 0) {
  return { finalPrice, initialPrice, discountPercent, currency: 'CNY', fetchedAt: 1 };
}

/** The preview dataset exactly as the page ships it. */
export function previewDataset(): BootstrapPayload {
  const path = fileURLToPath(new URL('../../public/demo-bootstrap.json', import.meta.url));
  return JSON.parse(readFileSync(path, 'utf8')) as BootstrapPayload;
}

export const PREVIEW_CLOCK = DEMO_CLOCK;
