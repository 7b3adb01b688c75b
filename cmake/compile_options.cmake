# Warnings for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic $<$<BOOL:${SINEBLOCKS_WERROR}>:-Werror>)

# The library's own code: hidden symbols and Debian's usual hardening. Binding is immediate
# (-z now) so that the worker never enters the dynamic linker's lazy binding, whose lock dlclose
# holds while the teardown joins the worker. No GNU unique symbols: they would keep the library
# loaded after dlclose.
# (On Windows the export table comes from a .def file, and the linker's defaults already give ASLR
# and a non-executable stack.)
function(sineblocks_library_options target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    target_compile_options(${target} PRIVATE -fstack-protector-strong -fno-gnu-unique)
    # Fortification needs the optimiser; a Debug build would only warn.
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
  endif()
endfunction()
