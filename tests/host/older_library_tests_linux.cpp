// The host class against the library built from the list of entry points cut at 1.0.0, which
// exports only what 1.0 had: it loads, says 1.0.0, starts and stops as 1.0 did, and refuses only
// what needs a later version (the steady start, the real-time worker), naming both versions.
#include "host_support.hpp"
#include "sineblocks_host.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

TEST(older_library, without_the_later_entry_points_loads_starts_and_refuses_only_what_needs_them) {
  sineblocks::library lib(SINEBLOCKS_LIBRARY_1_0_PATH);
  EXPECT_EQ(lib.version_number(), 10000U);
  lib.start(5, 0);
  EXPECT_TRUE(wait_until([&] { return lib.fill_count() >= 2; }, 5s));
  try {
    lib.start(5, 0, sineblocks::pacing::steady);
    ADD_FAILURE() << "a 1.0 library started steadily";
  } catch (const sineblocks::version_error &error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("1.1.0"), std::string::npos) << message;
    EXPECT_NE(message.find("1.0.0"), std::string::npos) << message;
  }
  EXPECT_THROW((void)lib.start(5, 0, sineblocks::pacing::relative, sineblocks::priority::realtime),
               sineblocks::version_error)
      << "the real-time worker needs 1.2.0";
  EXPECT_TRUE(lib.is_producing()) << "the refused start stopped the running worker";
  lib.stop();
  EXPECT_FALSE(lib.is_producing());
}

} // namespace
