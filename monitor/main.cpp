// sineblocks-monitor: loads the library as any host does, starts it, receives and checks every
// block, and shows what is going on. Exit status: 0 a run that is ok (see run_report), 1 one that
// is not, 2 bad input, a library that cannot be used, or a worker that cannot start.
#include "durations.hpp"
#include "fitted_text.hpp"
#include "monitor_clock.hpp"
#include "option_advice.hpp"
#include "os/default_library.hpp"
#include "os/receiver_priority.hpp"
#include "os/stop_requests.hpp"
#include "os/terminal.hpp"
#include "plot_file.hpp"
#include "run_report.hpp"
#include "status_display.hpp"
#include "stream_receiver.hpp"
#include "svg_plot.hpp"
#include "thread_cpu_time.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

constexpr const char *NAME = "sineblocks-monitor";

std::atomic<bool> interrupted{false};

// The library while blocks are being received, so that a stop request can stop its worker, which
// ends the wait under way at once; null before and after, when there is no wait to end.
std::mutex receiving_mutex;
sineblocks::library *receiving = nullptr;

void stop_receiving() {
  const std::lock_guard lock(receiving_mutex);
  if (receiving != nullptr) {
    receiving->stop();
  }
}

// Sets `receiving` for as long as it lives.
class receiving_from {
public:
  explicit receiving_from(sineblocks::library &lib) {
    const std::lock_guard lock(receiving_mutex);
    receiving = &lib;
  }
  ~receiving_from() {
    const std::lock_guard lock(receiving_mutex);
    receiving = nullptr;
  }
  receiving_from(const receiving_from &) = delete;
  receiving_from &operator=(const receiving_from &) = delete;
};

struct options {
  std::string library = monitor::default_library_path();
  uint64_t period_us = 10000;
  uint64_t duration_us = 5000000;
  bool poll = false;
  bool steady = false;
  bool realtime = false;
  bool json = false;
  bool quiet = false;
  bool library_given = false;
  std::optional<std::string> plot;
};

// What a failed load says: where the monitor looked, and how to choose; on the error's one line.
std::string load_failure(const options &o, const std::string &error) {
  std::string message = error;
  if (!o.library_given) {
    message.append("; looked ")
        .append(monitor::places_looked())
        .append("; choose the library with --library PATH");
  } else if (o.library.find_first_of(monitor::PATH_SEPARATORS) == std::string::npos &&
             std::filesystem::exists(o.library)) {
    message
        .append("; a bare name goes to the system loader, which does not look in the "
                "current folder: give --library ./")
        .append(o.library)
        .append(" for the file here");
  }
  return message;
}

// A duration's text turned into its microseconds before the option takes it, so that it is
// parsed once, and a refused one is refused with its reason.
CLI::Validator microseconds() {
  return CLI::Validator(
      [](std::string &text) {
        try {
          text = std::to_string(monitor::parse_microseconds(text));
          return std::string();
        } catch (const std::invalid_argument &error) {
          return std::string(error.what());
        }
      },
      ""); // the options' type name says DURATION
}

// Why standard output refused what was printed, as errno said at once (0: it did not).
int stdout_errno = 0;

// Prints at once, so that a refusal is known with the system's reason while errno still holds it.
void print(const std::string &text) {
  errno = 0;
  if ((std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) == EOF) &&
      stdout_errno == 0) {
    stdout_errno = errno;
  }
}

int fail(const std::string &message) {
  std::fprintf(stderr, "%s: error: %s\n", NAME, message.c_str());
  return 2;
}

// The text of an exception of the library's host class without its "sineblocks: ", which would
// follow the monitor's own name and "error:".
std::string without_library_prefix(const std::string &message) {
  constexpr std::string_view PREFIX = "sineblocks: ";
  return message.starts_with(PREFIX) ? message.substr(PREFIX.size()) : message;
}

