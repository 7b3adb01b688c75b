# GoogleTest for the test programs: Debian's libgtest-dev when building for this machine; built
# from Debian's googletest sources (/usr/src/googletest) when cross-building, since the installed
# library is for the build machine only.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Built with the project's sanitizer (if any) but not held to its warnings, which are per target.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
