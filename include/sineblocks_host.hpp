// A C++ host's handle on the sineblocks library, loaded at run time from a path (dlopen, or
// LoadLibraryW on Windows). C++17 or later (copy_latest also takes a std::span from C++20 on).
//
//   sineblocks::library lib("libsineblocks.so.1");   // or "sineblocks.dll"
//   lib.start(10, 0);
//   std::array<double, BLOCK_SIZE> block;
//   for (int32_t seen = 0; seen < 100;) {
//     seen = lib.wait(seen);
//     if (const auto copy = lib.copy_latest(block); copy.count) { /* block completed at *copy.count
//     */ }
//   }
//   lib.stop();
//
// The library has one worker per process, whichever object drives it: two sineblocks::library
// objects (of the same library file) share it, so b.stop() stops what a.start() started, and each
// start restarts the count for both.
//
// The destructor closes the library, which stops a worker that is still running (on Linux; on
// Windows a running worker keeps the DLL loaded until stop() or process exit). Every member may be
// called from any thread at any time, as the library's entry points may.
#pragma once

#include "sineblocks.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>

#include <ctime>
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#if __cplusplus >= 202002L
#include <span>
#endif

namespace sineblocks {

// The library could not be loaded, or lacks an entry point that every version has.
class load_error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The loaded library is older than what was asked of it needs; the message names both versions.
class version_error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What copy_latest_block said, with the count of the copied block.
enum class copy_status : int32_t {
  copied = SINEBLOCKS_COPIED,
  no_block = SINEBLOCKS_NO_BLOCK,
  overtaken = SINEBLOCKS_OVERTAKEN,       // try again
  inconsistent = SINEBLOCKS_INCONSISTENT, // something other than the library wrote the record
  bad_argument = SINEBLOCKS_BAD_ARGUMENT,
};

// "MAJOR.MINOR.PATCH" of a number such as get_version_number() returns (10200: "1.2.0").
inline std::string version_string(uint32_t number) {
  return std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
         std::to_string(number % 100);
}

// The library's monotonic clock, in nanoseconds, on which steady_origin_ns() dates a steady run:
// CLOCK_MONOTONIC on Linux, QueryPerformanceCounter converted as the header states on Windows.
inline int64_t monotonic_ns() {
#ifdef _WIN32
  LARGE_INTEGER frequency;
  LARGE_INTEGER count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  const int64_t f = frequency.QuadPart;
  const int64_t t = count.QuadPart;
  return t / f * 1'000'000'000 + t % f * 1'000'000'000 / f;
#else
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
#endif
}

// How the worker paces its blocks: as debuter does, or steadily, the count being the clock
// (SINEBLOCKS_STEADY); sineblocks.h states both.
enum class pacing : uint32_t { relative = 0, steady = SINEBLOCKS_STEADY };

// The worker's priority: normal, or real-time where the system grants it (SINEBLOCKS_REALTIME).
enum class priority : uint32_t { normal = 0, realtime = SINEBLOCKS_REALTIME };

// The library version that added a flag of start_producing, as get_version_number() gives it (0
// for a value that is no flag): start() refuses a flag that the loaded library is older than.
constexpr uint32_t flag_since(uint32_t flag) {
  switch (flag) {
  case SINEBLOCKS_STEADY:
    return 10100;
  case SINEBLOCKS_REALTIME:
    return 10200;
  default:
    return 0;
  }
}

// What a start came to: a worker runs, at the priority asked, or at normal priority because the
// system refused real-time scheduling (the stream is the same).
enum class start_outcome { started, started_without_realtime };

struct copy_result {
  copy_status status;
  std::optional<int32_t> count; // the count the copied block was completed at; set when copied
};

class library {
public:
  explicit library(const std::string &path) : handle_(open(path)) {
    try {
      resolve_entry_points(path);
    } catch (...) {
      close(handle_);
      throw;
    }
  }

  ~library() {
    if (handle_ != nullptr) {
      close(handle_);
    }
  }

  // Movable like any handle on a resource; a moved-from library may only be destroyed or
  // assigned to.
  library(library &&other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), entry_(other.entry_) {}
  library &operator=(library &&other) noexcept {
    if (this != &other) {
      if (handle_ != nullptr) {
        close(handle_);
      }
      handle_ = std::exchange(other.handle_, nullptr);
      entry_ = other.entry_;
    }
    return *this;
  }
  library(const library &) = delete;
  library &operator=(const library &) = delete;

