/*
 * sineblocks: a paced source of double-precision sine samples, shared with the host through one
 * record in memory. This header is the reference for each entry point, status and constant;
 * docs/protocol.md explains the protocol and how it is checked, and docs/benchmark.md gives what
 * was measured. Each declaration ends with the version that added it; a host that must work with
 * an older library looks up the later entry points and does without those it does not find.
 *
 * Reading the record. One worker thread, started by debuter() or start_producing(), is its only
 * writer. For each block it writes all BLOCK_SIZE samples of the block that is not current, then
 * stores current_block (release), then fill_count (release). A host that loads fill_count and
 * then current_block, each with acquire order, finds the block named complete: that count's block
 * when current_block == (count + 1) mod 2, else, between the worker's two stores, the next one.
 * A host in a language with atomics may read so in place (C11 atomic_load_explicit, C++
 * std::atomic_ref, Rust's atomics, Go's sync/atomic, Java's VarHandle getAcquire, C#'s
 * Volatile.Read). A host whose loads are plain (ctypes, JNA, koffi) has no such order, and two
 * plain loads are not ordered on ARM: it copies with copy_latest_block() and waits with
 * wait_fill_count(). Only copy_latest_block() pairs a block with its count for certain.
 *
 * What the host must guarantee:
 *   - It only reads the record. The worker chooses its block from current_block, so a write
 *     changes what it fills; copy_latest_block() then refuses the copies it cannot vouch for,
 *     but never labels a block with another count.
 *   - It reads a block in place only while the block is untouched. The block found current is
 *     rewritten when the worker begins the next-but-one block: under debuter()'s pacing at least
 *     one period less one fill after the host loaded current_block; under SINEBLOCKS_STEADY, while
 *     the worker serves late blocks back to back, one fill after the block's publication; at
 *     period 0 one fill under either pacing. Nothing in the record reveals a block read too late;
 *     copy_latest_block() does.
 *
 * Calls. Every entry point may be called from any thread while the library is loaded, and from the
 * host's own pthread_atfork handlers. debuter(), start_producing(), terminer() and the teardown at
 * unload or exit are serialised, so concurrent calls end as some order of them would; after the
 * teardown they do nothing. A POSIX signal handler may call get_fill_count(), get_buffer_blocks(),
 * copy_latest_block(), is_producing(), get_steady_origin_ns(), get_version_number(), and
 * wait_fill_count() with a time-out of 0: these take no lock and never block. It must not call
 * debuter(), start_producing() or terminer(), which take a lock the thread it interrupted may
 * hold, nor wait_fill_count() with a time-out. (A Windows console handler runs on a thread of its
 * own and may call any.) In the child of a fork() there is no worker: is_producing() is 0,
 * copy_latest_block() copies the last whole block, and a start starts the child's own.
 *
 * No exception or signal of the library's reaches the host. A start that fails leaves the library
 * idle. The worker blocks every asynchronous signal (on Linux all but SIGSEGV, SIGBUS, SIGFPE,
 * SIGILL, SIGTRAP, SIGSYS and SIGABRT, so a Go runtime's SIGURG and SIGPROF too), so the system
 * delivers them to the host's own threads.
 *
 * Unloading the library (dlclose, FreeLibrary) or ending the process stops a running worker as
 * terminer() does. When the host unloads it, no thread may be inside a call of the library, nor a
 * signal handler, with two exceptions the teardown takes care of:
 *   - Threads in wait_fill_count(): it wakes them and waits until they have left, for up to 1 s,
 *     then 10 ms more for their last instructions; at exit too, on Linux. An unload that finds no
 *     waiter pays nothing for it.
 *   - The library's fork handlers, on threads that fork meanwhile: none waits for the teardown,
 *     the teardown ends only once none is inside them, and a child forked meanwhile finds the
 *     library torn down. One window stays, which no library can close: glibc calls a fork handler
 *     after releasing its own lock, so a fork that reaches the handlers just as the unload ends,
 *     and is preempted there for as long as the unmap takes, runs in unmapped code.
 * The wait holds the loader's lock and the control lock, so the host's other dlopen, dlclose and
 * dlsym calls (on Windows LoadLibrary, FreeLibrary, and threads starting or ending) wait with it.
 *
 * The record stays at the same address until the library is unloaded. Plain C99 or C++.
 */
#ifndef SINEBLOCKS_H
#define SINEBLOCKS_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header. A host that loads the library at run time asks the library for
 * its own with get_version_number(): the two can differ. */
