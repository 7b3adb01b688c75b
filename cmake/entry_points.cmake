# What the loaders and the packages are told about the entry points, made from the one list of
# them (src/abi/entry_points.txt) at configure time:
#   sineblocks.map            the version script: those names exported, everything else local
#   sineblocks_win32.def      32-bit: stdcall ones as name@N, so that the import libraries (mingw's
#                             and MSVC's) map the decorated names callers' compilers emit onto
#                             the plain exports
#   sineblocks_win64.def      64-bit: plain names
#   symbols                   the Debian symbols file, each name with the version that added it
#   exported_symbols.txt      the names alone, for the tests that read export tables
#   entry_points.inc          SINEBLOCKS_ENTRY_POINT(name, bytes, major, minor, patch) per line,
#                             for C and C++ tests
# A file is written only when its text changes, so an unchanged list relinks nothing.

set(SINEBLOCKS_ENTRY_POINT_LIST ${CMAKE_CURRENT_LIST_DIR}/../src/abi/entry_points.txt)
cmake_path(NORMAL_PATH SINEBLOCKS_ENTRY_POINT_LIST)

function(sineblocks_write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# sineblocks_entry_point_files(OUT_DIR [UP_TO VERSION]): the files above in OUT_DIR, for the
# entry points of the list added up to VERSION (all of them without it).
function(sineblocks_entry_point_files out_dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "UP_TO" "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SINEBLOCKS_ENTRY_POINT_LIST})
  file(STRINGS ${SINEBLOCKS_ENTRY_POINT_LIST} lines REGEX "^[^#]")
  set(map "{\nglobal:\n")
  # No LIBRARY line: the DLL is named by its target, and dlltool is told the name.
  set(def32 "EXPORTS\n")
  set(def64 "EXPORTS\n")
  set(soname libsineblocks.so.${PROJECT_VERSION_MAJOR})
  set(symbols "${soname} libsineblocks${PROJECT_VERSION_MAJOR} #MINVER#\n")
  set(names "")
  set(inc "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([a-z_]+)[ \t]+([0-9]+)[ \t]+(([0-9]+)\\.([0-9]+)\\.([0-9]+))[ \t]*$")
      message(FATAL_ERROR "${SINEBLOCKS_ENTRY_POINT_LIST}: not 'name bytes version': '${line}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(bytes ${CMAKE_MATCH_2})
    set(since ${CMAKE_MATCH_3})
    if(arg_UP_TO AND since VERSION_GREATER arg_UP_TO)
      continue()
    endif()
    string(APPEND map "  ${name};\n")
    if(bytes GREATER 0)
      string(APPEND def32 "  ${name}@${bytes}\n")
    else()
      string(APPEND def32 "  ${name}\n")
    endif()
    string(APPEND def64 "  ${name}\n")
    list(APPEND sorted_symbols " ${name}@Base ${since}")
    string(APPEND names "${name}\n")
    string(APPEND inc "SINEBLOCKS_ENTRY_POINT(${name}, ${bytes}, ${CMAKE_MATCH_4}, ${CMAKE_MATCH_5}, ${CMAKE_MATCH_6})\n")
  endforeach()
  string(APPEND map "local:\n  *;\n};\n")
  # dpkg-gensymbols writes its symbols sorted; the file is compared with what it writes.
  list(SORT sorted_symbols)
  list(JOIN sorted_symbols "\n" sorted_symbols)
  string(APPEND symbols "${sorted_symbols}\n")
  file(MAKE_DIRECTORY ${out_dir})
  sineblocks_write_if_changed(${out_dir}/sineblocks.map "${map}")
  sineblocks_write_if_changed(${out_dir}/sineblocks_win32.def "${def32}")
  sineblocks_write_if_changed(${out_dir}/sineblocks_win64.def "${def64}")
  sineblocks_write_if_changed(${out_dir}/symbols "${symbols}")
  sineblocks_write_if_changed(${out_dir}/exported_symbols.txt "${names}")
  sineblocks_write_if_changed(${out_dir}/entry_points.inc "${inc}")
endfunction()

# flags.inc in OUT_DIR, from the list of start_producing's flags (src/abi/flags.txt):
# SINEBLOCKS_FLAG(name, major, minor, patch) per line, for the tests that hold the library and the
# hosts to it.
set(SINEBLOCKS_FLAG_LIST ${CMAKE_CURRENT_LIST_DIR}/../src/abi/flags.txt)
cmake_path(NORMAL_PATH SINEBLOCKS_FLAG_LIST)
function(sineblocks_flag_file out_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SINEBLOCKS_FLAG_LIST})
  file(STRINGS ${SINEBLOCKS_FLAG_LIST} lines REGEX "^[^#]")
  set(inc "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(SINEBLOCKS_[A-Z_]+)[ \t]+([0-9]+)\\.([0-9]+)\\.([0-9]+)[ \t]*$")
      message(FATAL_ERROR "${SINEBLOCKS_FLAG_LIST}: not 'name version': '${line}'")
    endif()
    string(APPEND inc "SINEBLOCKS_FLAG(${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4})\n")
  endforeach()
  file(MAKE_DIRECTORY ${out_dir})
  sineblocks_write_if_changed(${out_dir}/flags.inc "${inc}")
endfunction()

# The header declares exactly the entry points of the list: one added to either alone stops the
# configuration, before anything is built.
function(sineblocks_check_entry_points_against header)
  file(STRINGS ${SINEBLOCKS_ENTRY_POINT_LIST} lines REGEX "^[a-z_]")
  set(listed "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[a-z_]+" name "${line}")
    list(APPEND listed ${name})
  endforeach()
  file(STRINGS ${header} declarations REGEX "^SINEBLOCKS_API ")
  set(declared "")
  foreach(line IN LISTS declarations)
    if(line MATCHES "([a-z_]+)\\(")
      list(APPEND declared ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(SORT listed)
  list(SORT declared)
  if(NOT listed STREQUAL declared)
    message(FATAL_ERROR "the entry points of ${header} (${declared}) are not those of "
      "${SINEBLOCKS_ENTRY_POINT_LIST} (${listed})")
  endif()
endfunction()

# Exports from `target` the entry points whose files are in `dir` (sineblocks_entry_point_files).
# On Windows it also writes the import libraries: mingw's (libsineblocks.dll.a) and, beside it,
# MSVC's (sineblocks.lib, by llvm-dlltool), both from the same .def.
function(sineblocks_export_entry_points target dir)
  if(WIN32)
    find_program(SINEBLOCKS_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
    set(msvc_import_library
      $<TARGET_LINKER_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.lib)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # --kill-at drops the stdcall @N decoration from the export table. It strips it from the
      # import library as well, where the callers' compilers need it (_debuter@8); dlltool -k
      # writes one that keeps it and imports the plain names. llvm-dlltool -k does the same for
      # MSVC's linker.
      target_sources(${target} PRIVATE ${dir}/sineblocks_win32.def)
      target_link_options(${target} PRIVATE LINKER:--kill-at)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} -d ${dir}/sineblocks_win32.def -D $<TARGET_FILE_NAME:${target}>
                -l $<TARGET_LINKER_FILE:${target}> -k
        COMMAND ${SINEBLOCKS_LLVM_DLLTOOL} -m i386 -d ${dir}/sineblocks_win32.def
                -D $<TARGET_FILE_NAME:${target}> -l ${msvc_import_library} -k
        VERBATIM)
    else()
      # 64-bit Windows has one calling convention and no decoration.
      target_sources(${target} PRIVATE ${dir}/sineblocks_win64.def)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${SINEBLOCKS_LLVM_DLLTOOL} -m i386:x86-64 -d ${dir}/sineblocks_win64.def
                -D $<TARGET_FILE_NAME:${target}> -l ${msvc_import_library}
        VERBATIM)
    endif()
  else()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/sineblocks.map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${dir}/sineblocks.map")
  endif()
endfunction()
