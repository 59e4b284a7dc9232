#pragma once
// A read lease on an open file: what tells, without any clock, that no one wrote to a file since a
// moment. The system grants it only while no process has the file open for writing, and breaks it
// as soon as one opens the file for writing or truncates it; that process then waits until the
// lease is let go (its descriptor closed), or for the system's lease-break time. The break is read
// back (F_GETLEASE), never waited for. Only on file systems whose every write goes through this
// system does an unbroken lease prove that nothing was written: a FUSE, network or overlay view
// may be written behind it (its source folder, another machine, a lower folder).
namespace disk {

enum class Lease {
  Proving,  // held, and unbroken it proves that nothing was written
  Held,     // held, but writes may reach the file without breaking it
  Refused,  // a process has the file open for writing
  None,     // this file system, or this system, grants none
};

// Takes a read lease on `fd` (a regular file opened read-only by its owner, or by root).
Lease take_read_lease(int fd);
// The lease taken on `fd` is still held, unbroken.
bool lease_unbroken(int fd);

}  // namespace disk
