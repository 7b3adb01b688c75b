/*
 * sineblocks: a paced source of double-precision sine samples, shared with the host through one
 * record in memory. This header is the reference for each entry point, status and constant;
 * docs/protocol.md explains the protocol and how it is checked.
 *
 * One worker thread, started by debuter() or start_producing(), is the only writer of the record.
 * For each block it writes all BLOCK_SIZE samples of the block that is NOT current, then stores
 * current_block (release), then fill_count (release). A host that loads fill_count with acquire
 * order (get_fill_count() does), sees a new value and then loads current_block (acquire)
 * therefore sees the index of that count's block, or, between the worker's two stores, of the
 * next block, complete by then; either way the block named holds finished samples. Only
 * copy_latest_block() pairs a block with its count for certain. A host whose loads are plain
 * (ctypes, JNA, koffi) has no acquire: two plain loads are not ordered on ARM, so it copies with
 * copy_latest_block() and waits with wait_fill_count().
 *
 * What the host must guarantee:
 *   - It only reads the record; it never writes it. The worker chooses its block from
 *     current_block, so a write changes what it fills; copy_latest_block() then refuses the
 *     copies it cannot vouch for, but never labels a block with another count.
 *   - It reads a block while it is untouched. The block a host finds current is rewritten when
 *     the worker begins to fill the next-but-one block. Under debuter()'s pacing that is at
 *     least one period less one fill time (about 13 us) after the host loaded
 *     current_block. Under SINEBLOCKS_STEADY it is that less the lateness of the next block:
 *     a late worker serves the blocks within the catch-up window back to back, and a block then
 *     stays untouched only while the next one is filled, one fill time from its own publication.
 *     At period 0 that fill time is all under either pacing. Nothing in the record reveals a
 *     block read too late; copy_latest_block() does.
 *
 * Every entry point may be called from any thread at any time while the library is loaded, and
 * from the host's own pthread_atfork handlers. A POSIX signal handler may call get_fill_count(),
 * get_buffer_blocks(), copy_latest_block(), is_producing(), get_steady_origin_ns(),
 * get_version_number() and wait_fill_count() with a time-out of 0, which take no lock and never
 * block; it must not call debuter(), start_producing() or terminer(), which take a lock the
 * interrupted thread may hold, nor wait_fill_count() with a time-out. (A Windows console handler
 * runs on a thread of its own, and may call any.) debuter(), start_producing(), terminer() and the
 * teardown at unload or exit are serialised among themselves, so concurrent calls end as some
 * order of them would; after the teardown they do nothing. In the child of a fork() there is no
 * worker: is_producing() is 0 there, copy_latest_block() copies the last whole block, and
 * debuter() starts the child's own.
 *
 * Unloading: no thread of the host may be inside a call of the library when the host unloads it
 * (dlclose, FreeLibrary). The teardown wakes the threads in wait_fill_count and waits until they
 * have left, for up to 1 s (on a loaded machine a woken thread may wait a quarter of that for a
 * processor), then 10 ms more for their last instructions; at exit too, on Linux. With threads
 * waiting an unload took 10.3 ms on an idle machine and up to 0.24 s on 2 cores under 24 busy
 * threads; with none it pays nothing. The wait holds the loader's lock and the control lock, so
 * the host's other dlopen, dlclose and dlsym calls (on Windows LoadLibrary, FreeLibrary, and
 * threads starting or ending) wait with it. Copies in progress and calls waiting for the control
 * lock are the host's to finish first. A host may fork() on other threads while it unloads the
 * library: no fork handler waits for the teardown, the teardown ends only once no fork is inside
 * them, and a child forked meanwhile finds the library torn down, as after the unload. One window
 * stays, which no library can close: glibc calls a fork handler after it has released its own
 * lock, so a fork that reaches the library's handlers just as the unload ends, and is preempted
 * there for as long as the unmap takes, runs in a library already unmapped.
 *
 * No entry point lets an exception or a signal of the library's reach the host: a start that
 * fails leaves the library idle (is_producing() tells), and the worker runs with every
 * asynchronous signal blocked, so a host's handlers never run on it.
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
#define SINEBLOCKS_VERSION_MINOR 3
#define SINEBLOCKS_VERSION_PATCH 1
#define SINEBLOCKS_VERSION_NUMBER                                                                  \
  (SINEBLOCKS_VERSION_MAJOR * 10000 + SINEBLOCKS_VERSION_MINOR * 100 + SINEBLOCKS_VERSION_PATCH)

#define BLOCK_COUNT 2
#define BLOCK_SIZE 1024

/* timeout_ms of wait_fill_count that means no limit */
#define SINEBLOCKS_WAIT_FOREVER 4294967295u

