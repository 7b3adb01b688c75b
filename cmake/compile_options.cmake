# The sanitizer of the whole build, set by the presets (thread; address,undefined). Every object
# of a process must be instrumented alike, so it applies to every target, the dependencies built
# from source too.
set(SINEBLOCKS_SANITIZER "" CACHE STRING "Build everything with -fsanitize=<this>")
if(SINEBLOCKS_SANITIZER)
  add_compile_options(-fsanitize=${SINEBLOCKS_SANITIZER})
  add_link_options(-fsanitize=${SINEBLOCKS_SANITIZER})
  if(NOT SINEBLOCKS_SANITIZER STREQUAL "thread")
    # A report ends the test that caused it, with a whole stack.
    add_compile_options(-fno-sanitize-recover=all -fno-omit-frame-pointer)
  endif()
endif()

# Each of our own targets: its language standard and the project's warnings (as errors with
# SINEBLOCKS_WERROR). C++20 is PRIVATE: the installed library asks nothing of its consumers.
function(sineblocks_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    $<$<BOOL:${SINEBLOCKS_WERROR}>:-Werror>)
endfunction()

function(sineblocks_cxx20 target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  sineblocks_warnings(${target})
endfunction()

# Debian's usual hardening, for what users install (the library and the monitor, each object of
# them): a stack protector, the C library's fortified calls, full RELRO with immediate binding,
# and a non-executable stack.
# (On Windows the linker's defaults already give ASLR and a non-executable stack.)
function(sineblocks_hardening target)
  if(NOT WIN32)
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    # Fortification needs the optimiser; a Debug build would only warn.
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
  endif()
endfunction()

# The library's own code: hidden symbols and the hardening. Its binding is immediate (-z now) also
# so that the worker never enters the dynamic linker's lazy binding, whose lock dlclose holds
# while the teardown joins the worker. No GNU unique symbols: they would keep the library loaded
# after dlclose. (On Windows the export table comes from a .def file.)
function(sineblocks_library_options target)
  sineblocks_cxx20(${target})
  sineblocks_hardening(${target})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()
