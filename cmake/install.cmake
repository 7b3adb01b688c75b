# Installation: the library with its SONAME links, the public headers, a CMake package with the
# namespaced target sineblocks::sineblocks, a pkg-config file, and the documentation; and a Debian
# package of all of it through CPack.
include(CMakePackageConfigHelpers)

set(SINEBLOCKS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/sineblocks)

install(TARGETS sineblocks EXPORT sineblocksTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/sineblocks.h include/sineblocks_host.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT sineblocksTargets NAMESPACE sineblocks:: DESTINATION ${SINEBLOCKS_CMAKE_DIR})

configure_package_config_file(cmake/sineblocksConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/sineblocksConfig.cmake
  INSTALL_DESTINATION ${SINEBLOCKS_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/sineblocksConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sineblocksConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/sineblocksConfigVersion.cmake
  DESTINATION ${SINEBLOCKS_CMAKE_DIR})

# Relative to the .pc file's own folder, so the tree (and the Debian package) can live anywhere.
file(RELATIVE_PATH SINEBLOCKS_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
  ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/sineblocks.pc.in ${CMAKE_CURRENT_BINARY_DIR}/sineblocks.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sineblocks.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME libsineblocks)
set(CPACK_PACKAGE_VENDOR "sineblocks developers")
set(CPACK_PACKAGE_CONTACT "sineblocks developers <sineblocks@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "paced source of double-precision sine sample blocks")
set(CPACK_PACKAGE_DESCRIPTION
  "A shared library whose worker thread fills, once per period, one of two blocks of 1024 sine
samples in a record that the host reads directly in memory. Includes the C header, a C++ host
class, a CMake package and a pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