// Text for a person: fitted to standard output's terminal; elsewhere (a pipe, a file) each line
// whole, for the scripts that parse it.
void print_fitted(const std::string &text) {
  if (!monitor::is_terminal(stdout)) {
    print(text);
    return;
  }
  print(
      monitor::fit_lines(text, static_cast<size_t>(std::max(1, monitor::terminal_width(stdout)))));
}

// Waits for, or polls for, the next block until the run is over; `until` empty: until Ctrl-C.
void receive_blocks(sineblocks::library &lib, const options &o,
                    std::optional<monitor::clock_type::time_point> until,
                    monitor::stream_receiver &receiver, monitor::status_display &status) {
  int32_t seen = 0;
  for (auto now = monitor::clock_type::now(); !interrupted.load() && (!until || now < *until);
       now = monitor::clock_type::now()) {
    int32_t count;
    if (o.poll) {
      count = lib.fill_count();
    } else {
      // In slices, so that the end of the run and the status line are not held up; a stop
      // request ends the wait at once, as it stops the worker.
      auto slice = std::chrono::milliseconds(100);
      if (until) {
        slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(*until - now));
      }
      count = lib.wait(seen, static_cast<uint32_t>(slice.count()));
      now = monitor::clock_type::now();
    }
    if (count != seen) {
      seen = receiver.receive(lib, now);
    }
    status.update(now, receiver.totals());
  }
}

// The monitor's version, and the version and file of the library it would load (which can
// differ); one that does not load fails as a run would.
int show_versions(const options &o) {
  print_fitted(std::string(NAME) + " " + sineblocks::version_string(SINEBLOCKS_VERSION_NUMBER) +
               "\n");
  try {
    sineblocks::library lib(o.library);
    print_fitted("library " + sineblocks::version_string(lib.version_number()) + " (" +
                 lib.loaded_path() + ")\n");
  } catch (const sineblocks::load_error &error) {
    return fail(load_failure(o, error.what()));
  }
  return 0;
}

