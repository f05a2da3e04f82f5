// Number, money, duration, date and size texts as they appear on screen and in CSV.

const MAX_FRACTION = 20;

function decimalParts(value: number): { negative: boolean; digits: bigint; scale: number } {
  // The exact value of a double is mantissa × 2^exponent; with a negative exponent
  // that equals mantissa × 5^k / 10^k, so the exact decimal needs no rounding at all.
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  const hi = view.getUint32(0);
  const lo = view.getUint32(4);
  const negative = hi >>> 31 === 1;
  const biased = (hi >>> 20) & 0x7ff;
  let mantissa = (BigInt(hi & 0xfffff) << 32n) | BigInt(lo);
  let exponent: number;
  if (biased === 0) {
    exponent = -1074;
  } else {
    mantissa |= 1n << 52n;
    exponent = biased - 1075;
  }
  if (exponent >= 0) return { negative, digits: mantissa << BigInt(exponent), scale: 0 };
  const k = -exponent;
  return { negative, digits: mantissa * 5n ** BigInt(k), scale: k };
}

/**
 * Writes a finite number with exactly `decimals` decimals: the exact binary value
 * is cut to that many decimals and the nearer of the two neighbouring candidates
 * is taken, an exact tie going upwards (towards +∞).
 */
export function fixedDecimals(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return String(value);
  const n = Math.max(0, Math.min(MAX_FRACTION, Math.trunc(decimals)));
  const { negative, digits, scale } = decimalParts(value);
  let scaled: bigint;
  if (scale <= n) {
    scaled = digits * 10n ** BigInt(n - scale);
  } else {
    const divisor = 10n ** BigInt(scale - n);
    const quotient = digits / divisor;
    const twice = (digits % divisor) * 2n;
    if (twice > divisor) scaled = quotient + 1n;
    else if (twice < divisor) scaled = quotient;
    // A tie goes up: away from zero for positives, towards zero for negatives.
    else scaled = negative ? quotient : quotient + 1n;
  }
  const isNegative = negative && scaled !== 0n;
  let text = scaled.toString();
  if (n > 0) {
    text = text.padStart(n + 1, '0');
    text = `${text.slice(0, text.length - n)}.${text.slice(text.length - n)}`;
  }
  return isNegative ? `-${text}` : text;
}

function dropPointZero(text: string): string {
  return text.endsWith('.0') ? text.slice(0, -2) : text;
}

/** The shortest digits of a finite non-negative number (those `String` gives), split at the point, never in exponent form. */
function shortestParts(abs: number): [string, string] {
  const text = String(abs);
  const e = text.indexOf('e');
  const dot = text.indexOf('.');
  if (e < 0) return dot < 0 ? [text, ''] : [text.slice(0, dot), text.slice(dot + 1)];
  const digits = text.slice(0, e).replace('.', '');
  const point = (dot < 0 ? e : dot) + Number(text.slice(e + 1));
  if (point <= 0) return ['0', '0'.repeat(-point) + digits];
  if (point >= digits.length) return [digits + '0'.repeat(point - digits.length), ''];
  return [digits.slice(0, point), digits.slice(point)];
}

/** Adds one to a string of decimal digits. */
function incremented(digits: string): string {
  const out = digits.split('');
  for (let i = out.length - 1; i >= 0; i -= 1) {
    if (out[i] !== '9') {
      out[i] = String.fromCharCode(out[i]!.charCodeAt(0) + 1);
      return out.join('');
    }
    out[i] = '0';
  }
  return `1${out.join('')}`;
}

/**
 * zh-CN grouping with at most `maxDecimals` decimals, halves away from zero, as
 * Intl.NumberFormat writes it (which rounds the number's shortest decimal digits, so 1.005
 * gives 1.01). Written out by hand: the first zh-CN number format costs the window 10–15 ms
 * of locale loading, on the way to the first screen.
 */
