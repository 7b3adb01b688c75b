# The Debian packages, as Debian splits a library: libsineblocks1 (runtime), libsineblocks-dev
# (dev) and sineblocks-tools (tools), each with its copyright file and changelog. Meant for a
# build configured with CMAKE_INSTALL_PREFIX=/usr, so that GNUInstallDirs picks the multiarch
# library folder (scripts/package.sh does).
set(SINEBLOCKS_MAINTAINER "sineblocks developers <sineblocks-developers@lists.example.org>"
  CACHE STRING "Maintainer field of the Debian packages")

# Each package's description starts with its own synopsis. CPack puts a package-wide summary in
# front of them all unless it is CPack's own default text, so that is what it gets.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_NAME} built using CMake")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SINEBLOCKS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE sineblocks)
set(debian_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
# The changelog each package carries must speak of the version it is.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^sineblocks \\(${debian_version}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with '${changelog_top}', "
                      "not with an entry for ${debian_version}")
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsineblocks${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file, the symbols file (made from the list of entry points, each symbol with the
# version that added it; scripts/build-debs.sh checks it against the library) and the ldconfig
# trigger Debian asks for.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${SINEBLOCKS_ABI_DIR}/symbols
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "paced source of double-precision sine sample blocks
A shared library whose worker thread fills, once per period, one of two
blocks of 1024 sine samples in a record that the host reads directly in
memory.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libsineblocks-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${debian_version})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "paced source of sine sample blocks - development files
The C header, the C++ host class, the CMake package (sineblocks::sineblocks)
and the pkg-config file of libsineblocks.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME sineblocks-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# The monitor loads the library at run time, so shlibdeps cannot see that it needs it.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (>= ${debian_version})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "paced source of sine sample blocks - monitor
sineblocks-monitor loads libsineblocks, starts it, checks every block bit
for bit and shows the stream live, with a summary as text or JSON.")

# Each package's changelog, as Debian has it: cmake/install.cmake installs it with the copyright
# file.
set(debian_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog
  OUTPUT_FILE ${debian_changelog} COMMAND_ERROR_IS_FATAL ANY)
