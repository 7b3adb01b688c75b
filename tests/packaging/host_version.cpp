// A host built against sineblocks::host alone: loads the library at run time from the path it was
// built with and checks that the library's version is its header's. Exit status 0 when they agree.
#include <sineblocks_host.hpp>

#include <cstdio>

int main() {
  const sineblocks::library lib(SINEBLOCKS_LIBRARY);
  const uint32_t loaded = lib.version_number();
  std::printf("host class: library %s, header %s\n", sineblocks::version_string(loaded).c_str(),
              sineblocks::version_string(SINEBLOCKS_VERSION_NUMBER).c_str());
  return loaded == SINEBLOCKS_VERSION_NUMBER ? 0 : 1;
}