export function grouped(value: number, maxDecimals = 0): string {
  if (Number.isNaN(value)) return 'NaN';
  if (!Number.isFinite(value)) return value > 0 ? '∞' : '-∞';
  const n = Math.max(0, Math.min(MAX_FRACTION, Math.trunc(maxDecimals)));
  const negative = value < 0 || Object.is(value, -0);
  let [whole, fraction] = shortestParts(Math.abs(value));
  if (fraction.length > n) {
    const up = fraction.charCodeAt(n) >= 53; // '5'
    let digits = whole + fraction.slice(0, n);
    if (up) digits = incremented(digits);
    whole = digits.slice(0, digits.length - n);
    fraction = digits.slice(digits.length - n);
  }
  fraction = fraction.replace(/0+$/, '');
  const text = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ',') + (fraction.length > 0 ? `.${fraction}` : '');
  return negative ? `-${text}` : text;
}

/** Round to the nearest whole number, halves upwards (2.5 → 3). */
export function roundHalfUp(value: number): number {
  return Math.round(value);
}

export function formatCount(value: number): string {
  if (!Number.isFinite(value)) return '0';
  return grouped(value, 0);
}

export function formatHoursText(minutes: number): string {
  if (!Number.isFinite(minutes) || minutes <= 0) return '0 小时';
  if (minutes < 60) return `${Math.max(1, roundHalfUp(minutes))} 分钟`;
  const hours = minutes / 60;
  if (hours < 10) return `${dropPointZero(fixedDecimals(hours, 1))} 小时`;
  return `${grouped(Number(fixedDecimals(hours, 1)), 0)} 小时`;
}

export function formatHoursNumber(minutes: number): string {
  if (!Number.isFinite(minutes) || minutes <= 0) return '0';
  const hours = minutes / 60;
  if (hours >= 100) return String(roundHalfUp(hours));
  return dropPointZero(fixedDecimals(hours, 1));
}

export function formatMoney(yuan: number | null | undefined): string {
  if (yuan === null || yuan === undefined || !Number.isFinite(yuan)) return '未填写';
  if (yuan === 0) return '免费';
  return `¥${grouped(yuan, 2)}`;
}

/**
 * Money text of a sum of prices over `known` games with a price and `missing` without.
 * A sum over games whose prices are all unknown is not free: it reads `unknown`. Known
 * prices that add up to 0 (free games) are "免费"; an empty list has nothing to wait for.
 */
export function formatPriceSum(total: number, known: number, missing: number, unknown: string): string {
  return known === 0 && missing > 0 ? unknown : formatMoney(total);
}

export function formatCost(perHour: number | null | undefined): string {
  if (perHour === null || perHour === undefined || !Number.isFinite(perHour)) return '—';
  if (perHour === 0) return '¥0';
  if (perHour < 0.01) return '<¥0.01';
  return `¥${fixedDecimals(perHour, 2)}`;
}

export function formatPercent(ratio: number | null | undefined): string {
  if (ratio === null || ratio === undefined || !Number.isFinite(ratio)) return '0%';
  return `${roundHalfUp(ratio * 100)}%`;
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

export function formatDate(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds <= 0) return '未记录';
  const d = new Date(seconds * 1000);
  return `${String(d.getFullYear()).padStart(4, '0')}/${two(d.getMonth() + 1)}/${two(d.getDate())}`;
}

export function formatSyncTime(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds === 0) return '尚未同步';
  const d = new Date(seconds * 1000);
  return `${d.getMonth() + 1}月${d.getDate()}日 ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The local calendar date of `date` as YYYY-MM-DD. */
export function localDateKey(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** UTC calendar date as YYYY-MM-DD. */
export function formatUtcDate(seconds: number): string {
  const d = new Date(seconds * 1000);
  return `${String(d.getUTCFullYear()).padStart(4, '0')}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}`;
}

export function formatSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes <= 0) return '0 KB';
  if (bytes < 1048576) return `${fixedDecimals(bytes / 1024, 1)} KB`;
  return `${fixedDecimals(bytes / 1048576, 1)} MB`;
}

/** Shortest decimal text that reads back as the same number, never in exponent form. */
export function plainNumber(value: number): string {
  if (!Number.isFinite(value)) return '';
  const text = String(value);
  if (!/e/i.test(text)) return text;
  return value.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 });
}
