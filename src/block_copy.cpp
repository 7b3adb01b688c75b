#include "block_copy.hpp"

#include "atomic_access.hpp"
#include "producer.hpp"
#include "protocol/publication_protocol.hpp"

#include <optional>
#include <thread>

namespace sineblocks {

namespace {

// Tries until COPY_BOUND after the first failed attempt; the clock is not read before that.
class copy_patience {
public:
  bool exhausted() {
    const auto now = std::chrono::steady_clock::now();
    if (!deadline_) {
      deadline_ = now + COPY_BOUND;
      return false;
    }
    return now >= *deadline_;
  }
  void pause() { std::this_thread::yield(); }

private:
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

} // namespace

int32_t copy_latest(producer &p, std::span<double, BLOCK_SIZE> out, int32_t &count) {
  return copy_newest_block<atomic_access>(p.buffer, p.publication, out, count, copy_patience{});
}

} // namespace sineblocks
