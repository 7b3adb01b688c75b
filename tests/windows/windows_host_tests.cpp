// The DLL as a Windows host sees it (32-bit or 64-bit), run under Wine: loaded with LoadLibraryW,
// entry points from GetProcAddress. GoogleTest is not packaged for mingw, so this is a small table
// of cases; each runs in a child process of its own, because the producer is process-wide state.
// Prints a line per case, then "N passed, N failed".
#include "sineblocks_host.hpp"

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using block = std::array<double, BLOCK_SIZE>;

// A failed check ends the case with a message; the parent sees the exit status.
struct check_failed {
  std::string what;
};

void check(bool condition, const std::string &what) {
  if (!condition) {
    throw check_failed{what};
  }
}

std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::string dll_path() {
  std::wstring path = own_path();
  path.resize(path.find_last_of(L"\\/") + 1);
  path += L"sineblocks.dll";
  return std::string(path.begin(), path.end()); // the build folder's path is plain ASCII
}

// The wave, with the sin of the same C runtime the DLL uses.
block expected_block(uint32_t n) {
  block b;
  for (uint32_t j = 0; j < BLOCK_SIZE; ++j) {
    b[j] = std::sin(static_cast<double>((uint64_t{BLOCK_SIZE} * (n - 1) + j) % 1000) * 0.00628318);
  }
  return b;
}

