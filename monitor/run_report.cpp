#include "run_report.hpp"

#include <cstdio>

namespace monitor {

namespace {

double rate_hz(uint64_t blocks, double seconds) {
  return seconds > 0 ? static_cast<double>(blocks) / seconds : 0;
}

double asked_rate_hz(uint64_t period_us) {
  return period_us > 0 ? 1e6 / static_cast<double>(period_us) : 0;
}

} // namespace

nlohmann::json run_report::to_json() const {
  const timing::interval_summary intervals = totals->intervals.summary();
  return {
      {"library", library},
      {"mode", polled ? "poll" : "wait"},
      {"period_us", period_us},
      {"duration_s", elapsed_s},
      {"blocks", totals->blocks},
      {"missed", totals->missed},
      {"mismatched", totals->mismatched},
      {"overtaken", totals->overtaken},
      {"inconsistent", totals->inconsistent},
      {"rate_hz", rate_hz(totals->blocks, elapsed_s)},
      {"asked_rate_hz", asked_rate_hz(period_us)},
      {"interval_us",
       {{"mean", intervals.mean_us},
        {"p50", intervals.p50_us},
        {"p99", intervals.p99_us},
        {"max", intervals.max_us}}},
      {"cpu_percent", cpu_percent},
      {"ok", ok()},
  };
}

std::string run_report::to_text() const {
  const timing::interval_summary intervals = totals->intervals.summary();
  char text[1024];
  std::snprintf(text, sizeof text,
                "%llu blocks in %.2f s (%s), period %llu us: %.1f blocks/s, asked %.1f/s\n"
                "interval mean %.3f ms, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n"
                "missed %llu, mismatched %llu, overtaken %llu, inconsistent %llu, "
                "monitor CPU %.2f %%\n%s\n",
                static_cast<unsigned long long>(totals->blocks), elapsed_s,
                polled ? "polling" : "waiting", static_cast<unsigned long long>(period_us),
                rate_hz(totals->blocks, elapsed_s), asked_rate_hz(period_us),
                intervals.mean_us / 1000, intervals.p50_us / 1000, intervals.p99_us / 1000,
                intervals.max_us / 1000, static_cast<unsigned long long>(totals->missed),
                static_cast<unsigned long long>(totals->mismatched),
                static_cast<unsigned long long>(totals->overtaken),
                static_cast<unsigned long long>(totals->inconsistent), cpu_percent,
                ok() ? "ok" : "FAILED");
  return text;
}

} // namespace monitor
