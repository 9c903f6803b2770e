import { connectionText, detectTextLocale, errorMessage, ErrorTextMapper } from "@/lib/error-text-mapper";
import { inDesktopShell, invokeCommand } from "@/lib/native-bridge";
import { BackendCommands } from "@/lib/stored-keys";

// The back end names the other proxy client it found running; the UI speaks of
// "other clients" instead, whichever it was.
const otherClientRunning = /^请先在\s*\S(?:.*\S)?\s*中断开连接后重试$/;

/** The text the user sees for a failure of the connection side. */
export function connectionErrorText(error: unknown): string {
  let message = errorMessage(error);
  if (otherClientRunning.test(message)) message = "请先在其他客户端中断开连接后重试";
  return ErrorTextMapper(message, detectTextLocale(), "operationFailed");
}

/** One `core_action` operation; a failure carries the mapped, localized text. */
export async function callCore<T = unknown>(op: string, args?: unknown): Promise<T> {
  if (!inDesktopShell()) throw new Error(connectionText("desktop"));
  try {
    return await invokeCommand<T>(BackendCommands.coreAction, { op, args: args ?? null });
  } catch (error) {
    throw new Error(connectionErrorText(error));
  }
}
