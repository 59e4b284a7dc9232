// The preview back end: fixed sample data for showing the screens in an ordinary browser. It
// answers read commands only, remembers nothing and refuses everything else. Each answer is
// typed by the command contract; the sample data lives in preview/, one file per domain.
import type { CommandName } from './commands';
import { ACCOUNTS_AND_PATHS } from './preview/accounts';
import { DISK } from './preview/disk';
import { MAIL } from './preview/mail';
import type { Answers } from './preview/sample';

const ANSWERS: Answers = { ...ACCOUNTS_AND_PATHS, ...MAIL, ...DISK };

// Given the arguments as the client sends them (every key of the command, in its order).
export function mockInvoke(cmd: CommandName, args: Record<string, unknown> = {}): Promise<unknown> {
  return new Promise((resolve, reject) => {
    setTimeout(() => {
      const answer = ANSWERS[cmd] as ((a: Record<string, unknown>) => unknown) | undefined;
      if (!answer) return reject(`demo: ${cmd} não disponível no navegador`);
      try {
        resolve(answer(args));
      } catch (e) {
        reject(e);
      }
    }, 120);
  });
}