bool same_bits(const block &a, const block &b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = clock_type::now() + limit;
  while (!done()) {
    if (clock_type::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(100us);
  }
  return true;
}

HMODULE load_dll() {
  const std::string path = dll_path();
  const HMODULE dll = LoadLibraryW(std::wstring(path.begin(), path.end()).c_str());
  check(dll != nullptr, "LoadLibraryW failed");
  return dll;
}

// Every entry point under its plain name, and no decorated name beside it.
void exports_are_the_plain_names() {
  const HMODULE dll = load_dll();
  for (const char *name :
       {"debuter", "terminer", "get_fill_count", "get_buffer_blocks", "wait_fill_count",
        "copy_latest_block", "is_producing", "start_producing"}) {
    check(GetProcAddress(dll, name) != nullptr, std::string("no export ") + name);
  }
  for (const char *decorated :
       {"debuter@8", "_debuter@8", "get_buffer_blocks@4", "_terminer", "start_producing@12"}) {
    check(GetProcAddress(dll, decorated) == nullptr, std::string("also exported as ") + decorated);
  }
  FreeLibrary(dll);
}

#ifdef __i386__
// Calls `function` as a __stdcall caller does, with three words pushed (a function of fewer
// arguments leaves the extra ones alone), and returns how far the stack pointer ended up from
// where a callee that removes exactly its `arguments` words would leave it: 0 when it does.
// Done in assembly, because compiled code may quietly repair the stack pointer.
int stack_drift(void *function, uint32_t first, uint32_t second, uint32_t third, int arguments) {
  const uint32_t words[3] = {first, second, third}; // through one register: i686 has few
  int moved;
  asm volatile("movl %%esp, %%edi\n\t"
               "pushl 8(%[words])\n\t"
               "pushl 4(%[words])\n\t"
               "pushl (%[words])\n\t"
               "call *%[function]\n\t"
               "movl %%esp, %%eax\n\t"
               "subl %%edi, %%eax\n\t"
               "movl %%edi, %%esp\n\t"
               : "=a"(moved)
               : [function] "r"(function), [words] "r"(words)
               : "ecx", "edx", "edi", "memory", "cc");
  return moved + 4 * (3 - arguments);
}

// 32-bit only: 64-bit Windows has one calling convention, in which the caller cleans up.
void calling_convention_keeps_the_stack_pointer() {
  const HMODULE dll = load_dll();
  const auto entry = [&](const char *name) {
    void *address = reinterpret_cast<void *>(GetProcAddress(dll, name));
    check(address != nullptr, std::string("no export ") + name);
    return address;
  };
  buffer_blocks *record = nullptr;
  static double out[BLOCK_SIZE];
  const auto as_word = [](const void *p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  };
  check(stack_drift(entry("get_buffer_blocks"), as_word(&record), 0, 0, 1) == 0,
        "get_buffer_blocks");
  check(record != nullptr, "get_buffer_blocks gave no address");
  check(stack_drift(entry("debuter"), 5, 0, 0, 2) == 0, "debuter");
  check(stack_drift(entry("start_producing"), 5, 0, 0, 3) == 0, "start_producing");
  check(stack_drift(entry("start_producing"), 5, 0, 2, 3) == 0, "start_producing, bad flag");
  check(stack_drift(entry("wait_fill_count"), 0, 2000, 0, 2) == 0, "wait_fill_count");
  static int32_t count = 0;
  check(stack_drift(entry("copy_latest_block"), as_word(out), as_word(&count), 0, 2) == 0,
        "copy_latest_block");
  check(stack_drift(entry("copy_latest_block"), 0, 0, 0, 2) == 0, "copy_latest_block(NULL)");
  check(stack_drift(entry("is_producing"), 0, 0, 0, 0) == 0, "is_producing");
  check(stack_drift(entry("get_fill_count"), 0, 0, 0, 0) == 0, "get_fill_count");
  check(stack_drift(entry("terminer"), 0, 0, 0, 0) == 0, "terminer");
  // The probe itself: a callee that leaves an argument behind, or takes one too many, must show.
  check(stack_drift(entry("get_fill_count"), 0, 0, 0, 1) != 0, "the probe misses a mismatch");
  check(stack_drift(entry("debuter"), 5, 0, 0, 3) != 0, "the probe misses a mismatch of three");
  FreeLibrary(dll);
}
#endif

void blocks_alternate_and_match_the_wave() {
  sineblocks::library lib(dll_path());
  buffer_blocks &record = lib.record();
  lib.start(50, 0); // long enough for a host on a loaded machine to see every block
  for (int32_t n = 1; n <= 6; ++n) {
    check(wait_until([&] { return lib.fill_count() >= n; }, 5s), "block never came");
    check(lib.fill_count() == n, "the host was too slow to see each block");
    check(record.current_block == (n + 1) % 2, "wrong block is current");
    block b;
    std::memcpy(b.data(), record.blocks[record.current_block], sizeof b);
    check(lib.fill_count() == n, "block overwritten while read");
    check(same_bits(b, expected_block(static_cast<uint32_t>(n))), "samples differ from sin");
  }
  lib.stop();
}

void restart_counts_from_the_beginning() {
  sineblocks::library lib(dll_path());
  buffer_blocks &record = lib.record();
  lib.start(10, 0);
  check(wait_until([&] { return lib.fill_count() >= 3; }, 5s), "no blocks");
  lib.stop();
  block earlier;
  std::memcpy(earlier.data(), record.blocks[1], sizeof earlier);
  lib.start(2000, 0);
  check(wait_until([&] { return lib.fill_count() == 1; }, 5s), "no first block after restart");
  check(record.current_block == 0, "first block after restart is not block 0");
  block first;
  std::memcpy(first.data(), record.blocks[0], sizeof first);
  check(same_bits(first, expected_block(1)), "phase did not start again");
  check(std::memcmp(record.blocks[1], earlier.data(), sizeof earlier) == 0, "block 1 was touched");
  lib.stop();
}

void stop_during_a_long_sleep_returns_at_once() {
  sineblocks::library lib(dll_path());
  lib.start(30000, 0);
  check(wait_until([&] { return lib.fill_count() == 1; }, 5s), "no first block");
  std::this_thread::sleep_for(20ms); // the worker is asleep now
  const auto start = clock_type::now();
  lib.stop();
  const auto waited =
      std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - start);
  std::printf("  terminer during a 30 s sleep took %lld us\n",
              static_cast<long long>(waited.count()));
  check(waited <= 5s, "terminer waited for the 30 s sleep");
  check(!lib.is_producing(), "still producing after terminer");
  std::this_thread::sleep_for(100ms);
  check(lib.fill_count() == 1, "a block was published after terminer");
}

