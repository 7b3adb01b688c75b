#include "stop_requests.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

namespace monitor {

namespace {

std::atomic<bool> *stop_requested = nullptr;
// The pipe's end the handler writes a byte into for each request; -1 until the thread reading
// the other end runs.
std::atomic<int> request_pipe{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

extern "C" void on_signal(int) {
  const int saved = errno;
  stop_requested->store(true);
  if (const int pipe = request_pipe.load(); pipe >= 0) {
    const char byte = 0;
    (void)!write(pipe, &byte, 1); // never blocks: a full pipe has requests enough
  }
  errno = saved;
}

// Whether the thread that reads the pipe runs.
bool start_request_thread(void (*on_request)()) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  try {
    std::thread([read_end = ends[0], on_request] {
      for (;;) {
        char byte;
        if (const ssize_t got = read(read_end, &byte, 1); got == 1) {
          on_request();
        } else if (got == 0 || errno != EINTR) {
          return;
        }
      }
    }).detach();
  } catch (const std::system_error &) { // no thread: the flag alone tells
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  request_pipe.store(ends[1]);
  return true;
}

} // namespace

void catch_stop_requests(std::atomic<bool> &requested, void (*on_request)()) {
  stop_requested = &requested;
  sigset_t caught;
  sigemptyset(&caught);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (std::signal(signal, on_signal) == SIG_IGN) {
      std::signal(signal, SIG_IGN);
    } else {
      sigaddset(&caught, signal);
    }
  }
  // The handler runs on the reading thread alone, blocked in read, where it takes effect at
  // once: blocked here, the signals are blocked in every thread made from here on (the worker
  // blocks them anyway). A thread inside a system call that a sanitizer does not intercept (the
  // library's futex wait) would otherwise get the handler only once the call returns.
  if (start_request_thread(on_request)) {
    pthread_sigmask(SIG_BLOCK, &caught, nullptr);
  }
}

} // namespace monitor
