import js from '@eslint/js';
import globals from 'globals';
import react from 'eslint-plugin-react';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// The imports allowed to the files of one view folder, `up` being the way from them to src/.
function importRule(files, up) {
  const esc = up.replace(/[./]/g, (c) => `\\${c}`);
  return {
    files: [files],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: `^${esc}(?!(api|state|widgets|feedback|format)(/|$))`,
              message: 'A view imports only from api/, state/, widgets/, feedback/ and format/.',
            },
            { regex: `^${esc.slice(0, -6)}(?!\\.\\.)`, message: 'A view imports no other view.' },
          ],
        },
      ],
    },
  };
}

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.browser },
    },
    settings: { react: { version: '19' } },
    plugins: { react, 'react-hooks': reactHooks },
    rules: {
      ...react.configs.recommended.rules,
      ...react.configs['jsx-runtime'].rules,
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      'react/prop-types': 'off',
    },
  },
  // A view knows the back end and the frame only through api/ and state/, and draws with the
  // shared widgets, feedback and formatters; it imports no other view. A widget knows no command.
  importRule('src/views/*/*.{ts,tsx}', '../../'),
  importRule('src/views/*/*/**/*.{ts,tsx}', '../../../'),
  {
    files: ['src/widgets/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ regex: '^\\.\\./(api|state|views|frame)(/|$)', message: 'A widget imports no command, state or view.' }] },
      ],
    },
  },
  {
    files: ['**/*.test.{ts,tsx}', 'tests/**/*.ts', '*.config.{js,ts}'],
    languageOptions: { globals: { ...globals.node } },
  },
);
