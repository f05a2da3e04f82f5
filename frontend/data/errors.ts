/** The one failure type the page deals in; views show `message` as it stands. */
export class ApiError extends Error {
  readonly code: string;

  constructor(message: string, code = 'UNKNOWN') {
    super(message);
    this.name = 'ApiError';
    this.code = code;
  }
}

export const FALLBACK_MESSAGE = '操作没有完成，请稍后再试。';

/** Turns anything a command, the bridge or our own code can throw into an ApiError. */
export function toApiError(failure: unknown): ApiError {
  if (failure instanceof ApiError) return failure;
  if (typeof failure === 'string') {
    return failure.length > 0 ? new ApiError(failure) : new ApiError(FALLBACK_MESSAGE);
  }
  if (typeof failure === 'object' && failure !== null) {
    const record = failure as { message?: unknown; code?: unknown };
    if (typeof record.message === 'string' && record.message.length > 0) {
      const code = typeof record.code === 'string' && record.code.length > 0 ? record.code : 'UNKNOWN';
      return new ApiError(record.message, code);
    }
  }
  return new ApiError(FALLBACK_MESSAGE);
}

/**
 * The native bridge rejects with an Error whose message is JSON text: either an
 * AppError object or a JSON string (the router's own plain text). Anything that
 * is not JSON is taken as the error itself.
 */
export function fromBridgeRejection(failure: unknown): ApiError {
  if (failure instanceof ApiError) return failure;
  const text =
    typeof failure === 'object' && failure !== null && typeof (failure as { message?: unknown }).message === 'string'
      ? (failure as { message: string }).message
      : typeof failure === 'string'
        ? failure
        : null;
  if (text !== null) {
    let decoded: unknown;
    try {
      decoded = JSON.parse(text);
    } catch {
      return toApiError(failure);
    }
    return toApiError(decoded);
  }
  return toApiError(failure);
}
