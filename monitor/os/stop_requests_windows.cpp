#include "stop_requests.hpp"

#include <csignal>

namespace monitor {

namespace {

std::atomic<bool> *stop_requested = nullptr;
void (*request_handler)() = nullptr;

// Windows runs the handler of SIGINT on a thread it makes for the console's Ctrl-C, not inside
// an interrupted thread, so it may call into the library itself.
extern "C" void on_signal(int) {
  stop_requested->store(true);
  request_handler();
}

} // namespace

void catch_stop_requests(std::atomic<bool> &requested, void (*on_request)()) {
  stop_requested = &requested;
  request_handler = on_request;
  for (const int signal : {SIGINT, SIGTERM}) {
    if (std::signal(signal, on_signal) == SIG_IGN) {
      std::signal(signal, SIG_IGN);
    }
  }
}

} // namespace monitor