#define SINEBLOCKS_VERSION_MAJOR 1
#define SINEBLOCKS_VERSION_MINOR 4
#define SINEBLOCKS_VERSION_PATCH 0
#define SINEBLOCKS_VERSION_NUMBER                                                                  \
  (SINEBLOCKS_VERSION_MAJOR * 10000 + SINEBLOCKS_VERSION_MINOR * 100 + SINEBLOCKS_VERSION_PATCH)

#define BLOCK_COUNT 2
#define BLOCK_SIZE 1024

/* timeout_ms of wait_fill_count that means no limit */
#define SINEBLOCKS_WAIT_FOREVER 4294967295u

/* The results of copy_latest_block() and start_producing() share one number space: 0 is both
 * SINEBLOCKS_COPIED and SINEBLOCKS_STARTED, and SINEBLOCKS_BAD_ARGUMENT comes from both. */
#define SINEBLOCKS_COPIED 0       /* out holds exactly the block completed at *count */
#define SINEBLOCKS_NO_BLOCK 1     /* no block completed since the last start, or ever */
#define SINEBLOCKS_OVERTAKEN 2    /* the worker rewrote the block during every attempt: try again */
#define SINEBLOCKS_INCONSISTENT 3 /* the record contradicts itself: something else wrote it */
#define SINEBLOCKS_BAD_ARGUMENT 4 /* out is null, or start_producing() refused its arguments */
#define SINEBLOCKS_STARTED 0      /* a worker runs */
#define SINEBLOCKS_START_FAILED 5 /* no thread could be made: the library is idle */
#define SINEBLOCKS_STARTED_WITHOUT_REALTIME 6 /* a worker runs, at normal priority: refused */

/* Flag of start_producing(): the count is the clock. Block c of the run is due at origin +
 * (c - 1) * period on the monotonic clock (get_steady_origin_ns()) and is published with
 * fill_count c, whatever the fills and wake-ups took. A block due at most the catch-up window ago
 * (one period, and at least 1 ms) still comes, at once, so ordinary lateness costs no block. A
 * worker later than that does not make up the blocks it missed: it fills the newest due block, or
 * the one before it, whichever keeps count n in blocks[(n + 1) mod 2], and fill_count jumps to
 * it. So each publication moves the count by an odd number; a reader that misses publications
 * sees their sum, which may be even. The worker checks again once its fill is done: a block the
 * fill made later than the window (a stall inside it) is filled once more as the newest due block
 * or the one before it. So each count trails the grid points passed when its samples were written
 * by at most the window's worth of blocks (1 ms / period below a period of 1 ms, else 1), and a
 * count is published at most the larger of the window and two periods, plus one fill, after its
 * due time, plus any stall inside its last fill or between that check and the store of fill_count.
 * Since 1.1.0. */
#define SINEBLOCKS_STEADY 1u

/* Flag of start_producing(): a worker that the host's own load cannot delay, where the system
 * grants it: on Linux SCHED_FIFO at priority 10 (above every normal thread, below the kernel's
 * interrupt threads and audio servers); on Windows the multimedia class scheduler's "Pro Audio"
 * task, else THREAD_PRIORITY_TIME_CRITICAL (priority 15 in a process of the normal class). On
 * Linux a process without CAP_SYS_NICE may use real-time priorities only up to its RLIMIT_RTPRIO
 * soft limit, 0 by default: raise it (`ulimit -r 10` in the shell that starts the host, or `rtprio`
 * in /etc/security/limits.conf) or grant the capability; with a limit of 1 to 9 the worker runs at
 * that priority. Refused, the worker runs at normal priority, uncapped, with the same stream.
 *
 * A real-time worker runs at most half the time: each cycle, from the deadline it slept until (or
 * its wake-up, when it did not sleep) to the next, lasts at least twice the processor time it
 * spent since the cycle before, its fill, its publication and the way into and out of its sleep.
 * So over any 100 ms, or two periods when that is longer, its processor time is at most half of it
 * plus one cycle's work. It may sleep past its period for that: under SINEBLOCKS_STEADY the delay
 * is lateness like any other, so under a sustained overload the count trails the grid by up to
 * the window before it jumps; under debuter()'s pacing the rate falls. The time counted is the
 * thread's CPU clock on Linux, its time awake on Windows. One cycle is charged at most the larger
 * of 10 periods and 10 ms: more is a pause of the machine (a debugger's stop, a virtual machine's
 * stolen time where the guest's thread clock counts it), not work, and is not followed by a sleep
 * as long. The shortest period at which it keeps the asked rate depends on the machine and its
 * load: docs/benchmark.md, "The real-time worker's shortest period". Period 0 with it is refused.
 * Since 1.2.0; a library before it refuses the flag. */
