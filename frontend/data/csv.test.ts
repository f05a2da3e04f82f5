import { describe, expect, it } from 'vitest';
import { buildCsv, csvCell, csvFileName, csvRow, CSV_HEADERS } from './csv';
import { game, PREVIEW_CLOCK, previewDataset, price } from './testing/fixtures';

const ELDEN_ROW =
  'ELDEN RING,1245620,187,7.77,298,298,298,入手价,1.60,＜2 血赚,36,2024.06.21,2026-09-28,"FromSoftware, Inc.",Action / RPG / Single-player / Online Co-op / Steam Achievements,艾尔登法环';
const HADES_II_ROW =
  'Hades II,1145350,0,0.00,108,108,108,入手价,,尚未开局，暂无性价比,,2025.09.20,,Supergiant Games,Action / Indie / RPG / Single-player / Steam Achievements,';

describe('CSV table', () => {
  it('writes the documented rows of the preview dataset', () => {
    const games = previewDataset().games;
    const pick = games.filter((g) => g.appId === 1245620 || g.appId === 1145350);
    const lines = buildCsv(pick, PREVIEW_CLOCK, 2).split('\r\n');
    expect(lines).toEqual([CSV_HEADERS.join(','), ELDEN_ROW, HADES_II_ROW]);
  });

  it('header row, CR LF between rows, no trailing break, no BOM', () => {
    const text = buildCsv([game({ name: 'A' }), game({ name: 'B' })], PREVIEW_CLOCK, 2);
    expect(
      text.startsWith(
        '游戏名称,AppID,总游玩小时,总游玩天数,当前发售价（元）,入手价（元）,计算价格（元）,价格口径,每小时成本（元）,性价比,吃灰天数,购买日期/首次收录,最后游玩,开发商,类型,中文名\r\n',
      ),
    ).toBe(true);
    expect(text.split('\r\n')).toHaveLength(3);
    expect(text.endsWith('\n')).toBe(false);
    expect(text.charCodeAt(0)).not.toBe(0xfeff);
    expect(buildCsv([], PREVIEW_CLOCK, 2)).toBe(CSV_HEADERS.join(','));
  });

  it.each([
    ['plain', 'plain'],
    ['with space', 'with space'],
    ['-leading sign', '-leading sign'],
    ['The "Quoted" One', '"The ""Quoted"" One"'],
    ['a,b', '"a,b"'],
    ['line\nbreak', '"line\nbreak"'],
    ['carriage\rreturn', '"carriage\rreturn"'],
  ])('cell %j', (text, cell) => {
    expect(csvCell(text)).toBe(cell);
  });

  it('free game, unpriced game and long tag lists', () => {
    const free = csvRow(game({ playtimeMinutes: 600, purchasePrice: 0, currentPrice: price(0) }), PREVIEW_CLOCK, 2);
    expect([free[5], free[6], free[8], free[9]]).toEqual(['0', '0', '0.00', '＜2 血赚']);

    const unpriced = csvRow(game({ playtimeMinutes: 120 }), PREVIEW_CLOCK, 2);
    expect(unpriced.slice(4, 10)).toEqual(['', '', '', '价格待补全', '', '当前发售价和入手价都未填写，暂无性价比']);

    const tags = csvRow(game({ genres: ['G1', 'G2', 'G3', 'G4'], categories: ['C1', 'C2', 'C3', 'C4'] }), PREVIEW_CLOCK, 2);
    expect(tags[14]).toBe('G1 / G2 / G3 / G4 / C1 / C2');
    const repeats = csvRow(game({ genres: ['Action'], categories: ['Action'] }), PREVIEW_CLOCK, 2);
    expect(repeats[14]).toBe('Action / Action');
  });

  it('last played is the UTC date, acquired is the local date', () => {
    // 2026-09-28 00:30 in Shanghai is still 09-27 in UTC.
    const moment = Date.UTC(2026, 8, 27, 16, 30) / 1000;
    const row = csvRow(game({ playtimeMinutes: 120, lastPlayed: moment, firstSeenAt: moment }), PREVIEW_CLOCK, 2);
    expect(row[12]).toBe('2026-09-27');
    const localDate = process.env.TZ === 'Asia/Shanghai' ? '2026/09/28' : '2026/09/27';
    expect(row[11]).toBe(`${localDate} 首次收录`);
  });

  it('file name uses the UTC date of the moment', () => {
    expect(csvFileName('全部游戏', PREVIEW_CLOCK)).toBe(`Kelvora-全部游戏-2026-11-03.csv`);
    expect(csvFileName('性价比', Date.UTC(2026, 0, 1, 23, 59) / 1000)).toBe('Kelvora-性价比-2026-01-01.csv');
  });
});