// Never faster than asked, and within a generous bound above (the system's timer granularity).
void pacing(uint32_t period_ms, uint32_t period_us) {
  const auto period = std::chrono::microseconds(period_ms * 1000ULL + period_us);
  sineblocks::library lib(dll_path());
  lib.start(period_ms, period_us);
  check(wait_until([&] { return lib.fill_count() >= 1; }, 5s), "no first block");
  const int32_t from = lib.fill_count();
  const auto start = clock_type::now();
  std::this_thread::sleep_for(500ms);
  const int32_t blocks = lib.fill_count() - from;
  const auto elapsed = clock_type::now() - start;
  lib.stop();
  check(blocks > 0, "no blocks in half a second");
  const auto interval = std::chrono::duration_cast<std::chrono::microseconds>(elapsed) / blocks;
  std::printf("  mean interval %lld us for a period of %lld us\n",
              static_cast<long long>(interval.count()), static_cast<long long>(period.count()));
  check(interval >= period - 50us, "faster than the period");
  check(interval <= 5 * period + 10ms, "far slower than the period");
}

void waiting_and_copying() {
  sineblocks::library lib(dll_path());
  check(lib.wait(0) == 0, "wait without a worker did not return at once");
  check(!lib.is_producing(), "producing before a start");
  block out;
  out.fill(-1.0);
  check(lib.copy_latest(out).status == sineblocks::copy_status::no_block, "copy before any block");
  const auto copy_latest_block = reinterpret_cast<int32_t(SINEBLOCKS_CALL *)(double *, int32_t *)>(
      reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"sineblocks.dll"), "copy_latest_block")));
  check(copy_latest_block(nullptr, nullptr) == SINEBLOCKS_BAD_ARGUMENT, "a null out");
  const auto get_buffer_blocks =
      reinterpret_cast<void(SINEBLOCKS_CALL *)(buffer_blocks **)>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"sineblocks.dll"), "get_buffer_blocks")));
  get_buffer_blocks(nullptr); // ignored, not a crash
  lib.start(200, 0);
  check(lib.is_producing(), "not producing after a start");
  int32_t seen = lib.wait(0, 5000);
  for (int i = 0; i < 5; ++i) {
    const int32_t now = lib.wait(seen, 5000);
    check(now == seen + 1, "wait skipped or missed a block");
    seen = now;
    const auto copy = lib.copy_latest(out);
    check(copy.status == sineblocks::copy_status::copied, "no copy");
    check(*copy.count >= seen, "copy returned an old count");
    check(same_bits(out, expected_block(static_cast<uint32_t>(*copy.count))),
          "copy differs from sin");
  }
  const auto start = clock_type::now();
  lib.stop();
  check(!lib.is_producing(), "producing after terminer");
  check(lib.wait(lib.fill_count()) == lib.fill_count(), "wait after terminer");
  check(clock_type::now() - start < 20s, "terminer or wait did not return");
}

// start_producing: the status of the start, and unknown flags refused without touching the run.
void start_producing_says_whether_it_started() {
  sineblocks::library lib(dll_path());
  const auto start_producing =
      reinterpret_cast<int32_t(SINEBLOCKS_CALL *)(uint32_t, uint32_t, uint32_t)>(
          reinterpret_cast<void (*)()>(
              GetProcAddress(GetModuleHandleW(L"sineblocks.dll"), "start_producing")));
  check(start_producing(20, 0, 0) == SINEBLOCKS_STARTED, "not started");
  check(wait_until([&] { return lib.fill_count() >= 2; }, 5s), "no blocks");
  for (const uint32_t flags : {1U, 2U, 0x80000000U}) {
    check(start_producing(20, 0, flags) == SINEBLOCKS_BAD_ARGUMENT, "an unknown flag accepted");
  }
  check(lib.is_producing() && lib.fill_count() >= 2, "an unknown flag touched the run");
  lib.stop();
}

void free_library_after_stop_unloads() {
  {
    sineblocks::library lib(dll_path());
    lib.start(10, 0);
    check(wait_until([&] { return lib.fill_count() >= 1; }, 5s), "no first block");
    lib.stop();
  }
  check(GetModuleHandleW(L"sineblocks.dll") == nullptr, "the DLL is still loaded");
}

