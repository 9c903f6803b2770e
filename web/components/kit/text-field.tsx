"use client";

import { useId, type InputHTMLAttributes, type ReactNode, type Ref, type TextareaHTMLAttributes } from "react";
import { cx } from "./cx";
import "./kit.css";

interface FieldFrame {
  label?: ReactNode;
  /** A line under the field; replaced by `error` when there is one. */
  hint?: ReactNode;
  /** Marks the field invalid and tells why. */
  error?: ReactNode;
  /** Element at the end of the field (a unit, a show-password button). */
  trailing?: ReactNode;
}

/** The ids of a field and of its note, and what the control carries of them. */
function useFieldIds(id: string | undefined, frame: FieldFrame) {
  const own = useId();
  const fieldId = id ?? own;
  const noteId = fieldId + "-note";
  const control = {
    id: fieldId,
    "aria-invalid": frame.error != null || undefined,
    "aria-describedby": frame.error != null || frame.hint != null ? noteId : undefined,
  };
  return { fieldId, noteId, control };
}

function Frame({ label, hint, error, fieldId, noteId, children, className }: FieldFrame & { fieldId: string; noteId: string; children: ReactNode; className?: string }) {
  const note = error ?? hint;
  return (
    <div className={cx("kit-field", error ? "kit-field--invalid" : null, className)}>
      {label != null && (
        <label className="kit-field-label" htmlFor={fieldId}>
          {label}
        </label>
      )}
      {children}
      {note != null && (
        <p id={noteId} className={error ? "kit-field-error" : "kit-field-hint"}>
          {note}
        </p>
      )}
    </div>
  );
}

export type TextFieldProps = FieldFrame & InputHTMLAttributes<HTMLInputElement> & { ref?: Ref<HTMLInputElement> };

export function TextField({ label, hint, error, trailing, id, className, ref, ...input }: TextFieldProps) {
  const { fieldId, noteId, control } = useFieldIds(id, { hint, error });
  return (
    <Frame label={label} hint={hint} error={error} fieldId={fieldId} noteId={noteId} className={className}>
      <div className="kit-input-box">
        <input ref={ref} className="kit-input" {...control} {...input} />
        {trailing != null && <span className="kit-input-trailing">{trailing}</span>}
      </div>
    </Frame>
  );
}

export type TextAreaProps = Omit<FieldFrame, "trailing"> & TextareaHTMLAttributes<HTMLTextAreaElement> & { ref?: Ref<HTMLTextAreaElement> };

export function TextArea({ label, hint, error, id, className, rows = 4, ref, ...area }: TextAreaProps) {
  const { fieldId, noteId, control } = useFieldIds(id, { hint, error });
  return (
    <Frame label={label} hint={hint} error={error} fieldId={fieldId} noteId={noteId} className={className}>
      <textarea ref={ref} rows={rows} className="kit-input kit-textarea" {...control} {...area} />
    </Frame>
  );
}
