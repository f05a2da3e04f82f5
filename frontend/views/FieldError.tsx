// How every form on the page shows what is wrong: the message in the error tone with an
// icon, announced as it appears, and the field it is about outlined, marked invalid and
// described by it.
import type { ReactNode } from 'react';
import { CircleExclamationPoint } from 'lucide-react';

export function FieldError({ id, testId, children }: { id: string; testId?: string; children: ReactNode }) {
  return (
    <p id={id} className="k-field-error" role="alert" data-testid={testId}>
      <CircleExclamationPoint size={14} aria-hidden="true" className="k-field-error__icon" />
      <span>{children}</span>
    </p>
  );
}

/** The attributes of a field while the message `errorId` is (or is not) about it. */
export function invalidWhen(errorId: string, invalid: boolean): { 'aria-invalid'?: true; 'aria-describedby'?: string } {
  return invalid ? { 'aria-invalid': true, 'aria-describedby': errorId } : {};
}

// Failures about what was typed; the others (network, disk, …) are about no field, even
// when they mention one ("…（已使用代理）").
const INPUT_FAULTS = new Set(['INVALID_SETTINGS', 'INVALID_INPUT', 'MISSING_API_KEY', 'UNAUTHORIZED']);

/**
 * The field a failure is about, by the field's name in its message: the checks name
 * theirs ("Steam64ID 应为…", "购买日期不能晚于今天。"). Null for a failure about none.
 */
export function fieldOfFailure<F extends string>(
  failure: { code: string; message: string },
  fields: readonly (readonly [name: string, field: F])[],
): F | null {
  if (!INPUT_FAULTS.has(failure.code)) return null;
  return fields.find(([name]) => failure.message.includes(name))?.[1] ?? null;
}