void free_library_while_running_returns_promptly() {
  std::optional<sineblocks::library> lib(std::in_place, dll_path());
  lib->start(10, 0);
  check(wait_until([&] { return lib->fill_count() >= 1; }, 5s), "no first block");
  const auto start = clock_type::now();
  lib.reset();
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - start);
  std::printf("  FreeLibrary under a running worker took %lld us\n",
              static_cast<long long>(took.count()));
  check(took < 5s, "FreeLibrary did not return promptly");
  // The worker's code stays mapped while it runs; the process goes on and exits cleanly.
  check(GetModuleHandleW(L"sineblocks.dll") != nullptr, "unloaded under a running worker");
  std::this_thread::sleep_for(300ms);
}

void exit_while_running_child() {
  static sineblocks::library lib(dll_path()); // left open: exit runs the teardown
  lib.start(60000, 0);
  check(wait_until([&] { return lib.fill_count() >= 1; }, 5s), "no first block");
  std::exit(0);
}

struct child_result {
  DWORD exit_code;
  std::chrono::milliseconds lifetime;
};

child_result run_child(const std::string &name) {
  std::wstring command =
      L"\"" + own_path() + L"\" --case " + std::wstring(name.begin(), name.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const auto start = clock_type::now();
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return {9999, {}};
  }
  DWORD code = 9998; // left so when the child hangs
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {code, std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start)};
}

void exit_while_running_ends_promptly() {
  const child_result child = run_child("exit_while_running_child");
  check(child.exit_code == 0, "the child did not exit cleanly: " + std::to_string(child.exit_code));
  std::printf("  a process exiting during a 60 s sleep lived %lld ms\n",
              static_cast<long long>(child.lifetime.count()));
  check(child.lifetime < 20s, "exit waited for the worker's 60 s sleep");
}

struct test_case {
  const char *name;
  std::function<void()> body;
  bool listed = true; // helpers that other cases start are not run on their own
};

const std::vector<test_case> &cases() {
  static const std::vector<test_case> all = {
      {"exports_are_the_plain_names", exports_are_the_plain_names},
#ifdef __i386__
      {"calling_convention_keeps_the_stack_pointer", calling_convention_keeps_the_stack_pointer},
#endif
      {"blocks_alternate_and_match_the_wave", blocks_alternate_and_match_the_wave},
      {"restart_counts_from_the_beginning", restart_counts_from_the_beginning},
      {"stop_during_a_long_sleep_returns_at_once", stop_during_a_long_sleep_returns_at_once},
      {"pacing_1ms", [] { pacing(1, 0); }},
      {"pacing_1ms_500us", [] { pacing(1, 500); }},
      {"pacing_700us", [] { pacing(0, 700); }},
      {"waiting_and_copying", waiting_and_copying},
      {"start_producing_says_whether_it_started", start_producing_says_whether_it_started},
      {"free_library_after_stop_unloads", free_library_after_stop_unloads},
      {"free_library_while_running_returns_promptly", free_library_while_running_returns_promptly},
      {"exit_while_running_ends_promptly", exit_while_running_ends_promptly},
      {"exit_while_running_child", exit_while_running_child, false},
  };
  return all;
}

int run_case(const std::string &name) {
  for (const test_case &c : cases()) {
    if (name == c.name) {
      try {
        c.body();
        return 0;
      } catch (const check_failed &failure) {
        std::printf("  %s\n", failure.what.c_str());
      } catch (const std::exception &error) {
        std::printf("  exception: %s\n", error.what());
      }
      return 1;
    }
  }
  std::printf("  no case %s\n", name.c_str());
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc == 3 && std::string(argv[1]) == "--case") {
    return run_case(argv[2]);
  }
  int passed = 0;
  int failed = 0;
  for (const test_case &c : cases()) {
    if (!c.listed) {
      continue;
    }
    const child_result result = run_child(c.name);
    const bool ok = result.exit_code == 0;
    std::printf("%s %s (%lld ms)\n", ok ? "PASS" : "FAIL", c.name,
                static_cast<long long>(result.lifetime.count()));
    (ok ? passed : failed)++;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
