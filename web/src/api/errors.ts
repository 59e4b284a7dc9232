// The one error a command rejects with: the back end's text, shown unchanged, and beside it a
// stable code for the kinds the interface acts on (null for every other failure). Nothing in the
// interface compares the text.
export const ERROR_CODES = [
  'slot_taken', // another long job holds the single job slot
  'needs_confirmation', // a destructive command came without `confirmed`
  'index_converting', // the index is being converted: the same call succeeds in a moment
  'cancelled', // the user stopped it
  'not_found', // the account or rule is gone
  'unknown_command', // this build of the back end has no such command
] as const;
export type ErrorCode = (typeof ERROR_CODES)[number];

export class CommandError extends Error {
  readonly code: ErrorCode | null;
  readonly text: string;

  constructor(text: string, code: ErrorCode | null = null) {
    super(text);
    this.name = 'CommandError';
    this.text = text;
    this.code = code;
  }

  // The text alone, wherever the error is written out.
  override toString() {
    return this.text;
  }

  // A failure as the shell hands it over: the JSON object {code, text}, or a plain text from
  // anything that is not the back end (a code it does not know counts as none).
  static fromMessage(message: string): CommandError {
    try {
      const v = JSON.parse(message) as { code?: unknown; text?: unknown };
      if (v && typeof v === 'object' && typeof v.text === 'string') {
        const code = ERROR_CODES.find((c) => c === v.code) ?? null;
        return new CommandError(v.text, code);
      }
    } catch {
      // not JSON: a plain text
    }
    return new CommandError(message);
  }
}

// Any rejection as a CommandError (a bare text or Error from elsewhere gets no code).
export function asCommandError(e: unknown): CommandError {
  if (e instanceof CommandError) return e;
  if (typeof e === 'string') return new CommandError(e);
  if (e && typeof (e as { message?: unknown }).message === 'string') return CommandError.fromMessage((e as Error).message);
  return new CommandError(String(e));
}

export const hasCode = (e: unknown, code: ErrorCode) => e instanceof CommandError && e.code === code;
