// The open-source components this build uses, each with its licence.
export const COMPONENTS: readonly [string, string][] = [
  ['WebKitGTK', 'LGPL-2.1/BSD'],
  ['GTK', 'LGPL-2.1+'],
  ['React', 'MIT'],
  ['GMime', 'LGPL-2.1+'],
  ['OpenSSL', 'Apache-2.0'],
  ['libcurl', 'curl'],
  ['SQLite', 'domínio público'],
  ['libsecret', 'LGPL-2.1+'],
  ['BLAKE3', 'CC0/Apache-2.0'],
  ['Unbounded, Manrope, JetBrains Mono', 'SIL Open Font License'],
];
