export function FileIcon({ isDir }: { isDir: boolean }) {
  if (isDir)
    return (
      <svg className="ic" viewBox="0 0 24 24" aria-hidden="true">
        <path fill="currentColor" opacity="0.9" d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
      </svg>
    );
  return (
    <svg className="ic file" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.8">
      <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
      <path d="M14 3v5h5" />
    </svg>
  );
}
