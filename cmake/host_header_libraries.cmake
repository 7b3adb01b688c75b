# CLI11 and nlohmann/json for the monitor. Both are header-only, so a cross build uses the build
# machine's Debian copies too: only their own include folders are exposed (through links in the
# build tree), never the rest of /usr/include.
if(CMAKE_CROSSCOMPILING)
  set(folder ${CMAKE_BINARY_DIR}/host-header-libraries)
  foreach(library CLI nlohmann)
    find_path(${library}_HEADERS_PARENT NAMES ${library} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
      REQUIRED)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${${library}_HEADERS_PARENT}/${library} ${folder}/${library} SYMBOLIC)
  endforeach()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${folder})
else()
  find_package(CLI11 CONFIG)
  find_package(nlohmann_json 3)
  if(NOT CLI11_FOUND OR NOT nlohmann_json_FOUND)
    message(FATAL_ERROR "sineblocks-monitor needs CLI11 and nlohmann/json (on Debian: apt-get "
      "install libcli11-dev nlohmann-json3-dev); or configure with -DSINEBLOCKS_BUILD_MONITOR=OFF "
      "for the library alone")
  endif()
endif()