#define SINEBLOCKS_REALTIME 2u

/* Exported by name from the library; on Windows the export table comes from a .def file. */
#if defined(SINEBLOCKS_BUILDING) && defined(__GNUC__) && !defined(_WIN32)
#define SINEBLOCKS_API __attribute__((visibility("default")))
#else
#define SINEBLOCKS_API
#endif

/* The entry points that take arguments use Windows' standard convention (the callee removes its
 * arguments) on 32-bit Windows; it means nothing elsewhere. Declare function pointers with it. */
#if defined(_WIN32) && !defined(_WIN64)
#define SINEBLOCKS_CALL __stdcall
#else
#define SINEBLOCKS_CALL
#endif

/* No entry point throws; C++ hosts are told so. */
#ifdef __cplusplus
#define SINEBLOCKS_NOEXCEPT noexcept
#else
#define SINEBLOCKS_NOEXCEPT
#endif

/* The samples' 8-byte alignment in every ABI: 32-bit x86 System V aligns a double member to 4
 * only. MSVC aligns double to 8 already, so it needs nothing. */
#if defined(__GNUC__)
#define SINEBLOCKS_ALIGN8 __attribute__((aligned(8)))
#else
#define SINEBLOCKS_ALIGN8
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The shared record: 16392 bytes, no padding, native byte order. Hosts read these bytes directly,
 * so the layout is a binary interface. Before any start all of it is zero (current_block 0,
 * fill_count 0, every sample 0.0), and current_block 0 then names no filled block.
 *
 * The samples: block b of a run (b from 1, the run's first block being blocks[0]) holds samples
 * 1024 (b - 1) to 1024 b - 1 of the run, and sample n is sin((n mod 1000) * 0.00628318), bit for
 * bit as the platform C library's sin gives it: glibc's on Linux (the same bits on x86-64, aarch64
 * and armhf); on Windows mingw-w64's, which is linked into the DLL (not msvcrt.dll's or the
 * UCRT's; it differs from glibc's at n mod 1000 = 500). A host that compares bit for bit calls the
 * same C library's sin, through its FFI from another language: other sines differ in the last bit
 * at some phases (Java's Math.sin at 621, Go's math.Sin at 205 of the 1000), and an absolute
 * tolerance of 1e-15 covers a few units in the last place of these samples. b is the block's true
 * number, not fill_count, which wraps after 2^32 blocks: after a wrap the two differ, and as
 * 2^32 * 1024 mod 1000 = 104, so do their phases. A host that compares carries the wraps it sees.
 */
typedef struct buffer_blocks {
  int32_t current_block; /* index of the block completed last: 0 or 1 (a start sets it to 1) */
  /* The count of the block completed last, mod 2^32, since the last start (debuter or
   * start_producing): under debuter's pacing the blocks completed, under SINEBLOCKS_STEADY the
   * block's place on the grid (start_producing). Count n is in blocks[(n + 1) mod 2]. */
  int32_t fill_count;
  double blocks[BLOCK_COUNT][BLOCK_SIZE] SINEBLOCKS_ALIGN8;
} buffer_blocks;

/* Starts the worker, paced relatively: one block every period_ms milliseconds plus period_us
 * microseconds. Each is any uint32_t and they add: (0, 1500) and (1, 500) ask for the same period,
 * and (0, 0) runs blocks back to back. A worker still running is stopped first, as terminer()
 * does. Resets fill_count to 0 and current_block to 1; the first block fills blocks[0] as soon as
 * the new thread runs, with no wait for a period, so it is out a thread start and one fill after
 * the call (a caller that spins meanwhile can hold the new thread back by a scheduler slice, as
 * Linux starts it on the caller's core; one that waits in wait_fill_count() does not). Each block
 * then begins one period after the previous one began, plus the sleep's lateness, which is not made
 * up for: the rate runs a little below the asked one (docs/benchmark.md, "`debuter`'s rate").
 * fill_count counts the blocks made, counting on from the record's fill_count at each block (a
 * count a host wrote there is carried on). When no thread can be made (out of threads or memory)
 * the library stays idle and is_producing() returns 0. Since 1.0.0. */
SINEBLOCKS_API void SINEBLOCKS_CALL debuter(uint32_t period_ms,
                                            uint32_t period_us) SINEBLOCKS_NOEXCEPT;