  // Throws std::system_error (resource_unavailable_try_again) only when the worker thread could
  // not be created; the library is then idle. A library without start_producing is started
  // through debuter, whose failure is told by is_producing(), which a stop from another thread
  // can spoil (sineblocks.h, at start_producing). A flag the loaded library is too old for
  // (flag_since) is a version_error, and what no library takes (a pacing or priority value that
  // names none of the enum's, a real-time worker at period 0) an std::invalid_argument, before
  // anything is stopped or started. A status of start_producing that this class does not know (a
  // later library's) is an std::runtime_error that names it: it is no start, and is_producing()
  // tells whether a worker runs.
  //
  // start and stop are not const: they change what the library does for every handle on it.
  start_outcome start(uint32_t period_ms, uint32_t period_us, pacing how = pacing::relative) {
    return start_at(period_ms, period_us, how, priority::normal);
  }
  // The same at a priority: with priority::realtime the outcome says whether the system granted
  // it, which the caller must look at.
  [[nodiscard]] start_outcome start(uint32_t period_ms, uint32_t period_us, pacing how,
                                    priority level) {
    return start_at(period_ms, period_us, how, level);
  }
  void stop() { entry_.terminer(); }
  int32_t fill_count() const { return entry_.get_fill_count(); }
  bool is_producing() const { return entry_.is_producing() != 0; }
  // The loaded library's version, MAJOR * 10000 + MINOR * 100 + PATCH: it can differ from the
  // SINEBLOCKS_VERSION_NUMBER this host was built with. A library without get_version_number is
  // 1.0.0.
  uint32_t version_number() const {
    return entry_.get_version_number != nullptr ? entry_.get_version_number() : 10000;
  }

  // When block 1 of the steady run whose blocks the record holds was due, on monotonic_ns()'s
  // clock (block c is due at it + (c - 1) * period). None when the record holds no steady run's
  // blocks, or when the library has no get_steady_origin_ns to tell.
  std::optional<int64_t> steady_origin_ns() const {
    const int64_t origin =
        entry_.get_steady_origin_ns != nullptr ? entry_.get_steady_origin_ns() : -1;
    return origin >= 0 ? std::optional<int64_t>(origin) : std::nullopt;
  }

  // Blocks until the count differs from `seen`, no worker runs, or the timeout has passed
  // (SINEBLOCKS_WAIT_FOREVER: none); returns the count.
  int32_t wait(int32_t seen, uint32_t timeout_ms = SINEBLOCKS_WAIT_FOREVER) const {
    return entry_.wait_fill_count(seen, timeout_ms);
  }

  // Copies the newest block whole into `out`, which is written only when the status is copied.
  [[nodiscard]] copy_result copy_latest(std::array<double, BLOCK_SIZE> &out) const {
    return copy_into(out.data());
  }
#if __cplusplus >= 202002L
  [[nodiscard]] copy_result copy_latest(std::span<double, BLOCK_SIZE> out) const {
    return copy_into(out.data());
  }
#endif

  // The file the system loaded, as it resolved the path given (a bare name included).
  std::string loaded_path() const { return file_of(handle_, entry_.get_fill_count); }

  // The shared record, to read in place; it stays valid as long as this object lives.
  const buffer_blocks &record() const {
    buffer_blocks *record = nullptr;
    entry_.get_buffer_blocks(&record);
    return *record;
  }

private:
  start_outcome start_at(uint32_t period_ms, uint32_t period_us, pacing how, priority level) {
    // Each is one flag bit or none: any other value would ask for flags the caller did not name.
    if (how != pacing::relative && how != pacing::steady) {
      throw_out_of_range("pacing", static_cast<uint32_t>(how));
    }
    if (level != priority::normal && level != priority::realtime) {
      throw_out_of_range("priority", static_cast<uint32_t>(level));
    }
    if (level == priority::realtime && version_number() < flag_since(SINEBLOCKS_REALTIME)) {
      throw_too_old("the real-time worker", flag_since(SINEBLOCKS_REALTIME));
    }
    if (how == pacing::steady && version_number() < flag_since(SINEBLOCKS_STEADY)) {
      throw_too_old("the steady start", flag_since(SINEBLOCKS_STEADY));
    }
    // Before start_producing (whose version no flag's precedes): debuter, with no flag.
    if (entry_.start_producing == nullptr) {
      entry_.debuter(period_ms, period_us);
      if (!is_producing()) {
        throw_start_failed();
      }
      return start_outcome::started;
    }
    const uint32_t flags = static_cast<uint32_t>(how) | static_cast<uint32_t>(level);
    const int32_t status = entry_.start_producing(period_ms, period_us, flags);
    switch (status) {
    case SINEBLOCKS_STARTED:
      return start_outcome::started;
    case SINEBLOCKS_STARTED_WITHOUT_REALTIME:
      return start_outcome::started_without_realtime;
    case SINEBLOCKS_START_FAILED:
      throw_start_failed();
    case SINEBLOCKS_BAD_ARGUMENT:
      if (level == priority::realtime && period_ms == 0 && period_us == 0) {
        throw std::invalid_argument("sineblocks: a real-time worker needs a period above 0");
      }
      // The flags are known from the version on: the library is not what its version says.
      throw version_error("sineblocks: the loaded library, which says it is " +
                          version_string(version_number()) + ", refused the start's flags " +
                          std::to_string(flags) + " as unknown");
    default:
      throw std::runtime_error("sineblocks: start_producing answered " + std::to_string(status) +
                               ", a status this host does not know; is_producing() tells "
                               "whether a worker runs");
    }
  }