int run(const options &o) {
  if (o.library.empty()) {
    return fail("--library needs the path of the library");
  }
  if (o.plot && !o.plot->ends_with(".svg")) {
    return fail("--plot writes SVG: give a file name that ends in .svg, not '" + *o.plot + "'");
  }
  // Before the library: a plot that cannot be written fails the run before it begins.
  std::optional<monitor::plot_file> plot;
  if (o.plot) {
    try {
      plot.emplace(*o.plot);
    } catch (const std::runtime_error &error) {
      return fail(error.what());
    }
  }
  std::optional<sineblocks::library> lib;
  try {
    lib.emplace(o.library);
  } catch (const sineblocks::load_error &error) {
    return fail(load_failure(o, error.what()));
  }

  const monitor::period_fields fields = monitor::split_period(o.period_us);
  monitor::stream_receiver receiver;
  // With --json, standard output holds the JSON alone, and progress shows only on a terminal.
  const bool terminal = monitor::is_terminal(stderr);
  const monitor::status_shown shown = o.quiet || (o.json && !terminal) ? monitor::status_shown::none
                                      : terminal                       ? monitor::status_shown::live
                                                 : monitor::status_shown::lines;
  monitor::status_display status(stderr, shown, std::chrono::microseconds(o.duration_us),
                                 o.period_us > 0 ? 1e6 / static_cast<double>(o.period_us) : 0);
  const auto cpu_start = timing::thread_cpu_time();
  const auto start = monitor::clock_type::now();
  // A library before 1.2.0 gives no origin: its steady grid is dated from just before the start.
  const int64_t start_ns = sineblocks::monotonic_ns();
  std::optional<monitor::clock_type::time_point> until;
  if (o.duration_us > 0) {
    until = start + std::chrono::microseconds(o.duration_us);
  }

  std::optional<bool> realtime; // asked for: whether granted
  try {
    const sineblocks::start_outcome outcome =
        lib->start(fields.period_ms, fields.period_us,
                   o.steady ? sineblocks::pacing::steady : sineblocks::pacing::relative,
                   o.realtime ? sineblocks::priority::realtime : sineblocks::priority::normal);
    if (o.realtime) {
      realtime = outcome == sineblocks::start_outcome::started;
    }
  } catch (const std::exception &error) { // no thread, or what the library is too old for
    return fail(without_library_prefix(error.what()));
  }
  const std::optional<int64_t> origin = lib->steady_origin_ns();
  if (origin && o.period_us > 0) {
    receiver.follow_schedule(*origin, static_cast<int64_t>(o.period_us) * 1000);
  }
  // Below a real-time worker, so that the machine's load does not make the monitor miss blocks;
  // not when polling, which never sleeps and would starve its processor.
  std::optional<std::string> receiver_priority;
  if (realtime.value_or(false) && !o.poll) {
    receiver_priority = monitor::raise_receiver_below_worker();
  }
  {
    const receiving_from registered(*lib);
    receive_blocks(*lib, o, until, receiver, status);
  }
  if (receiver_priority) {
    monitor::lower_receiver();
  }
  // The count since the start, before the stop: the record keeps it as a wrapping 32-bit count.
  // Read after the time it is held against, so that every block published by then is in it.
  const int64_t counted_at_ns = sineblocks::monotonic_ns();
  const auto counted = static_cast<uint32_t>(lib->fill_count());
  lib->stop();

  const double elapsed_s =
      std::chrono::duration<double>(monitor::clock_type::now() - start).count();
  const double cpu_s = std::chrono::duration<double>(timing::thread_cpu_time() - cpu_start).count();
  status.finish(monitor::clock_type::now(), receiver.totals());
  monitor::run_report report{
      .library = lib->loaded_path(),
      .library_version = sineblocks::version_string(lib->version_number()),
      .polled = o.poll,
      .steady = o.steady,
      .period_us = o.period_us,
      .elapsed_s = elapsed_s,
      .cpu_percent = elapsed_s > 0 ? 100 * cpu_s / elapsed_s : 0,
      .totals = &receiver.totals(),
      .interrupted = interrupted.load(),
      .schedule_error = monitor::schedule_error_blocks(o.steady, o.period_us, counted,
                                                       counted_at_ns - origin.value_or(start_ns)),
      .realtime = realtime,
      .receiver_priority = receiver_priority,
      .plot_failure = std::nullopt};
  // The plot first, so that the summary can say whether it was written; the plot shows the
  // stream's verdict. Only a run with a block to show replaces an existing plot.
  if (plot && receiver.totals().blocks > 0) {
    const monitor::stream_totals &totals = receiver.totals();
    const monitor::plot_run run{.period_us = o.period_us,
                                .steady = o.steady,
                                .realtime = realtime,
                                .elapsed_s = elapsed_s,
                                .library_version = report.library_version,
                                .library_path = report.library,
                                .verdict = report.stream_verdict(),
                                .missed = totals.missed,
                                .jumps = totals.scheduled ? std::optional<uint64_t>(totals.jumps)
                                                          : std::nullopt};
    monitor::write_svg_plot(plot->out(), run, totals.last_block, totals.intervals.kept());
    try {
      plot->commit();
    } catch (const std::runtime_error &error) {
      report.plot_failure = error.what();
    }
  }
  if (o.json) {
    print(report.to_json().dump() + "\n");
  } else {
    print_fitted(report.to_text());
  }
  return report.ok() ? 0 : 1;
}

// What was printed must have reached standard output: one that is full or closed fails the
// command with the system's reason, as GNU tools do, so that a script never takes a lost
// summary for a run's.
int with_stdout_written(int status) {
  const bool failed_earlier = std::ferror(stdout) != 0;
  errno = 0;
  if (std::fflush(stdout) == 0 && !failed_earlier) {
    return status;
  }
  const int reason = stdout_errno != 0 ? stdout_errno : errno;
  std::fprintf(stderr, "%s: error: cannot write standard output: %s\n", NAME,
               reason != 0 ? std::strerror(reason) : "write error");
  return status == 0 ? 1 : status;
}

