// Writes the monitor's SVG plot to standard output for a run described on standard input, so that
// svg_plot_tests.py can try runs no real one reproduces: {"period_us", "steady", "realtime" (true,
// false, or null when not asked), "elapsed_s", "library_version", "library_path", "verdict",
// "missed", "jumps" (null when not told), "intervals_us": [...]}. The last block is a run's first.
#include "../host/wave.h"
#include "svg_plot.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <iostream>

int main() {
  const nlohmann::json in = nlohmann::json::parse(std::cin);
  monitor::plot_run run{.period_us = in.at("period_us").get<uint64_t>(),
                        .steady = in.at("steady").get<bool>(),
                        .realtime = std::nullopt,
                        .elapsed_s = in.at("elapsed_s").get<double>(),
                        .library_version = in.at("library_version").get<std::string>(),
                        .library_path = in.at("library_path").get<std::string>(),
                        .verdict = in.at("verdict").get<std::string>(),
                        .missed = in.at("missed").get<uint64_t>(),
                        .jumps = std::nullopt};
  if (!in.at("realtime").is_null()) {
    run.realtime = in.at("realtime").get<bool>();
  }
  if (!in.at("jumps").is_null()) {
    run.jumps = in.at("jumps").get<uint64_t>();
  }
  std::array<double, BLOCK_SIZE> block{};
  for (uint32_t j = 0; j < BLOCK_SIZE; ++j) {
    block[j] = wave_sample(1, j);
  }
  monitor::write_svg_plot(std::cout, run, block, in.at("intervals_us").get<std::vector<double>>());
  return 0;
}
