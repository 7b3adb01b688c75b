// What only a Windows host sees of the DLL (32-bit or 64-bit, run under Wine): its export table,
// 32-bit stdcall stack discipline, FreeLibrary against the module pin, and process exit while the
// worker sleeps. The cases every platform shares run in the same program, from the shared files.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

HMODULE load_dll() { return LoadLibraryW(LIBRARY_WIDE_PATH.c_str()); }

TEST(windows_dll, exports_every_entry_point_under_its_plain_name_only) {
  const HMODULE dll = load_dll();
  ASSERT_NE(dll, nullptr);
  for (const char *name :
       {"debuter", "terminer", "get_fill_count", "get_buffer_blocks", "wait_fill_count",
        "copy_latest_block", "is_producing", "start_producing", "get_version_number"}) {
    EXPECT_NE(GetProcAddress(dll, name), nullptr) << "no export " << name;
  }
  for (const char *decorated :
       {"debuter@8", "_debuter@8", "get_buffer_blocks@4", "_terminer", "start_producing@12"}) {
    EXPECT_EQ(GetProcAddress(dll, decorated), nullptr) << "also exported as " << decorated;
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
  const auto as_word = [](const void *p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  };
  EXPECT_EQ(stack_drift(entry("get_buffer_blocks"), as_word(&record), 0, 0, 1), 0);
  EXPECT_NE(record, nullptr) << "get_buffer_blocks gave no address";
  EXPECT_EQ(stack_drift(entry("debuter"), 5, 0, 0, 2), 0);
  EXPECT_EQ(stack_drift(entry("start_producing"), 5, 0, 0, 3), 0);
  EXPECT_EQ(stack_drift(entry("start_producing"), 5, 0, 2, 3), 0) << "an unknown flag";
  EXPECT_EQ(stack_drift(entry("wait_fill_count"), 0, 2000, 0, 2), 0);
  static int32_t count = 0;
  EXPECT_EQ(stack_drift(entry("copy_latest_block"), as_word(out), as_word(&count), 0, 2), 0);
  EXPECT_EQ(stack_drift(entry("copy_latest_block"), 0, 0, 0, 2), 0) << "a null out";
  for (const char *name : {"is_producing", "get_fill_count", "terminer", "get_version_number"}) {
    EXPECT_EQ(stack_drift(entry(name), 0, 0, 0, 0), 0) << name;
  }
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
