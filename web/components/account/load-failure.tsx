import { PillButton } from "@/components/kit";

/** What an account page shows in place of its body when its load failed: a heading, the failure text and a retry. */
export function LoadFailure({ title, message, retry, onRetry, className, testId }: { title: string; message: string; retry: string; onRetry: () => void; className: string; testId: string }) {
  return (
    <div className={className} role="alert" data-testid={testId}>
      <h2>{title}</h2>
      <p>{message}</p>
      <PillButton onClick={onRetry}>{retry}</PillButton>
    </div>
  );
}
