// The summary of a run, as text for people or as one JSON object for programs.
#pragma once

#include "stream_receiver.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace monitor {

// The pacing as the JSON, the summary and the plot name it: "back to back" at period 0 (where
// both pacings are one), else "steady" or "relative" (debuter's).
const char *pacing_name(uint64_t period_us, bool steady);

// How far a steady run's count is from its grid at a reading `elapsed_ns` after the origin, block
// 1's due time on the library's clock: count - (1 + floor(elapsed / period)), the first block
// being due at once; but 0 when the count is short only by blocks due within the catch-up window
// before the reading (one period, at least 1 ms: sineblocks.h), which a worker on its schedule may
// still be serving. A run of whole periods reads its count at a due time, within the worker's
// wake-up lateness of it. None at period 0 (no grid) or for debuter's pacing, which keeps none.
std::optional<int64_t> schedule_error_blocks(bool steady, uint64_t period_us, int64_t count,
                                             int64_t elapsed_ns);

struct run_report {
  std::string library; // the file loaded, as the system resolved it
  std::string library_version;
  bool polled = false;
  bool steady = false;
  uint64_t period_us = 0;
  double elapsed_s = 0;
  double cpu_percent = 0; // the monitor's own thread, not the library's worker
  const stream_totals *totals = nullptr;
  bool interrupted = false; // ended by Ctrl-C, SIGTERM or SIGHUP rather than by its duration
  std::optional<int64_t> schedule_error; // see schedule_error_blocks
  std::optional<bool> realtime;          // asked for a real-time worker: whether it was granted
  std::optional<std::string> receiver_priority; // the receiver's real-time priority, when raised
  std::optional<std::string> plot_failure;      // why --plot's file could not be written

  // At least one block received, every one of them right, the record never inconsistent, and
  // the plot, if asked, written. Missed and overtaken copies do not fail a run: they say the
  // host was slow, not the library.
  bool ok() const {
    return totals->blocks > 0 && totals->mismatched == 0 && totals->inconsistent == 0 &&
           !plot_failure;
  }
  // Why a run is not ok, one condition each; empty when it is.
  std::vector<std::string> failures() const;
  // Of the stream alone, the plot left out (which shows it): "ok", or "FAILED (" and why ")".
  std::string stream_verdict() const;
  // Of the blocks' lateness, for a steady run that received any.
  std::optional<timing::interval_summary> lateness_summary() const;
  nlohmann::json to_json() const;
  // Lines that fit 80 columns for ordinary figures (fit_lines breaks any that do not).
  std::string to_text() const;
};

} // namespace monitor
