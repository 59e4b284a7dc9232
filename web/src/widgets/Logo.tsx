// The product's mark, drawn in the page itself.
export const LOGO_LABEL = 'Molvara Mail (provisório)';

export function Logo({ size = 32, alt = '' }: { size?: number; alt?: string }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 64 64"
      className="logo"
      role={alt ? 'img' : undefined}
      aria-label={alt || undefined}
      aria-hidden={alt ? undefined : true}
    >
      {alt && <title>{alt}</title>}
      <rect width="64" height="64" rx="16" fill="#96620A" />
      <g stroke="#fff" strokeWidth="6" strokeLinecap="round">
        <path d="M16 22h32M16 32h24M16 42h16" />
      </g>
      <circle cx="45" cy="42" r="5" fill="#FF6B2C" />
    </svg>
  );
}
