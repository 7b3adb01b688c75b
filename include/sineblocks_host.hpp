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
        get_buffer_blocks_(resolve<get_buffer_blocks_fn>(path, "get_buffer_blocks")) {}

  ~library() { dlclose(handle_); }

  library(const library &) = delete;
  library &operator=(const library &) = delete;

  void start(uint32_t period_ms, uint32_t period_us) const { debuter_(period_ms, period_us); }
  void stop() const { terminer_(); }
  int32_t fill_count() const { return get_fill_count_(); }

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
      const char *reason = dlerror();
      dlclose(handle_);
      throw load_error(path + " has no entry point " + name + ": " +
                       (reason != nullptr ? reason : "null symbol"));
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
};

} // namespace sineblocks