/* Results of copy_latest_block. */
#define SINEBLOCKS_COPIED 0       /* out holds exactly the block completed at *count */
#define SINEBLOCKS_NO_BLOCK 1     /* no block completed since the last start, or ever */
#define SINEBLOCKS_OVERTAKEN 2    /* the worker rewrote the block during every attempt: try again */
#define SINEBLOCKS_INCONSISTENT 3 /* the record contradicts itself: something else wrote it */
#define SINEBLOCKS_BAD_ARGUMENT 4 /* out is null, or start_producing's flags are refused */

/* Flags of start_producing. */
#define SINEBLOCKS_STEADY 1u   /* a steady rate, the count being the clock (see below) */
#define SINEBLOCKS_REALTIME 2u /* the worker at real-time priority, where granted (see below) */

/* Results of start_producing. */
#define SINEBLOCKS_STARTED 0                  /* a worker runs */
#define SINEBLOCKS_START_FAILED 5             /* no thread could be made: the library is idle */
#define SINEBLOCKS_STARTED_WITHOUT_REALTIME 6 /* a worker runs, at normal priority: refused */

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
 * and armhf), on Windows mingw-w64's, which is linked into the DLL (not msvcrt.dll's or the
 * UCRT's; it differs from glibc's at n mod 1000 = 500). A host that compares bit for bit uses the
 * same sin; one in another language may differ in the last bit (Java's Math.sin does at 621).
 * b is the block's true number, not fill_count, which wraps after 2^32 blocks: after a wrap the
 * two differ, and as 2^32 * 1024 mod 1000 = 104, so do their phases. A host that compares
 * carries the wraps it sees. */
typedef struct buffer_blocks {
  int32_t current_block; /* index of the block completed last: 0 or 1 (a start sets it to 1) */
  /* The count of the block completed last, mod 2^32, since the last start (debuter or
   * start_producing): under debuter's pacing the blocks completed, under SINEBLOCKS_STEADY the
   * block's place on the grid (start_producing). Count n is in blocks[(n + 1) mod 2]. */
  int32_t fill_count;
  double blocks[BLOCK_COUNT][BLOCK_SIZE] SINEBLOCKS_ALIGN8;
} buffer_blocks;

/* Starts the worker: one block every period_ms milliseconds plus period_us microseconds (0 and 0:
 * back to back). Each is any uint32_t and they add: (0, 1500) runs at 1.5 ms. Resets fill_count
 * to 0 and current_block to 1, so the first block fills blocks[0], and no block is completed
 * until it has. The first block is filled as soon as the new thread runs, with no wait for a
 * period: it is out a thread start and one fill after the call (0.07 ms and more on the
 * development machine, a few ms when its cores are busy). A worker still running is stopped
 * first, as terminer() does. When the worker
 * thread cannot be created (the process is out of threads or memory), the library stays idle and
 * is_producing() returns 0.
 *
 * Pacing: each block begins one period after the previous one began, plus the sleep's lateness.
 * A late wake-up is not made up for, so the rate runs a little below the asked one (on the
 * development VM 950 to 966 blocks/s at 1 ms, 98.5 to 99.3 at 10 ms), and fill_count counts the
 * blocks made, counting on from the record's fill_count at each block (a count a host wrote there
 * is carried on). */
SINEBLOCKS_API void SINEBLOCKS_CALL debuter(uint32_t period_ms,
                                            uint32_t period_us) SINEBLOCKS_NOEXCEPT;

/* Starts the worker as debuter() does (the same periods, the same resets), and says whether it
 * runs: SINEBLOCKS_STARTED, or SINEBLOCKS_START_FAILED when no thread could be made (the library
 * is then idle, as after a stop), or SINEBLOCKS_BAD_ARGUMENT for a flag it does not know (nothing
 * is stopped or started then). Unlike is_producing() after debuter(), the answer cannot be
 * spoiled by another thread's stop that gets in at once. A start refused with
 * SINEBLOCKS_BAD_ARGUMENT leaves everything as it was: the run, the record and the origin
 * (get_steady_origin_ns).
 *
 * flags 0 paces as debuter() does. With SINEBLOCKS_STEADY the count is the clock: block c of the
 * run is due at start + (c - 1) * period on the monotonic clock and is published with fill_count c,
 * whatever the fills and wake-ups took. A block due at most the catch-up window ago (one period,
 * and at least 1 ms) still comes, at once, so ordinary lateness costs no block. When the worker is
 * later than that (a stopped process, a starved processor), it does not make up the blocks it
 * missed: it fills only the newest due block, or the one before it, whichever keeps every count's
 * block where hosts find it (count n is in blocks[(n + 1) mod 2], so the count always moves by an
 * odd number), and fill_count jumps to it, as it does for a host that reads too slowly. The worker
 * checks again once its fill is done: a block the fill made later than the window (a stall inside
 * it) is filled once more as the newest due block or the one before it. So each count is the
 * number of grid points passed when its samples were written, or fewer while late blocks are
 * served, by at most the window's worth of blocks (1 ms / period below a period of 1 ms, else 1),
 * and a host can tell each block's due time from its count. A block of the parity that the newest
 * lacks was due up to two periods ago, and a stall inside that second fill, or between the check
 * and the store of fill_count, still delays that publication by the stall's length: a count is
 * published at most the larger of the window and two periods, plus one fill, after its due time,
 * plus any such stall.
 *
 * SINEBLOCKS_REALTIME (1.2.0), with either pacing, asks for a worker that the host's own load
 * cannot delay: on Linux SCHED_FIFO at priority 10 (above every normal thread, below the kernel's
 * interrupt threads and audio servers), on Windows the multimedia class scheduler's "Pro Audio"
 * task, else THREAD_PRIORITY_TIME_CRITICAL (in a process of the normal class that is priority 15,
 * not the real-time class). start_producing returns once the worker knows the outcome:
 * SINEBLOCKS_STARTED, or SINEBLOCKS_STARTED_WITHOUT_REALTIME when the system refused (the worker
 * then runs at normal priority, uncapped; the stream is the same). On Linux a process without
 * CAP_SYS_NICE may use real-time priorities only up to its RLIMIT_RTPRIO soft limit, 0 by
 * default: raise it (`ulimit -r 10` in the shell that starts the host, or `rtprio` in
 * /etc/security/limits.conf) or grant the capability; with a limit of 1 to 9 the worker runs at
 * that priority.
 * A real-time worker runs at most half the time. Each of its cycles, from the deadline it slept
 * until (or its wake-up, when it did not sleep) to the next, lasts at least twice the processor
 * time it spent since the cycle before: its fill, its publication and the system's way into and
 * out of its sleep, which at periods of a few microseconds costs as much as a fill. So over any
 * window of 100 ms, or of two periods when that is longer, its processor time is at most half the
 * window plus one cycle's work. It may sleep past its period for that; under SINEBLOCKS_STEADY
 * that delay is lateness like any other, so the blocks within the catch-up window are still
 * served, and under a sustained overload the count trails the grid by up to the window before it
 * jumps. The time counted is its
 * thread's CPU clock on Linux, its time awake on Windows. One cycle is charged at most the larger
 * of 10 periods and 10 ms, far above any fill: more is a pause of the machine (a debugger's stop
 * on Windows; a virtual machine's stolen time where the guest's thread clock counts it), not work,
 * and is not followed by a sleep as long. A cycle's work is about 27 to 33 us on the development
 * VM, so on an idle machine there a real-time worker keeps the asked rate without jumps from a
 * period of about 90 us; below that cycles outlast half the period, more often the shorter it is,
 * and a steady count falls behind the grid and jumps once it is later than the window, while
 * debuter's pacing runs slower than asked. On a busy machine each cycle costs more, and the period
 * must be longer (docs/benchmark.md gives the jumps and rates at each period).
 * Period 0 with it is SINEBLOCKS_BAD_ARGUMENT, nothing
 * stopped or started; any other period is accepted ((0, 1) included). A library before 1.2.0
 * answers SINEBLOCKS_BAD_ARGUMENT to the flag. On Windows a real-time start waits for the new
 * thread to run, which the loader lock holds back: never ask for one from a DllMain or the static
 * constructor of a DLL. Everything else is the same. */
SINEBLOCKS_API int32_t SINEBLOCKS_CALL start_producing(uint32_t period_ms, uint32_t period_us,
                                                       uint32_t flags) SINEBLOCKS_NOEXCEPT;

/* Stops the worker and returns once it has ended. It cuts the worker's sleep short instead of
 * waiting out the period, so it costs a thread wake-up and join, plus the rest of a fill under
 * way: 0.06 to 0.27 ms (median 0.1 ms) over 160 stops at a 10 s period on the development
 * machine, whatever the period, and at most 0.19 ms over 50 stops from the core of a real-time
 * worker at 5 and 10 us. Nothing is published after it returns. Does nothing else when no
 * worker runs. */
SINEBLOCKS_API void terminer(void) SINEBLOCKS_NOEXCEPT;

/* fill_count, loaded with acquire order. */
SINEBLOCKS_API int32_t get_fill_count(void) SINEBLOCKS_NOEXCEPT;

/* Stores the record's address into *out. The address never changes. A null out does nothing. */
SINEBLOCKS_API void SINEBLOCKS_CALL get_buffer_blocks(buffer_blocks **out) SINEBLOCKS_NOEXCEPT;

/* Additions to the four entry points above, for hosts that would rather not poll or race. */

/* Blocks the calling thread until fill_count differs from `seen`, or no worker is running (never
 * started), or the run it began in has ended (by terminer or another start), or timeout_ms
 * milliseconds have passed
 * (0: returns at once; SINEBLOCKS_WAIT_FOREVER: no limit). Returns fill_count (acquire) at that
 * moment. Any number of threads may wait at once; a worker with no waiters pays nothing for it.
 * A result equal to `seen` means that no new block of the run the wait began in came: the time
 * ran out, or that run ended. After a restart by another thread the new run's count may equal
 * `seen` as well, so a host that must tell these apart times its own wait: a return before
 * timeout_ms has passed means the run ended, and is_producing() (with get_steady_origin_ns() for
 * a steady run, which a restart moves) tells a stop from a restart. */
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
 *   SINEBLOCKS_OVERTAKEN     the worker rewrote the block during every attempt for about a
 *                            millisecond: only at very short periods, or when the caller was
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
 * Except for SINEBLOCKS_COPIED, out and *count are left untouched. */
SINEBLOCKS_API int32_t SINEBLOCKS_CALL copy_latest_block(double *out,
                                                         int32_t *count) SINEBLOCKS_NOEXCEPT;

/* 1 while a worker runs, 0 otherwise (never started, stopped, or its start failed). A restart (a
 * start while a worker runs) keeps it at 1 throughout. The worker thread is named "sineblocks":
 * it names itself as it begins, so a start with SINEBLOCKS_REALTIME returns with the name set,
 * and another may return a fraction of a millisecond before it is. */
SINEBLOCKS_API int32_t is_producing(void) SINEBLOCKS_NOEXCEPT;

/* When block 1 of the steady run whose blocks the record holds was due, in nanoseconds of the
 * library's monotonic clock: block c of that run is due at origin + (c - 1) * period. -1 when the
 * record holds no steady run's blocks: before any steady start, after a start paced as debuter
 * paces, and after a failed start. Set before start_producing returns; a stop and a fork leave
 * it. The clock is CLOCK_MONOTONIC on Linux; on Windows QueryPerformanceCounter's count t at
 * frequency f, converted as t / f * 10^9 + (t % f) * 10^9 / f (integer arithmetic), which a host
 * does the same way to compare its own readings. A host that reads it before and after a copy
 * and finds two values had a restart between them. Added in 1.2.0. */
SINEBLOCKS_API int64_t get_steady_origin_ns(void) SINEBLOCKS_NOEXCEPT;

/* The library's version as MAJOR * 10000 + MINOR * 100 + PATCH (10300 for 1.3.0): the
 * SINEBLOCKS_VERSION_NUMBER of the header it was built with. */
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
