#!/usr/bin/env python3
"""The same header fetch with Python's imaplib, for comparison: prints messages per second."""
import imaplib
import ssl
import sys
import time

host, port, user, password, cafile, rounds = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])
ctx = ssl.create_default_context(cafile=cafile)
imap = imaplib.IMAP4_SSL(host, port, ssl_context=ctx)
imap.login(user, password)
imap.select("INBOX", readonly=True)
typ, data = imap.uid("SEARCH", None, "ALL")
uids = [int(u) for u in data[0].split()]
best = 0.0
for _ in range(rounds):
    start = time.perf_counter()
    count = 0
    for i in range(0, len(uids), 100):
        chunk = uids[i:i + 100]
        typ, data = imap.uid("FETCH", f"{chunk[0]}:{chunk[-1]}", "(UID RFC822.SIZE FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE)")
        count += sum(1 for d in data if isinstance(d, tuple) or (isinstance(d, bytes) and b"FETCH" in d))
    elapsed = time.perf_counter() - start
    best = max(best, count / elapsed)
imap.logout()
print(f"{best:.0f}")
