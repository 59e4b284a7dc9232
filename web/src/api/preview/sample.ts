// What the preview's sample data shares: units, the demo home and the type of a domain's answers.
import type { AnswerOf, ArgsOf, CommandName } from '../commands';

export const G = 1e9;
export const BACKUP_DIR = '~/Documents/Molvara Mail/Cópias de segurança';
export const HOME = '/home/demo';
export const series = <T>(n: number, f: (t: number) => T) => Array.from({ length: n }, (_, t) => f(t));

// A domain's answers, each typed by the command contract.
export type Answers = { [N in CommandName]?: (a: ArgsOf<N>) => AnswerOf<N> };