/* Starts the worker as debuter() does, with the same periods and resets, paced and prioritised as
 * `flags` asks: 0 as debuter(), or SINEBLOCKS_STEADY, SINEBLOCKS_REALTIME or both. Returns
 *   SINEBLOCKS_STARTED                   a worker runs;
 *   SINEBLOCKS_STARTED_WITHOUT_REALTIME  a worker runs, at normal priority: the system refused
 *                                        real time (the start returns once the worker knows);
 *   SINEBLOCKS_START_FAILED              no thread could be made: the library is idle, fill_count
 *                                        is 0 and copy_latest_block() says SINEBLOCKS_NO_BLOCK,
 *                                        so the last run's block cannot be copied, as it can after
 *                                        a stop;
 *   SINEBLOCKS_BAD_ARGUMENT              a flag it does not know, or SINEBLOCKS_REALTIME with
 *                                        period 0: nothing is stopped or started, and the run, the
 *                                        record and get_steady_origin_ns() stay as they were.
 * Unlike is_producing() after debuter(), the answer cannot be spoiled by another thread's stop
 * that gets in at once. On Windows a real-time start waits for the new thread to run, which the
 * loader lock holds back: never ask for one from a DllMain or the static constructor of a DLL.
 * Since 1.1.0. */
SINEBLOCKS_API int32_t SINEBLOCKS_CALL start_producing(uint32_t period_ms, uint32_t period_us,
                                                       uint32_t flags) SINEBLOCKS_NOEXCEPT;

/* Stops the worker and returns once it has ended; nothing is published after it returns. It cuts
 * the worker's sleep short, so whatever the period a stop costs a thread wake-up and join, plus
 * the rest of a fill under way (docs/benchmark.md, "Figures behind the header's promises"). Does
 * nothing else when no worker runs. Since 1.0.0. */
SINEBLOCKS_API void terminer(void) SINEBLOCKS_NOEXCEPT;

/* Returns fill_count, loaded with acquire order. Since 1.0.0. */
SINEBLOCKS_API int32_t get_fill_count(void) SINEBLOCKS_NOEXCEPT;

/* Stores the record's address into *out; a null out does nothing. The address never changes.
 * Since 1.0.0. */
SINEBLOCKS_API void SINEBLOCKS_CALL get_buffer_blocks(buffer_blocks **out) SINEBLOCKS_NOEXCEPT;

/* Blocks the calling thread until fill_count differs from `seen`, or the run the wait began in has
 * ended (by terminer() or another start) or none was running, or timeout_ms milliseconds have
 * passed (0: returns at once; SINEBLOCKS_WAIT_FOREVER: no limit), and returns fill_count (acquire)
 * at that moment. Any number of threads may wait at once; a worker with no waiters pays nothing
 * for them. A result equal to `seen` means that no new block of that run came: the time ran out,
 * or the run ended. After a restart by another thread the new run's count may equal `seen` too,
 * so a host that must tell these apart times its own wait (a return before timeout_ms has passed
 * means the run ended), and is_producing(), with get_steady_origin_ns() for a steady run, tells a
 * stop from a restart. Since 1.0.0. */
SINEBLOCKS_API int32_t SINEBLOCKS_CALL wait_fill_count(int32_t seen,
                                                       uint32_t timeout_ms) SINEBLOCKS_NOEXCEPT;

/* Copies the newest completed block into out[0..BLOCK_SIZE-1] and, when count is not null, the
 * fill_count it was completed at into *count. Returns one of:
 *   SINEBLOCKS_COPIED        out holds exactly the samples of the block completed at *count:
 *                            never torn, never labelled with another count (-1 and 0 are
 *                            ordinary counts after the count has wrapped), whatever a host writes
 *                            into current_block or fill_count. No fill of the worker overlapped
 *                            the copy, and the block and its count come from the worker's own
 *                            account of its last publication, kept where no host can write it.
 *   SINEBLOCKS_NO_BLOCK      no block has been completed since the last start (debuter or
 *                            start_producing), or ever.
 *   SINEBLOCKS_OVERTAKEN     the worker rewrote the block during every attempt, over 1 ms of
 *                            retries: only at very short periods, or when the caller was
 *                            descheduled. Try again.
 *   SINEBLOCKS_INCONSISTENT  something other than the library wrote into the record: it does
 *                            not say what the worker published last (current_block not naming
 *                            that block, fill_count not its count), until the next publication
 *                            makes it agree again; or, under debuter's pacing, the worker counts
 *                            on from a fill_count a host wrote, so that its blocks no longer hold
 *                            the samples of their counts, until the next start. Also in the
 *                            child of a fork that cut short a fill of the block published last,
 *                            which only a host's write of current_block brings about.
 *   SINEBLOCKS_BAD_ARGUMENT  out is null.
 * Except for SINEBLOCKS_COPIED, out and *count are left untouched. Since 1.0.0. */
