import { describe, expect, it } from 'vitest';
import {
  fixedDecimals,
  formatCost,
  formatCount,
  formatDate,
  formatHoursNumber,
  formatHoursText,
  formatMoney,
  formatPercent,
  formatSize,
  formatSyncTime,
  formatUtcDate,
  grouped,
  plainNumber,
} from './format';

describe('fixed decimals: exact binary value, nearer candidate, ties up', () => {
  it.each([
    [1.25, 1, '1.3'], // exact tie goes up
    [0.125, 2, '0.13'],
    [1.005, 2, '1.00'], // 1.005 is really 1.00499999…
    [2.675, 2, '2.67'], // 2.67499999…
    [1.45, 1, '1.4'], // 1.4499999…
    [7.770833333333333, 2, '7.77'],
    [1.5978552278820375, 2, '1.60'],
    [0, 2, '0.00'],
    [9.96, 1, '10.0'],
    [1023 / 1024, 1, '1.0'],
    [-1.25, 1, '-1.2'], // upwards means towards +∞
    [-0.04, 1, '0.0'],
    [123456789.125, 2, '123456789.13'],
  ])('%d to %i decimals → %s', (value, n, text) => {
    expect(fixedDecimals(value, n)).toBe(text);
  });

  it('agrees with the exact rule on many positive values', () => {
    // For non-negative inputs the ECMAScript toFixed algorithm is the same exact rule.
    for (let i = 0; i < 2000; i++) {
      const v = (i * 7919) / 997 + i / 8;
      expect(fixedDecimals(v, 2)).toBe(v.toFixed(2));
      expect(fixedDecimals(v, 1)).toBe(v.toFixed(1));
    }
  });
});

describe('grouped numbers write what the zh-CN number format writes', () => {
  const intl = (decimals: number) =>
    new Intl.NumberFormat('zh-CN', {
      useGrouping: true,
      minimumFractionDigits: 0,
      maximumFractionDigits: decimals,
      roundingMode: 'halfExpand',
    } as Intl.NumberFormatOptions);

  it.each([
    [1.005, 2, '1.01'], // the shortest digits are rounded, not the binary value
    [2.5, 0, '3'],
    [-2.5, 0, '-3'],
    [0.996, 2, '1'],
    [999999.995, 2, '1,000,000'],
    [1234567.891, 2, '1,234,567.89'],
    [-0.001, 2, '-0'],
    [-0, 0, '-0'],
    [1.5e-7, 2, '0'],
    [1e21, 0, '1,000,000,000,000,000,000,000'],
    [0.1 + 0.2, 2, '0.3'],
  ])('%d to at most %i decimals → %s', (value, decimals, text) => {
    expect(grouped(value, decimals)).toBe(text);
    expect(intl(decimals).format(value)).toBe(text);
  });

  it('agrees with the number format across magnitudes, signs and halves', () => {
    const formats = [0, 1, 2, 3].map(intl);
    let seed = 12345;
    const random = () => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return seed / 2 ** 32;
    };
    const values: number[] = [NaN, Infinity, -Infinity, 0, 5e-324, Number.MAX_SAFE_INTEGER, 1e20, 123456789.125];
    for (let i = 0; i < 4000; i += 1) {
      const magnitude = 10 ** Math.floor(random() * 26 - 8);
      const sign = random() < 0.3 ? -1 : 1;
      values.push(sign * random() * magnitude);
      // Halves at each of the rounded places.
      values.push(sign * (Math.floor(random() * 1e6) + 0.5));
      values.push(sign * (Math.floor(random() * 1e6) / 100 + 0.005));
    }
    const differences: string[] = [];
    for (const value of values) {
      formats.forEach((format, decimals) => {
        const ours = grouped(value, decimals);
        const theirs = format.format(value);
        if (ours !== theirs) differences.push(`${value} to ${decimals}: ${ours} ≠ ${theirs}`);
      });
    }
    expect(differences).toEqual([]);
  });
});

