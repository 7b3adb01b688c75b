// What the host class makes of each answer of start_producing, and what it refuses before asking,
// against a stand-in library whose version and answers each case chooses
// (tests/stand_ins/scripted_library.c): the real library never says most of them.
#include "sineblocks_host.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

using sineblocks::pacing;
using sineblocks::priority;

// The stand-in's variables, once the class has loaded it.
template <class T> T &scripted(const char *name) {
  void *const handle = dlopen(SINEBLOCKS_SCRIPTED_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  void *const symbol = handle != nullptr ? dlsym(handle, name) : nullptr;
  if (handle != nullptr) {
    dlclose(handle); // only drops the reference RTLD_NOLOAD took
  }
  if (symbol == nullptr) {
    throw std::runtime_error(std::string("the stand-in library has no ") + name);
  }
  return *static_cast<T *>(symbol);
}

struct start_case {
  const char *what;
  uint32_t version; // what get_version_number says
  int32_t answer;   // what start_producing returns
  uint32_t period_ms;
  pacing how;
  priority level;
  const char *outcome; // the return, or the exception's kind and a part of its message
  int calls;           // of start_producing: 0 when refused before the call
};

// What start returned, or which of the class's exceptions it threw and what it said.
std::string outcome_of(sineblocks::library &lib, const start_case &c) {
  try {
    return lib.start(c.period_ms, 0, c.how, c.level) == sineblocks::start_outcome::started
               ? "started"
               : "started_without_realtime";
  } catch (const sineblocks::version_error &error) {
    return std::string("version_error: ") + error.what();
  } catch (const std::invalid_argument &error) {
    return std::string("invalid_argument: ") + error.what();
  } catch (const std::system_error &error) {
    return std::string("system_error: ") + error.what();
  } catch (const std::runtime_error &error) {
    return std::string("runtime_error: ") + error.what();
  }
}

TEST(host_class_start, reports_each_answer_for_what_it_is_and_refuses_before_asking) {
  sineblocks::library lib(SINEBLOCKS_SCRIPTED_LIBRARY_PATH);
  auto &version = scripted<uint32_t>("scripted_version");
  auto &answer = scripted<int32_t>("scripted_start_status");
  auto &calls = scripted<int>("scripted_starts");
  const start_case cases[] = {
      {"a 1.1 library asked for real time", 10100, SINEBLOCKS_STARTED, 10, pacing::relative,
       priority::realtime,
       "version_error: sineblocks: the real-time worker needs library 1.2.0 or later; the loaded "
       "one is 1.1.0",
       0},
      {"a 1.1 library asked to start steadily", 10100, SINEBLOCKS_STARTED, 10, pacing::steady,
       priority::normal, "started", 1},
      {"real time granted", 10200, SINEBLOCKS_STARTED, 10, pacing::steady, priority::realtime,
       "started", 1},
      {"real time refused", 10200, SINEBLOCKS_STARTED_WITHOUT_REALTIME, 10, pacing::relative,
       priority::realtime, "started_without_realtime", 1},
      {"no thread", 10200, SINEBLOCKS_START_FAILED, 10, pacing::relative, priority::normal,
       "system_error: sineblocks: the worker thread could not be started", 1},
      {"real time at period 0", 10200, SINEBLOCKS_BAD_ARGUMENT, 0, pacing::relative,
       priority::realtime,
       "invalid_argument: sineblocks: a real-time worker needs a period above 0", 1},
      {"flags its version knows refused", 10200, SINEBLOCKS_BAD_ARGUMENT, 10, pacing::steady,
       priority::normal,
       "version_error: sineblocks: the loaded library, which says it is 1.2.0, refused the "
       "start's flags 1 as unknown",
       1},
      {"a status no version has", 10200, 7, 10, pacing::relative, priority::normal,
       "runtime_error: sineblocks: start_producing answered 7, a status this host does not know",
       1},
      {"a negative status", 10200, -1, 10, pacing::relative, priority::normal,
       "runtime_error: sineblocks: start_producing answered -1,", 1},
      // As flags these would be the real-time flag and the steady one, neither of them asked for.
      {"a pacing value out of range", 10200, SINEBLOCKS_STARTED, 10, static_cast<pacing>(2),
       priority::normal, "invalid_argument: sineblocks: pacing value 2 is out of range", 0},
      {"a priority value out of range", 10200, SINEBLOCKS_STARTED, 10, pacing::relative,
       static_cast<priority>(1), "invalid_argument: sineblocks: priority value 1 is out of range",
       0},
  };
  for (const start_case &c : cases) {
    version = c.version;
    answer = c.answer;
    calls = 0;
    const std::string outcome = outcome_of(lib, c);
    EXPECT_TRUE(outcome.starts_with(c.outcome))
        << c.what << ":\n  got      " << outcome << "\n  expected " << c.outcome;
    EXPECT_EQ(calls, c.calls) << c.what;
  }
}

} // namespace
