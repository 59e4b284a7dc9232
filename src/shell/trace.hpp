#pragma once
// Start-up marks for the start-up benchmark: with MOLVARA_TRACE_STARTUP=1 in the environment,
// the first time each mark is reached prints "trace NAME MICROSECONDS" (CLOCK_MONOTONIC) on
// standard error.
namespace shell::trace {

void mark(const char* name);

}  // namespace shell::trace
