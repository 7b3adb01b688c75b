// Raising the calling thread to a real-time priority, for a worker that a host's own load must not
// delay (SINEBLOCKS_REALTIME).
#pragma once

namespace sineblocks {

// Whether the system granted it; the thread keeps its normal priority when not. What is asked for
// on each system, and what a system without the privilege grants, are as sineblocks.h states them
// at SINEBLOCKS_REALTIME; on Windows avrt.dll is looked up at run time.
bool raise_to_realtime() noexcept;

// On the same thread before it ends, after a granted raise: ends the multimedia task on Windows,
// which the system keeps otherwise; nothing on Linux, where the priority ends with the thread.
void end_realtime() noexcept;

} // namespace sineblocks