  copy_result copy_into(double *out) const {
    int32_t count = 0;
    const auto status = static_cast<copy_status>(entry_.copy_latest_block(out, &count));
    return {status, status == copy_status::copied ? std::optional<int32_t>(count) : std::nullopt};
  }

  // The entry points, each of the header's own type. Those added after 1.0 may be missing (null):
  // the members that need them say so.
  struct entry_points {
    decltype(&::debuter) debuter = nullptr;
    decltype(&::terminer) terminer = nullptr;
    decltype(&::get_fill_count) get_fill_count = nullptr;
    decltype(&::get_buffer_blocks) get_buffer_blocks = nullptr;
    decltype(&::wait_fill_count) wait_fill_count = nullptr;
    decltype(&::copy_latest_block) copy_latest_block = nullptr;
    decltype(&::is_producing) is_producing = nullptr;
    decltype(&::start_producing) start_producing = nullptr;           // 1.1
    decltype(&::get_version_number) get_version_number = nullptr;     // 1.1
    decltype(&::get_steady_origin_ns) get_steady_origin_ns = nullptr; // 1.2
  };

  void resolve_entry_points(const std::string &path) {
    find(path, "debuter", entry_.debuter);
    find(path, "terminer", entry_.terminer);
    find(path, "get_fill_count", entry_.get_fill_count);
    find(path, "get_buffer_blocks", entry_.get_buffer_blocks);
    find(path, "wait_fill_count", entry_.wait_fill_count);
    find(path, "copy_latest_block", entry_.copy_latest_block);
    find(path, "is_producing", entry_.is_producing);
    find_optional("start_producing", entry_.start_producing);
    find_optional("get_version_number", entry_.get_version_number);
    find_optional("get_steady_origin_ns", entry_.get_steady_origin_ns);
  }

  template <class Function> void find(const std::string &path, const char *name, Function &slot) {
    find_optional(name, slot);
    if (slot == nullptr) {
      throw load_error(path + " has no entry point " + name + ": " +
                       without_file(last_error(), path));
    }
  }

  // The loader's reason without the file's name in front (dlerror puts it there), which the
  // message has already given.
  static std::string without_file(std::string reason, const std::string &path) {
    const std::string named = path + ": ";
    if (reason.compare(0, named.size(), named) == 0) {
      reason.erase(0, named.size());
    }
    return reason;
  }

  template <class Function> void find_optional(const char *name, Function &slot) {
    void *const symbol = symbol_address(name);
    static_assert(sizeof slot == sizeof symbol);
    std::memcpy(&slot, &symbol, sizeof slot); // POSIX, and Windows: the bytes form the pointer
  }

  [[noreturn]] void throw_too_old(const char *what, uint32_t needed) const {
    throw version_error(std::string("sineblocks: ") + what + " needs library " +
                        version_string(needed) + " or later; the loaded one is " +
                        version_string(version_number()));
  }

  [[noreturn]] static void throw_out_of_range(const char *what, uint32_t value) {
    throw std::invalid_argument(std::string("sineblocks: ") + what + " value " +
                                std::to_string(value) + " is out of range");
  }

  [[noreturn]] static void throw_start_failed() {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "sineblocks: the worker thread could not be started");
  }

#ifdef _WIN32
  using handle = HMODULE;

  static std::string last_error() {
    const DWORD code = GetLastError();
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
    return message;
  }

  static handle open(const std::string &path) {
    std::wstring wide(
        static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    const handle h = LoadLibraryW(wide.c_str());
    if (h == nullptr) {
      throw load_error("cannot load " + path + ": " + last_error());
    }
    return h;
  }

  static void close(handle h) { FreeLibrary(h); }

  template <class Function> static std::string file_of(handle h, Function) {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(h, path.data(), static_cast<DWORD>(path.size())));
    std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr,
                                                             0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()),
                        nullptr, nullptr);
    utf8.pop_back(); // the terminating null the conversion counted
    return utf8;
  }

  void *symbol_address(const char *name) const {
    const FARPROC symbol = GetProcAddress(handle_, name);
    void *address = nullptr;
    static_assert(sizeof address == sizeof symbol);
    std::memcpy(&address, &symbol, sizeof address);
    return address;
  }
#else
  using handle = void *;

  static handle open(const std::string &path) {
    const handle h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      throw load_error("cannot load " + path + ": " + without_file(dlerror(), path));
    }
    return h;
  }

  static void close(handle h) { dlclose(h); }

  template <class Function> static std::string file_of(handle, Function entry) {
    void *address = nullptr;
    static_assert(sizeof address == sizeof entry);
    std::memcpy(&address, &entry, sizeof address);
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
  }

  // Clears the loader's last error first, so that last_error() tells why this lookup failed.
  void *symbol_address(const char *name) const {
    dlerror();
    return dlsym(handle_, name);
  }

  static std::string last_error() {
    const char *error = dlerror();
    return error != nullptr ? error : "null symbol";
  }
#endif

  handle handle_ = nullptr;
  entry_points entry_;
};

} // namespace sineblocks
