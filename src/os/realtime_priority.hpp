// Raising the calling thread to a real-time priority, for a worker that a host's own load must not
// delay (SINEBLOCKS_REALTIME).
#pragma once

namespace sineblocks {

// Whether the system granted it; the thread keeps its normal priority when not.
//   Linux: SCHED_FIFO at priority 10, or the highest that RLIMIT_RTPRIO allows an unprivileged
//   process when that is lower. 10 is above every normal thread and below the kernel's threaded
//   interrupt handlers (50) and audio servers (JACK, PipeWire: 70 and up), so that the worker
//   cannot starve the machine's own real-time work.
//   Windows: the multimedia class scheduler's "Pro Audio" task (avrt.dll, looked up at run time),
//   else THREAD_PRIORITY_TIME_CRITICAL, which in a process of the normal class is priority 15,
//   the top of the dynamic range, not the real-time class.
bool raise_to_realtime() noexcept;

// On the same thread before it ends, after a granted raise: ends the multimedia task on Windows,
// which the system keeps otherwise; nothing on Linux, where the priority ends with the thread.
void end_realtime() noexcept;

} // namespace sineblocks
