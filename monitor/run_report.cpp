/*
 * Judges a finished run and renders it twice, as JSON and as text, from the same totals. Both
 * forms take their reasons from failures() and their lateness from lateness_summary(), so that
 * they agree. A figure that does not apply to the run is null in the JSON; the text leaves its
 * line out or prints no_figure() instead. schedule_error_blocks stands apart and compares a block
 * count with the steady grid.
 */
#include "run_report.hpp"

#include "durations.hpp"
#include "os/receiver_priority.hpp"
#include "status_line.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace monitor {

namespace {

// At period 0 this is infinity; to_json drops it through or_null, and to_text does not ask for it.
double asked_rate_hz(uint64_t period_us) { return 1e6 / static_cast<double>(period_us); }

// The value is evaluated even when it is not present, so computing it must be harmless in that
// case too.
template <class T> nlohmann::json or_null(bool present, const T &value) {
  return present ? nlohmann::json(value) : nlohmann::json(nullptr);
}

template <class T> nlohmann::json or_null(const std::optional<T> &value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

// How far the count is from the grid: negative when blocks are short, positive when there are more
// than were due, none when there is no grid to compare with.
std::optional<int64_t> schedule_error_blocks(bool steady, uint64_t period_us, int64_t count,
                                             int64_t elapsed_ns) {
  if (!steady || period_us == 0) {
    return std::nullopt;
  }
  const auto period_ns = static_cast<int64_t>(period_us) * 1000; // at most about 4.3e15
  // The first block is due at 0, hence the 1 +: with a 1 ms period, 10.5 ms makes 11 blocks due.
  // Before the start none is due.
  const auto due_by = [&](int64_t ns) { return ns < 0 ? 0 : 1 + ns / period_ns; };
  const int64_t due = due_by(elapsed_ns);
  // Blocks due within the last period, or the last millisecond if that is longer, may still be on
  // their way. At a 100 us period that forgives up to ten blocks.
  const int64_t still_coming_ns = std::max<int64_t>(period_ns, 1'000'000);
  // With a 1 ms period and 10.5 ms elapsed, 11 are due and 10 were due by 9.5 ms: a count of 10
  // gives 0, but a count of 9 gives -2, the whole shortfall with no allowance taken off.
  if (count < due && count >= due_by(elapsed_ns - still_coming_ns)) {
    return 0;
  }
  return count - due;
}

// Period 0 is tested first, so steady makes no difference there.
const char *pacing_name(uint64_t period_us, bool steady) {
  return period_us == 0 ? "back to back" : steady ? "steady" : "relative";
}

// The reasons in the order both reports print them. Missed and overtaken blocks, worker jumps and
// schedule error are not among them: they are reported as figures only.
std::vector<std::string> run_report::failures() const {
  std::vector<std::string> why;
  if (totals->blocks == 0) {
    why.emplace_back(interrupted ? "a signal ended the run before the first block"
                                 : "no block arrived");
  }
  if (totals->mismatched > 0) {
    why.push_back(std::to_string(totals->mismatched) + " mismatched");
  }
  if (totals->inconsistent > 0) {
    why.push_back("the record was inconsistent " + std::to_string(totals->inconsistent) +
                  (totals->inconsistent == 1 ? " time" : " times"));
  }
  if (plot_failure) {
    why.push_back(*plot_failure);
  }
  return why;
}

// The verdict on the blocks alone: a copy of the report drops the plot's failure, then ok() and
// failures() are asked of that copy, which leaves this report unchanged.
std::string run_report::stream_verdict() const {
  run_report stream = *this;
  stream.plot_failure.reset();
  if (stream.ok()) {
    return "ok";
  }
  std::string verdict = "FAILED (";
  // Empty before the first reason, "; " before each later one.
  const char *separator = "";
  for (const std::string &reason : stream.failures()) {
    verdict.append(separator).append(reason);
    separator = "; ";
  }
  return verdict + ")";
}

std::optional<timing::interval_summary> run_report::lateness_summary() const {
  if (totals->lateness.count() == 0) {
    return std::nullopt; // not a steady run, or no block of it
  }
  return totals->lateness.summary();
}

// The set of keys is the same for every run, so a reader can rely on finding each one and need
// only handle null.
nlohmann::json run_report::to_json() const {
  const std::optional<timing::interval_summary> lateness = lateness_summary();
  // Takes the figure as a pointer to member, so that the three lateness keys share one test for a
  // missing summary.
  const auto of_lateness = [&](double timing::interval_summary::*figure) {
    return lateness ? nlohmann::json((*lateness).*figure) : nlohmann::json(nullptr);
  };
  // Told apart from the misses only where the worker may jump: a steady run with a schedule.
  const auto of_jumps = [&](uint64_t figure) { return or_null(totals->scheduled, figure); };
  nlohmann::json intervals = nullptr; // none until two consecutive blocks have come
  if (totals->intervals.count() > 0) {
    const timing::interval_summary s = totals->intervals.summary();
    intervals = {{"mean", s.mean_us}, {"p50", s.p50_us}, {"p99", s.p99_us}, {"max", s.max_us}};
  }
  return {
      {"library", library},
      {"library_version", library_version},
      {"mode", polled ? "poll" : "wait"},
      {"pacing", pacing_name(period_us, steady)},
      {"period_us", period_us},
      {"duration_s", elapsed_s},
      {"blocks", totals->blocks},
      {"missed", totals->missed},
      {"jumps", of_jumps(totals->jumps)},
      {"jumped", of_jumps(totals->jumped)},
      {"largest_jump", or_null(totals->jumps > 0, totals->largest_jump)},
      {"mismatched", totals->mismatched},
      {"overtaken", totals->overtaken},
      {"inconsistent", totals->inconsistent},
      // By the count: null before the second block; no asked rate at period 0.
      {"rate_hz", or_null(totals->rate_hz())},
      {"asked_rate_hz", or_null(period_us > 0, asked_rate_hz(period_us))},
      {"interval_us", intervals},
      {"received_interval_mean_us", or_null(totals->received_interval_mean_us())},
      {"schedule_error_blocks", or_null(schedule_error)},
      {"lateness_p50_us", of_lateness(&timing::interval_summary::p50_us)},
      {"lateness_p99_us", of_lateness(&timing::interval_summary::p99_us)},
      {"lateness_max_us", of_lateness(&timing::interval_summary::max_us)},
      {"realtime", or_null(realtime)},
      {"receiver_priority", or_null(receiver_priority)},
      {"cpu_percent", cpu_percent},
      {"ok", ok()},
      {"failures", failures()},
  };
}

namespace {

// Takes microseconds: 1500 gives "1.500 ms".
std::string ms(double us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", us / 1000);
  return text;
}

// The pattern must hold exactly one conversion for a double, since the compiler cannot check it
// here. Text past 63 characters is cut off.
std::string fixed(const char *pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The receiver matters only once the worker's priority is granted. With no receiver priority,
// polling tells whether it was left normal or the system refused it.
std::string realtime_line(bool granted, bool polled, const std::optional<std::string> &receiver) {
  if (!granted) {
    return REALTIME_REFUSED;
  }
  std::string line = "real-time worker: granted; receiver ";
  if (receiver) {
    return line.append(*receiver).append(", just below it");
  }
  return line.append(polled ? "at normal priority, as it polls" : "refused, normal priority");
}

} // namespace

// Builds the summary line by line, each optional line behind its own test. The tests match the
// nulls of to_json for the intervals, schedule error, lateness and realtime.
std::string run_report::to_text() const {
  const auto number = [](uint64_t value) { return std::to_string(value); };
  std::string text =
      number(totals->blocks)
          .append(totals->blocks == 1 ? " block received in " : " blocks received in ")
          .append(fixed("%.2f s", elapsed_s))
          .append(polled ? " (polling), " : " (waiting), ");
  // Back to back has neither a period nor an asked rate, so both are left out.
  if (period_us == 0) {
    text.append("back to back\n");
  } else {
    text.append("period ")
        .append(exact_duration(static_cast<double>(period_us), "us"))
        .append(", ")
        .append(pacing_name(period_us, steady))
        .append(" pacing\n");
  }

  text.append("rate ");
  const std::optional<double> rated = totals->rate_hz();
  text.append(rated ? fixed("%.1f blocks/s by the count", *rated) : std::string(no_figure()));
  if (period_us > 0) {
    text.append(fixed(", asked %.1f/s", asked_rate_hz(period_us)));
  }
  text.append("\n");

  if (totals->intervals.count() > 0) {
    const timing::interval_summary s = totals->intervals.summary();
    text.append("interval mean ")
        .append(ms(s.mean_us))
        .append(", p50 ")
        .append(ms(s.p50_us))
        .append(", p99 ")
        .append(ms(s.p99_us))
        .append(", max ")
        .append(ms(s.max_us))
        .append("\n  between the monitor's receipts of consecutive blocks (counts n and n + 1)\n");
  } else {
    text.append("interval ").append(no_figure()).append(" (no two consecutive blocks received)\n");
  }
  // Receipts with blocks passed between them (missed, or a steady worker's jumps) are not in the
  // intervals: only then does the mean over every receipt differ from theirs.
  if (totals->blocks >= 2 && totals->intervals.count() + 1 < totals->blocks) {
    text.append("  mean ")
        .append(ms(*totals->received_interval_mean_us()))
        .append(" between all its receipts in turn, passed blocks included\n");
  }

  text.append("missed ")
      .append(number(totals->missed))
      .append(", mismatched ")
      .append(number(totals->mismatched))
      .append(", overtaken ")
      .append(number(totals->overtaken))
      .append(", inconsistent ")
      .append(number(totals->inconsistent))
      .append(fixed(", monitor CPU %.2f %%\n", cpu_percent));
  // A run with a schedule shows its jumps even when there were none; the sizes follow only when
  // there were some.
  if (totals->scheduled) {
    text.append("worker jumps ").append(number(totals->jumps));
    if (totals->jumps > 0) {
      text.append(", passing ")
          .append(number(totals->jumped))
          .append(" blocks, the largest by ")
          .append(number(totals->largest_jump));
    }
    text.append(" (odd count moves)\n");
  }
  // Tests whether there is a figure, not its value: an error of 0 is printed too.
  if (schedule_error) {
    text.append("schedule error ")
        .append(std::to_string(*schedule_error))
        .append(" blocks (steady: the count against 1 + elapsed / period)\n");
  }
  if (!steady && period_us > 0) {
    text.append(
        "relative pacing: wake-up lateness slows the rate; --steady keeps the asked rate\n");
  }
  if (const std::optional<timing::interval_summary> lateness = lateness_summary()) {
    text.append("lateness p50 ")
        .append(ms(lateness->p50_us))
        .append(", p99 ")
        .append(ms(lateness->p99_us))
        .append(", max ")
        .append(ms(lateness->max_us))
        .append(" (after each due time)\n");
  }
  // Three cases: no value prints no line, false prints the refusal, true prints the receiver's
  // priority as well.
  if (realtime) {
    text.append(realtime_line(*realtime, polled, receiver_priority)).append("\n");
  }
  if (ok()) {
    return text.append("ok\n");
  }
  text.append("FAILED:");
  // Starts as a space to follow the colon, then becomes "; " between reasons.
  const char *separator = " ";
  for (const std::string &reason : failures()) {
    text.append(separator).append(reason);
    separator = "; ";
  }
  return text.append("\n");
}

} // namespace monitor