// The options as a command line spells them ("--period", "-h"), with what each one's value is
// as --help names it (none for a flag).
std::vector<monitor::option_form> option_forms(const CLI::App &app) {
  std::vector<monitor::option_form> forms;
  for (const CLI::Option *option : app.get_options()) {
    std::optional<std::string> value;
    if (option->get_items_expected_min() > 0) {
      value = option->get_type_name();
    }
    for (const std::string &name : option->get_lnames()) {
      forms.push_back({"--" + name, value});
    }
    for (const std::string &name : option->get_snames()) {
      forms.push_back({"-" + name, value});
    }
  }
  return forms;
}

std::vector<std::string> option_names(const CLI::App &app) {
  std::vector<std::string> names;
  for (const monitor::option_form &form : option_forms(app)) {
    names.push_back(form.name);
  }
  return names;
}

int monitor_command(int argc, char **argv) {
  monitor::catch_stop_requests(interrupted, stop_receiving);
  // The character set only (for the dash of a figure not yet known); numbers stay as in "C".
  std::setlocale(LC_CTYPE, "");
  CLI::App app{"Loads the sineblocks library, checks every block and shows the stream live.", NAME};
  options o;
  // Wide enough that every option's name stands apart from its text, as help2man needs.
  app.get_formatter()->column_width(34);
  bool version = false;
  // Not CLI11's version flag: the library's version is known only after --library.
  app.add_flag("--version", version, "Show the monitor's version and the library's, and exit");
  app.add_option("--library", o.library, monitor::LIBRARY_HELP)->type_name("PATH");
  app.add_option("--period", o.period_us,
                 std::string("Time per block: 10ms, 1.5ms, 250us, 0 (back to back); units s, ms, "
                             "us; at most ") +
                     monitor::MAX_TEXT)
      ->transform(microseconds())
      ->type_name("DURATION")
      ->default_str("10ms");
  app.add_option(
         "--duration", o.duration_us,
         std::string("How long to run: 5s, 500ms, 0 (until Ctrl-C, SIGTERM or SIGHUP); at most ") +
             monitor::MAX_TEXT)
      ->transform(microseconds())
      ->type_name("DURATION")
      ->default_str("5s");
  app.add_flag("--poll", o.poll, "Poll get_fill_count instead of waiting, to compare");
  app.add_flag("--steady", o.steady,
               "Start with a steady rate, block c due at start + (c - 1) * period, and report the "
               "schedule error, each block's lateness and the worker's jumps");
  app.add_flag("--realtime", o.realtime,
               "Ask for a real-time worker (library 1.2.0 or later), put the receiver just below "
               "it unless polling, and report what the system granted");
  app.add_flag("--json", o.json,
               "Print the summary as one JSON object, alone on standard output (progress goes to "
               "standard error only when that is a terminal)");
  app.add_flag("--quiet", o.quiet, "No live status: only the summary");
  app.add_option("--plot", o.plot,
                 "Write an SVG of the last block and the intervals to FILE, the run's verdict in "
                 "its title")
      ->type_name("FILE.svg");
  // What the parser does not take is refused below, the unknown option first; an option given
  // wrongly before the parser words it in its own terms.
  app.allow_extras();
  if (const std::optional<std::string> misgiven =
          monitor::misgiven_option({argv + std::min(argc, 1), argv + argc}, option_forms(app))) {
    return fail(*misgiven);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &help) {
    std::ostringstream text;
    const int status = app.exit(help, text);
    print_fitted(text.str());
    return status;
  } catch (const CLI::ParseError &error) {
    return fail(std::string(error.what()) + ". Run with --help for the options.");
  }
  if (!app.remaining().empty()) {
    return fail(monitor::unexpected_arguments(app.remaining(), option_names(app)));
  }
  o.library_given = app.count("--library") > 0;
  if (version) {
    return show_versions(o);
  }
  return run(o);
}

} // namespace

int main(int argc, char **argv) { return with_stdout_written(monitor_command(argc, argv)); }
