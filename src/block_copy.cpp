/*
 * Binds the newest-block copy protocol to the library's atomic accesses and a steady clock, with a
 * fresh retry allowance for each call.
 */
#include "block_copy.hpp"

#include "atomic_access.hpp"
#include "copy_patience.hpp"
#include "producer.hpp"
#include "protocol/publication_protocol.hpp"

namespace sineblocks {

int32_t copy_latest(producer &p, std::span<double, BLOCK_SIZE> out, int32_t &count) {
  return copy_newest_block<atomic_access>(p, out, count,
                                          copy_patience<std::chrono::steady_clock>{});
}

} // namespace sineblocks
