#include "run_report.hpp"

#include "status_line.hpp"

#include <cstdio>
#include <string>

namespace monitor {

namespace {

double asked_rate_hz(uint64_t period_us) { return 1e6 / static_cast<double>(period_us); }

template <class T> nlohmann::json or_null(const std::optional<T> &value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

std::optional<int64_t> schedule_error_blocks(bool steady, uint64_t period_us, int64_t count,
                                             uint64_t elapsed_us) {
  if (!steady || period_us == 0) {
    return std::nullopt;
  }
  return count - static_cast<int64_t>(1 + elapsed_us / period_us);
}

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

std::optional<timing::interval_summary> run_report::lateness_summary() const {
  if (totals->lateness.count() == 0) {
    return std::nullopt; // not a steady run, or no block of it
  }
  return totals->lateness.summary();
}

nlohmann::json run_report::to_json() const {
  const std::optional<timing::interval_summary> lateness = lateness_summary();
  nlohmann::json intervals = nullptr; // none until two consecutive blocks have come
  if (totals->intervals.count() > 0) {
    const timing::interval_summary s = totals->intervals.summary();
    intervals = {{"mean", s.mean_us}, {"p50", s.p50_us}, {"p99", s.p99_us}, {"max", s.max_us}};
  }
  return {
      {"library", library},
      {"library_version", library_version},
      {"mode", polled ? "poll" : "wait"},
      {"pacing", period_us == 0 ? "back to back"
                 : steady       ? "steady"
                                : "relative"},
      {"period_us", period_us},
      {"duration_s", elapsed_s},
      {"blocks", totals->blocks},
      {"missed", totals->missed},
      {"mismatched", totals->mismatched},
      {"overtaken", totals->overtaken},
      {"inconsistent", totals->inconsistent},
      // By the count: null before the second block; no asked rate at period 0.
      {"rate_hz", or_null(totals->rate_hz())},
      {"asked_rate_hz",
       period_us > 0 ? nlohmann::json(asked_rate_hz(period_us)) : nlohmann::json(nullptr)},
      {"interval_us", intervals},
      {"schedule_error_blocks", or_null(schedule_error)},
      {"lateness_p50_us", lateness ? nlohmann::json(lateness->p50_us) : nlohmann::json(nullptr)},
      {"lateness_p99_us", lateness ? nlohmann::json(lateness->p99_us) : nlohmann::json(nullptr)},
      {"realtime", realtime ? nlohmann::json(*realtime) : nlohmann::json(nullptr)},
      {"cpu_percent", cpu_percent},
      {"ok", ok()},
      {"failures", failures()},
  };
}

std::string run_report::to_text() const {
  const auto ms = [](double us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", us / 1000);
    return std::string(text);
  };
  std::string interval_line = std::string("interval: ") + no_figure() + " (fewer than two blocks)";
  if (totals->intervals.count() > 0) {
    const timing::interval_summary s = totals->intervals.summary();
    interval_line = std::string("interval mean ")
                        .append(ms(s.mean_us))
                        .append(", p50 ")
                        .append(ms(s.p50_us))
                        .append(", p99 ")
                        .append(ms(s.p99_us))
                        .append(", max ")
                        .append(ms(s.max_us));
  }
  char asked[32] = "back to back";
  if (period_us > 0) {
    std::snprintf(asked, sizeof asked, "%.1f/s", asked_rate_hz(period_us));
  }
  std::string rate = std::string("rate ") + no_figure();
  if (const std::optional<double> rated = totals->rate_hz()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f blocks/s by the count", *rated);
    rate = text;
  }
  char text[1024];
  std::snprintf(text, sizeof text,
                "%llu %s in %.2f s (%s), period %llu us: %s, asked %s\n%s\n"
                "missed %llu, mismatched %llu, overtaken %llu, inconsistent %llu, "
                "monitor CPU %.2f %%\n",
                static_cast<unsigned long long>(totals->blocks),
                totals->blocks == 1 ? "block" : "blocks", elapsed_s, polled ? "polling" : "waiting",
                static_cast<unsigned long long>(period_us), rate.c_str(), asked,
                interval_line.c_str(), static_cast<unsigned long long>(totals->missed),
                static_cast<unsigned long long>(totals->mismatched),
                static_cast<unsigned long long>(totals->overtaken),
                static_cast<unsigned long long>(totals->inconsistent), cpu_percent);
  std::string schedule_line;
  if (schedule_error) {
    schedule_line = "schedule error " + std::to_string(*schedule_error) +
                    " blocks (steady: the count against 1 + elapsed / period)\n";
  }
  if (!steady && period_us > 0) {
    schedule_line =
        "relative pacing: wake-up lateness slows the rate; --steady keeps the asked rate\n";
  }
  if (realtime) {
    schedule_line.append(*realtime ? "real-time worker: granted\n"
                                   : "real-time worker: refused by the system, normal priority\n");
  }
  if (const std::optional<timing::interval_summary> lateness = lateness_summary()) {
    schedule_line.append("lateness p50 ")
        .append(ms(lateness->p50_us))
        .append(", p99 ")
        .append(ms(lateness->p99_us))
        .append(" (steady: each block's arrival against its due time)\n");
  }
  std::string verdict = "ok";
  if (!ok()) {
    verdict = "FAILED:";
    const char *separator = " ";
    for (const std::string &reason : failures()) {
      verdict.append(separator).append(reason);
      separator = "; ";
    }
  }
  return std::string(text).append(schedule_line).append(verdict).append("\n");
}

} // namespace monitor