SINEBLOCKS_API int32_t SINEBLOCKS_CALL copy_latest_block(double *out,
                                                         int32_t *count) SINEBLOCKS_NOEXCEPT;

/* Returns 1 while a worker runs, 0 otherwise (never started, stopped, or its start failed). A
 * restart (a start while a worker runs) keeps it at 1 throughout. The worker thread is named
 * "sineblocks": it names itself as it begins, so a start with SINEBLOCKS_REALTIME returns with
 * the name set, and another may return just before it is. Since 1.0.0. */
SINEBLOCKS_API int32_t is_producing(void) SINEBLOCKS_NOEXCEPT;

/* Returns when block 1 of the steady run whose blocks the record holds was due, in nanoseconds of
 * the library's monotonic clock: block c of that run is due at origin + (c - 1) * period. -1 when
 * the record holds no steady run's blocks: before any steady start, after a start paced as debuter
 * paces, and after a failed start. Set before start_producing returns; a stop and a fork leave
 * it. The clock is CLOCK_MONOTONIC on Linux; on Windows QueryPerformanceCounter's count t at
 * frequency f, converted as t / f * 10^9 + (t % f) * 10^9 / f (integer arithmetic), which a host
 * does the same way to compare its own readings. A host that reads it before and after a copy
 * and finds two values had a restart between them. Since 1.2.0. */
SINEBLOCKS_API int64_t get_steady_origin_ns(void) SINEBLOCKS_NOEXCEPT;

/* Returns the library's version as MAJOR * 10000 + MINOR * 100 + PATCH (10203 for 1.2.3): the
 * SINEBLOCKS_VERSION_NUMBER of the header it was built with. Since 1.1.0. */
SINEBLOCKS_API uint32_t get_version_number(void) SINEBLOCKS_NOEXCEPT;

/* Pointer types of the entry points, for hosts that load the library at run time (dlsym,
 * GetProcAddress): each has its entry point's signature and calling convention. No noexcept, which
 * a typedef cannot carry before C++17: an entry point's address still converts to its type. */
typedef void(SINEBLOCKS_CALL *sineblocks_debuter_fn)(uint32_t period_ms, uint32_t period_us);
typedef int32_t(SINEBLOCKS_CALL *sineblocks_start_producing_fn)(uint32_t period_ms,
                                                                uint32_t period_us, uint32_t flags);
typedef void (*sineblocks_terminer_fn)(void);
typedef int32_t (*sineblocks_get_fill_count_fn)(void);
typedef void(SINEBLOCKS_CALL *sineblocks_get_buffer_blocks_fn)(buffer_blocks **out);
typedef int32_t(SINEBLOCKS_CALL *sineblocks_wait_fill_count_fn)(int32_t seen, uint32_t timeout_ms);
typedef int32_t(SINEBLOCKS_CALL *sineblocks_copy_latest_block_fn)(double *out, int32_t *count);
typedef int32_t (*sineblocks_is_producing_fn)(void);
typedef int64_t (*sineblocks_get_steady_origin_ns_fn)(void);
typedef uint32_t (*sineblocks_get_version_number_fn)(void);

#ifdef __cplusplus
}
#endif

/* Layout checks: hosts read these bytes directly, so any compiler that would lay the record out
 * differently must refuse to compile. */
#if defined(__cplusplus)
#define SINEBLOCKS_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#define SINEBLOCKS_ALIGNOF(type) alignof(type)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SINEBLOCKS_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#define SINEBLOCKS_ALIGNOF(type) _Alignof(type)
#else
#define SINEBLOCKS_STATIC_ASSERT(cond, name) typedef char sineblocks_assert_##name[(cond) ? 1 : -1]
#define SINEBLOCKS_ALIGNOF(type)                                                                   \
  offsetof(                                                                                        \
      struct {                                                                                     \
        char c;                                                                                    \
        type t;                                                                                    \
      },                                                                                           \
      t)
#endif

SINEBLOCKS_STATIC_ASSERT(sizeof(buffer_blocks) == 16392, hosts_rely_on_record_size_16392);
SINEBLOCKS_STATIC_ASSERT(offsetof(buffer_blocks, current_block) == 0, current_block_at_byte_0);
SINEBLOCKS_STATIC_ASSERT(offsetof(buffer_blocks, fill_count) == 4, fill_count_at_byte_4);
SINEBLOCKS_STATIC_ASSERT(offsetof(buffer_blocks, blocks) == 8, blocks_at_byte_8);
SINEBLOCKS_STATIC_ASSERT(SINEBLOCKS_ALIGNOF(buffer_blocks) >= 8, samples_naturally_aligned);

#endif /* SINEBLOCKS_H */
