# Every install rule of the project, in four components, the first three as Debian splits a
# library:
#   runtime  the shared library (libsineblocks1)
#   dev      the headers, the unversioned link, the CMake package and the pkg-config file
#            (libsineblocks-dev)
#   tools    sineblocks-monitor and its man page (sineblocks-tools)
#   docs     README and LICENSE, in a plain install and the Windows zip (there with the documents,
#            the examples and the files they link to); no Debian package has them, each carrying
#            a copyright file and a changelog instead (see below).
include(CMakePackageConfigHelpers)

set(SINEBLOCKS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/sineblocks)

# An install copies what the build made and builds nothing. So that a tree built only in part
# (the library alone, say) is never installed in part, the first rule looks for each built file
# that the components being installed copy (all of them, or the one --component names), and
# stops before anything is copied when one is missing, with the command that makes it. The
# monitor's rules come at the end of the top level, but generator expressions are read once every
# target is known.
set(runtime_built $<TARGET_FILE:sineblocks>)
set(dev_built $<TARGET_LINKER_FILE:sineblocks>)
if(WIN32)
  # MSVC's import library, beside mingw's (cmake/entry_points.cmake).
  set(msvc_import_library $<TARGET_LINKER_FILE_DIR:sineblocks>/sineblocks.lib)
  list(APPEND dev_built ${msvc_import_library})
endif()
set(tools_built)
if(SINEBLOCKS_BUILD_MONITOR)
  set(tools_built $<TARGET_FILE:sineblocks-monitor>
    $<$<TARGET_EXISTS:monitor_man_page>:$<TARGET_PROPERTY:monitor_man_page,SINEBLOCKS_PAGE>>)
endif()
set(check_built [[
function(sineblocks_check_built build)
  set(missing)
  foreach(component runtime dev tools)
    if(NOT CMAKE_INSTALL_COMPONENT OR CMAKE_INSTALL_COMPONENT STREQUAL component)
      foreach(file IN LISTS built_${component})
        if(file AND NOT EXISTS "${file}")
          file(RELATIVE_PATH file "${build}" "${file}")
          list(APPEND missing "${file}")
        endif()
      endforeach()
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "nothing installed: this build has not made ${missing}; build it first: "
      "cmake --build ${build}")
  endif()
endfunction()
]])
install(CODE "${check_built}
set(built_runtime [[${runtime_built}]])
set(built_dev [[${dev_built}]])
set(built_tools [[${tools_built}]])
sineblocks_check_built([[${CMAKE_BINARY_DIR}]])" ALL_COMPONENTS)

install(TARGETS sineblocks EXPORT sineblocksTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
if(WIN32)
  install(FILES ${msvc_import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endif()
install(TARGETS sineblocks_host EXPORT sineblocksTargets)
install(FILES include/sineblocks.h include/sineblocks_host.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT sineblocksTargets NAMESPACE sineblocks:: DESTINATION ${SINEBLOCKS_CMAKE_DIR}
  COMPONENT dev)

configure_package_config_file(cmake/sineblocksConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/sineblocksConfig.cmake
  INSTALL_DESTINATION ${SINEBLOCKS_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/sineblocksConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sineblocksConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/sineblocksConfigVersion.cmake
  DESTINATION ${SINEBLOCKS_CMAKE_DIR} COMPONENT dev)

# The pkg-config file names the prefix in full, so that the flags and the rpaths made from it are
# plain paths: pkg-config joins a folder relative to the .pc file's without resolving it
# (lib/pkgconfig/../../include). The prefix is the one the install runs with (cmake --install
# --prefix), so the file is finished then; under /usr, as the Debian packages are, pkg-config
# knows the folders for the system's own and leaves them out of the flags. A Windows zip is
# unpacked anywhere: its prefix is relative to the .pc file's folder.
set(pc_file ${CMAKE_CURRENT_BINARY_DIR}/sineblocks.pc)
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(WIN32)
  file(RELATIVE_PATH relative_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" relative_prefix ${relative_prefix})
  set(SINEBLOCKS_PC_PREFIX "\${pcfiledir}/${relative_prefix}")
  configure_file(cmake/sineblocks.pc.in ${pc_file} @ONLY)
  install(FILES ${pc_file} DESTINATION ${pc_dir} COMPONENT dev)
else()
  set(SINEBLOCKS_PC_PREFIX @SINEBLOCKS_PC_PREFIX@) # all but the prefix, which the install fills in
  configure_file(cmake/sineblocks.pc.in ${pc_file}.in @ONLY)
  install(CODE "get_filename_component(SINEBLOCKS_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
configure_file([[${pc_file}.in]] [[${pc_file}]] @ONLY)
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${pc_dir}\" TYPE FILE FILES [[${pc_file}]])"
    COMPONENT dev)
endif()

# Beside bin/ and lib/ in a Windows zip; under share/doc elsewhere.
if(WIN32)
  set(SINEBLOCKS_DOCS_DIR .)
else()
  set(SINEBLOCKS_DOCS_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES README.md LICENSE DESTINATION ${SINEBLOCKS_DOCS_DIR} COMPONENT docs)
if(WIN32)
  # What the README and the documents link to, where they link to it: the zip has no source tree
  # beside it.
  install(DIRECTORY docs/ DESTINATION docs COMPONENT docs)
  install(DIRECTORY examples/ DESTINATION examples COMPONENT docs FILES_MATCHING PATTERN "*.c")
  install(FILES python/README.md DESTINATION python COMPONENT docs)
  install(FILES src/abi/entry_points.txt DESTINATION src/abi COMPONENT docs)
endif()

# monitor/ makes the monitor and its man page (where help2man can run) after the top level has
# read this file: their rules wait for the end of the top level.
macro(sineblocks_install_monitor)
  install(TARGETS sineblocks-monitor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  if(TARGET monitor_man_page)
    get_target_property(man_page monitor_man_page SINEBLOCKS_PAGE)
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endmacro()
if(SINEBLOCKS_BUILD_MONITOR)
  cmake_language(DEFER CALL sineblocks_install_monitor)
endif()

set(CPACK_PACKAGE_NAME sineblocks)
set(CPACK_PACKAGE_VENDOR "sineblocks developers")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # sineblocks-VERSION-win32.zip or -win64.zip: everything, under one folder of the zip's name,
  # unpacked anywhere.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "paced source of double-precision sine sample blocks")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(cmake/debian_package.cmake)
  # /usr/share/doc/PACKAGE/copyright and changelog.Debian.gz in each package, and the README in
  # libsineblocks-dev's: for the packages alone, a plain install having README and LICENSE.
  foreach(component ${CPACK_COMPONENTS_ALL})
    string(TOUPPER ${component} upper)
    set(package_docs ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/copyright ${debian_changelog})
    if(component STREQUAL "dev")
      list(APPEND package_docs ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
    endif()
    install(FILES ${package_docs}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
endif()
include(CPack)
