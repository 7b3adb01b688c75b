// A C++ host's handle on the sineblocks library, loaded at run time from a path.
//
//   sineblocks::library lib("/usr/lib/x86_64-linux-gnu/libsineblocks.so.1");
//   lib.start(10, 0);
//   ...
//   lib.stop();
//
// The destructor closes the library, which stops a worker that is still running. Thread rules are
// the library's own: start() and stop() must not overlap; the queries may be called from any
// thread.
#pragma once

#include "sineblocks.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

namespace sineblocks {

// The library could not be loaded, or lacks an entry point.
class load_error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class library {
public:
  explicit library(const std::string &path)
      : handle_(open(path)), debuter_(resolve<debuter_fn>(path, "debuter")),
        terminer_(resolve<terminer_fn>(path, "terminer")),
        get_fill_count_(resolve<get_fill_count_fn>(path, "get_fill_count")),
        get_buffer_blocks_(resolve<get_buffer_blocks_fn>(path, "get_buffer_blocks")),
        wait_fill_count_(resolve<wait_fill_count_fn>(path, "wait_fill_count")),
        copy_latest_block_(resolve<copy_latest_block_fn>(path, "copy_latest_block")) {}

  ~library() { dlclose(handle_); }

  library(const library &) = delete;
  library &operator=(const library &) = delete;

  void start(uint32_t period_ms, uint32_t period_us) const { debuter_(period_ms, period_us); }
  void stop() const { terminer_(); }
  int32_t fill_count() const { return get_fill_count_(); }

  // Blocks until the count differs from `seen`, no worker runs, or the timeout has passed
  // (SINEBLOCKS_WAIT_FOREVER: none); returns the count.
  int32_t wait(int32_t seen, uint32_t timeout_ms = SINEBLOCKS_WAIT_FOREVER) const {
    return wait_fill_count_(seen, timeout_ms);
  }

  // Copies the newest block whole; returns its count, 0 when there is none yet, -1 when no
  // consistent copy could be made (out untouched in both cases).
  int32_t copy_latest(std::span<double, BLOCK_SIZE> out) const {
    return copy_latest_block_(out.data());
  }

  // The shared record. Read it only; it stays valid as long as this object lives.
  buffer_blocks &record() const {
    buffer_blocks *record = nullptr;
    get_buffer_blocks_(&record);
    return *record;
  }

private:
  using debuter_fn = void (*)(uint32_t, uint32_t);
  using terminer_fn = void (*)();
  using get_fill_count_fn = int32_t (*)();
  using get_buffer_blocks_fn = void (*)(buffer_blocks **);
  using wait_fill_count_fn = int32_t (*)(int32_t, uint32_t);
  using copy_latest_block_fn = int32_t (*)(double *);

  static void *open(const std::string &path) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      throw load_error("cannot load " + path + ": " + dlerror());
    }
    return handle;
  }

  template <class Function> Function resolve(const std::string &path, const char *name) {
    dlerror();
    void *symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
      const char *error = dlerror();
      const std::string reason = error != nullptr ? error : "null symbol"; // dlclose frees it
      dlclose(handle_);
      throw load_error(path + " has no entry point " + name + ": " + reason);
    }
    Function function;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function); // POSIX: the bytes form the function pointer
    return function;
  }

  void *handle_;
  debuter_fn debuter_;
  terminer_fn terminer_;
  get_fill_count_fn get_fill_count_;
  get_buffer_blocks_fn get_buffer_blocks_;
  wait_fill_count_fn wait_fill_count_;
  copy_latest_block_fn copy_latest_block_;
};

} // namespace sineblocks
