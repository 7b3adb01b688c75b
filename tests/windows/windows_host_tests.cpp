// What only a Windows host sees of the DLL (32-bit or 64-bit, run under Wine): its export table,
// 32-bit stdcall stack discipline, FreeLibrary against the module pin, and process exit while the
// worker sleeps. The cases every platform shares run in the same program, from the shared files.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

HMODULE load_dll() { return LoadLibraryW(LIBRARY_WIDE_PATH.c_str()); }

// The entry points as the list of them gives them (the build makes entry_points.inc from it).
struct listed_entry_point {
  const char *name;
  int argument_words; // what a 32-bit stdcall caller pushes
};
constexpr listed_entry_point LISTED[] = {
#define SINEBLOCKS_ENTRY_POINT(name, bytes, major, minor, patch) {#name, (bytes) / 4},
#include "entry_points.inc"
#undef SINEBLOCKS_ENTRY_POINT
};

TEST(windows_dll, exports_every_entry_point_under_its_plain_name_only) {
  const HMODULE dll = load_dll();
  ASSERT_NE(dll, nullptr);
  for (const listed_entry_point &e : LISTED) {
    EXPECT_NE(GetProcAddress(dll, e.name), nullptr) << "no export " << e.name;
    // Formatted rather than concatenated: GCC 12 warns falsely (-Wrestrict) on the latter here.
    char decorated[3][64];
    std::snprintf(decorated[0], sizeof decorated[0], "%s@%d", e.name, 4 * e.argument_words);
    std::snprintf(decorated[1], sizeof decorated[1], "_%s@%d", e.name, 4 * e.argument_words);
    std::snprintf(decorated[2], sizeof decorated[2], "_%s", e.name);
    for (const char *name : decorated) {
      EXPECT_EQ(GetProcAddress(dll, name), nullptr) << "also exported as " << name;
    }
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
TEST(windows_dll, each_entry_point_removes_exactly_its_own_arguments) {
  const HMODULE dll = load_dll();
  ASSERT_NE(dll, nullptr);
  const auto entry = [&](const char *name) {
    void *address = reinterpret_cast<void *>(GetProcAddress(dll, name));
    EXPECT_NE(address, nullptr) << "no export " << name;
    return address;
  };
  buffer_blocks *record = nullptr;
  static double out[BLOCK_SIZE];
  static int32_t count = 0;
  const auto as_word = [](const void *p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  };
  // The arguments each entry point is called with: harmless ones, some of them the edge cases.
  // An entry point without arguments is called with none; one with arguments needs a row here.
  const std::map<std::string, std::vector<std::array<uint32_t, 3>>> calls = {
      {"debuter", {{5, 0, 0}}},
      {"get_buffer_blocks", {{as_word(&record), 0, 0}}},
      {"wait_fill_count", {{0, 2000, 0}}},
      {"copy_latest_block", {{as_word(out), as_word(&count), 0}, {0, 0, 0}}}, // and a null out
      {"start_producing", {{5, 0, 0}, {5, 0, 4}}},                            // and an unknown flag
  };
  for (const listed_entry_point &e : LISTED) {
    const auto found = calls.find(e.name);
    ASSERT_TRUE(e.argument_words == 0 || found != calls.end()) << "no arguments for " << e.name;
    for (const auto &words :
         found != calls.end() ? found->second : std::vector<std::array<uint32_t, 3>>{{}}) {
      EXPECT_EQ(stack_drift(entry(e.name), words[0], words[1], words[2], e.argument_words), 0)
          << e.name << "(" << words[0] << ", " << words[1] << ", " << words[2] << ")";
    }
  }
  EXPECT_NE(record, nullptr) << "get_buffer_blocks gave no address";
  reinterpret_cast<void (*)()>(GetProcAddress(dll, "terminer"))(); // the starts left a worker
  // The probe itself: a callee that leaves an argument behind, or takes one too many, must show.
  EXPECT_NE(stack_drift(entry("get_fill_count"), 0, 0, 0, 1), 0) << "the probe misses one word";
  EXPECT_NE(stack_drift(entry("debuter"), 5, 0, 0, 3), 0) << "the probe misses a mismatch";
  FreeLibrary(dll);
}
#endif

TEST(windows_dll, free_library_after_a_stop_unloads_it) {
  {
    sineblocks::library lib(LIBRARY);
    lib.start(10, 0);
    ASSERT_TRUE(wait_until([&] { return lib.fill_count() >= 1; }, 5s));
    lib.stop();
  }
  EXPECT_FALSE(library_is_loaded());
}

TEST(windows_dll, free_library_under_a_running_worker_returns_at_once_and_keeps_its_code) {
  std::optional<sineblocks::library> lib(std::in_place, LIBRARY);
  lib->start(10, 0);
  ASSERT_TRUE(wait_until([&] { return lib->fill_count() >= 1; }, 5s));
  const auto start = clock::now();
  lib.reset();
  EXPECT_LT(clock::now() - start, TOLERANCES.prompt);
  // The worker's code stays mapped while it runs; the process goes on and exits cleanly.
  EXPECT_TRUE(library_is_loaded()) << "unloaded under a running worker";
  std::this_thread::sleep_for(300ms);
}

// Run only as the child of the next case, which starts this program again for it. Its own exit
// status tells its exit from a GoogleTest run that found no such case.
constexpr int CHILD_EXIT_STATUS = 7;

TEST(windows_dll, DISABLED_exit_during_a_long_sleep) {
  static sineblocks::library lib(LIBRARY); // left open: exit runs the teardown
  lib.start(60000, 0);
  ASSERT_TRUE(wait_until([&] { return lib.fill_count() >= 1; }, 5s));
  std::exit(CHILD_EXIT_STATUS);
}

TEST(windows_dll, process_exit_during_a_long_sleep_ends_at_once) {
  std::wstring command = L"\"" + program_path() +
                         L"\" --gtest_also_run_disabled_tests"
                         L" --gtest_filter=windows_dll.DISABLED_exit_during_a_long_sleep";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const auto start = clock::now();
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  const auto lifetime = clock::now() - start;
  DWORD code = 9998;
  if (ended) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(code, DWORD{CHILD_EXIT_STATUS}) << "the child did not exit as it should";
  EXPECT_LT(lifetime, 20s) << "exit waited for the worker's 60 s sleep";
}

} // namespace