describe('formatters', () => {
  it.each([
    [1234567, '1,234,567'],
    [0, '0'],
    [36, '36'],
    [2.5, '3'],
  ])('count %d → %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });

  it.each([
    [0, '0 小时'],
    [-5, '0 小时'],
    [Number.NaN, '0 小时'],
    [0.2, '1 分钟'],
    [1, '1 分钟'],
    [59, '59 分钟'],
    [60, '1 小时'],
    [75, '1.3 小时'],
    [90, '1.5 小时'],
    [599, '10 小时'],
    [600, '10 小时'],
    [11190, '187 小时'],
    [1234567, '20,576 小时'],
    [217710, '3,629 小时'],
  ])('hours text %d min → %s', (m, text) => {
    expect(formatHoursText(m)).toBe(text);
  });

  it.each([
    [0, '0'],
    [30, '0.5'],
    [75, '1.3'],
    [5999, '100'],
    [6000, '100'],
    [11190, '187'],
    [600, '10'],
    [Infinity, '0'],
  ])('hours number %d min → %s', (m, text) => {
    expect(formatHoursNumber(m)).toBe(text);
  });

  it.each([
    [null, '未填写'],
    [Number.NaN, '未填写'],
    [0, '免费'],
    [298, '¥298'],
    [238.4, '¥238.4'],
    [1234.5, '¥1,234.5'],
    [3373.7, '¥3,373.7'],
    [12.345, '¥12.35'],
    [0.1 + 0.2, '¥0.3'],
  ])('money %s → %s', (v, text) => {
    expect(formatMoney(v)).toBe(text);
  });

  it.each([
    [null, '—'],
    [Infinity, '—'],
    [0, '¥0'],
    [0.0066666, '<¥0.01'],
    [0.01, '¥0.01'],
    [1.6, '¥1.60'],
    [2, '¥2.00'],
    [1234.567, '¥1234.57'],
  ])('cost %s → %s', (v, text) => {
    expect(formatCost(v)).toBe(text);
  });

  it.each([
    [null, '0%'],
    [0.5, '50%'],
    [0.125, '13%'],
    [1.5, '150%'],
    [0.555, '56%'],
  ])('percent %s → %s', (v, text) => {
    expect(formatPercent(v)).toBe(text);
  });

  it.each([
    [0, '0 KB'],
    [-1, '0 KB'],
    [1023, '1.0 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [5000000, '4.8 MB'],
  ])('size %d → %s', (b, text) => {
    expect(formatSize(b)).toBe(text);
  });

  it('plain numbers are shortest and never exponent form', () => {
    expect(plainNumber(298)).toBe('298');
    expect(plainNumber(238.4)).toBe('238.4');
    expect(plainNumber(0)).toBe('0');
    expect(plainNumber(1e21)).toBe('1000000000000000000000');
    expect(plainNumber(1e-7)).toBe('0.0000001');
  });
});

describe('local dates follow the system time zone', () => {
  // 2026-09-28 03:07 UTC: still the 27th in Los Angeles, already 11:07 in Shanghai.
  const moment = Date.UTC(2026, 8, 28, 3, 7) / 1000;
  const zone = process.env.TZ ?? 'UTC';
  const expected: Record<string, { date: string; sync: string }> = {
    UTC: { date: '2026/09/28', sync: '9月28日 03:07' },
    'Asia/Shanghai': { date: '2026/09/28', sync: '9月28日 11:07' },
    'America/Los_Angeles': { date: '2026/09/27', sync: '9月27日 20:07' },
  };

  it(`formats in ${zone}`, () => {
    const want = expected[zone];
    if (!want) throw new Error(`no expectations for zone ${zone}`);
    expect(formatDate(moment)).toBe(want.date);
    expect(formatSyncTime(moment)).toBe(want.sync);
  });

  it('sync time pads hours and minutes but not month or day', () => {
    const early = new Date(2027, 0, 5, 9, 3).getTime() / 1000;
    expect(formatSyncTime(early)).toBe('1月5日 09:03');
    expect(formatDate(early)).toBe('2027/01/05');
  });

  it('missing moments', () => {
    expect(formatDate(0)).toBe('未记录');
    expect(formatDate(null)).toBe('未记录');
    expect(formatSyncTime(0)).toBe('尚未同步');
    expect(formatSyncTime(null)).toBe('尚未同步');
  });

  it('UTC date ignores the zone', () => {
    expect(formatUtcDate(moment)).toBe('2026-09-28');
    expect(formatUtcDate(1790593631)).toBe('2026-09-28');
  });
});
