# Build helpers: source globbing, component families, fuzzing instrumentation, ccache.

# ccache when present and no launcher was chosen. Precompiled headers are cached only
# when ccache may ignore their defines and time macros.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  find_program(VISTREL_CCACHE ccache)
  find_program(VISTREL_ENV env)
  if(VISTREL_CCACHE AND VISTREL_ENV AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Clang's precompiled headers name the clone's folder: scripts/compile_launcher.sh makes each
    # tree's own, with a checksum beside it that the compiles using it are cached by, and those
    # compiles name the header by -include (clang finds HEADER.pch beside it) so that ccache, which
    # rewrites such paths under its base folder, serves them to any clone.
    set(launcher ${PROJECT_SOURCE_DIR}/scripts/compile_launcher.sh)
    set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  elseif(VISTREL_CCACHE AND VISTREL_ENV)
    set(launcher ${VISTREL_ENV} CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${VISTREL_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()

# Sources are globbed, so a new file in an existing folder is built with no CMake edit.
function(vistrel_glob out)
  set(files)
  foreach(dir IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${dir})
      set(dir ${PROJECT_SOURCE_DIR}/${dir})
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The standard headers most library sources include, precompiled once per library: they
# are most of what each source's compile parses. Sources compiled with other flags (the
# vector kernels' -m options) skip the precompiled form and read the headers as text.
set(VISTREL_LIB_PCH <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdlib> <cstring>
    <limits> <memory> <mutex> <new> <string> <vector>)
# Extra headers of the target's own (host/interfaces/NAME.h for each NAME given) join them: the
# generated interface headers are the largest a source includes.
function(vistrel_precompile target)
  set(headers)
  foreach(h IN LISTS VISTREL_LIB_PCH)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  foreach(name IN LISTS ARGN)
    # Named as the sources include them (not by full path), so the compile cache serves every clone.
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:\"host/interfaces/${name}.h\">")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Without a timestamp in it, clang's precompiled header can be taken from ccache.
    target_compile_options(${target} PRIVATE "SHELL:$<$<COMPILE_LANGUAGE:CXX>:-Xclang -fno-pch-timestamp>")
  endif()
endfunction()

# In the fuzzing tree the libraries carry libFuzzer's coverage instrumentation.
function(vistrel_fuzz_instrument target)
  if(VISTREL_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# The target of a name in a DEPENDS list: a family, `host` (the host's headers: the library itself is
# linked by the bundle, so a process holds one host), or an imported library.
function(vistrel_dependency_target out dep)
  if(dep MATCHES "::")
    set(${out} ${dep} PARENT_SCOPE)
  elseif(dep STREQUAL "host")
    set(${out} vistrel_host_headers PARENT_SCOPE)
  else()
    set(${out} vistrel_${dep} PARENT_SCOPE)
  endif()
endfunction()

# vistrel_run_paths(TARGET INSTALLED path LIBRARIES lib...)
#
# The run path of an installed file that loads shared libraries of ours, relative to its own place in
# both trees: in the build tree the folders of LIBRARIES, installed INSTALLED. Left to CMake, the build
# tree's run path would end in an empty entry (room kept for the rewrite at install), and an empty entry
# has the loader search the working folder, before the system's, for every library the file needs. So
# the file is linked with the build tree's run path as its install one, which CMake installs unchanged,
# and cmake/install.cmake writes INSTALLED into the installed copy. Each entry ends in '/': the linker
# may keep a name that ends the run path's text (a symbol's) in the same bytes, and no name ends in '/',
# so the rewrite in place cannot cut one short.
function(vistrel_run_paths target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "INSTALLED" "LIBRARIES")
  get_target_property(own ${target} BINARY_DIR)
  set(paths)
  foreach(lib IN LISTS ARG_LIBRARIES)
    get_target_property(folder ${lib} BINARY_DIR)
    file(RELATIVE_PATH relative ${own} ${folder})
    list(APPEND paths "$ORIGIN/${relative}/")
  endforeach()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${paths}"
                                             VISTREL_INSTALLED_RPATH "${ARG_INSTALLED}")
endfunction()

# vistrel_shared_library(NAME OBJECTS objlib... EXPORTS map [SHARED lib...] [LIBS lib...])
#
# The objects built into two shared libraries. NAME is the one programs link and the one installed:
# versioned (libNAME.so.MAJOR), exporting only what the linker map EXPORTS names. NAME_internal
# exports every symbol: the test programs, benchmarks and fuzz targets link it to reach the
# internals they check. SHARED names other libraries of this kind (each variant links the same
# variant of them, so a process holds one host); LIBS are linked by both. A process loads one of
# the two, never both.
function(vistrel_shared_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "EXPORTS" "OBJECTS;SHARED;LIBS")
  set(objects)
  foreach(o IN LISTS ARG_OBJECTS)
    list(APPEND objects $<TARGET_OBJECTS:${o}>)
  endforeach()
  foreach(suffix "" _internal)
    set(variant ${name}${suffix})
    add_library(${variant} SHARED ${objects})
    set_target_properties(${variant} PROPERTIES LINKER_LANGUAGE CXX)
    foreach(lib IN LISTS ARG_SHARED)
      target_link_libraries(${variant} PUBLIC ${lib}${suffix})
    endforeach()
    target_link_libraries(${variant} PRIVATE ${ARG_LIBS})
    vistrel_no_undefined(${variant})
  endforeach()
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # Installed beside the libraries of ours it needs, it finds them there wherever the tree is put. One that
  # needs none of ours (the host) gets no run path: an install run path with none to build would have CMake
  # pad the build tree's with empty entries (':::::::') to leave room for it.
  if(ARG_SHARED)
    vistrel_run_paths(${name} INSTALLED "$ORIGIN" LIBRARIES ${ARG_SHARED})
  endif()
  target_link_options(${name} PRIVATE "LINKER:--version-script=${ARG_EXPORTS}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS})
endfunction()

# vistrel_family(NAME DEPENDS host common ... [PRECOMPILE glue...])
#
# Declares the component family of the calling folder: one target, vistrel_NAME, of every
# source below the folder, linking only what DEPENDS names (`host`, other families by
# name, imported targets such as EXPAT::EXPAT). The bundle links every family.
# PRECOMPILE names interface headers (host/interfaces/NAME.h) most of the family's sources
# include, directly or through its own headers, to precompile beside the standard ones
# (`ninja -t deps` in a built tree shows which). A header few sources include costs the others
# more than it saves: with the four largest in every family the codecs took 15% longer, the
# media handlers 25% less.
function(vistrel_family name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPENDS;PRECOMPILE")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vistrel_family(${name}): unexpected ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  vistrel_glob(sources ${CMAKE_CURRENT_SOURCE_DIR})
  if(sources)
    add_library(vistrel_${name} OBJECT ${sources})
    vistrel_precompile(vistrel_${name} ${ARG_PRECOMPILE})
    set(scope PUBLIC)
    vistrel_fuzz_instrument(vistrel_${name})
  else()
    # Headers only so far: the family passes on what it names.
    add_library(vistrel_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  foreach(dep IN LISTS ARG_DEPENDS)
    vistrel_dependency_target(t ${dep})
    target_link_libraries(vistrel_${name} ${scope} ${t})
  endforeach()
  set_property(TARGET vistrel_${name} PROPERTY VISTREL_DEPENDS ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY VISTREL_FAMILIES ${name})
endfunction()

# Folders at the top that are not component families.
set(VISTREL_NOT_FAMILIES host bundle tools tests bench fuzz cmake docs scripts)

# Adds every family: each top folder with a CMakeLists.txt that calls vistrel_family().
# A top folder holding sources but no CMakeLists.txt stops the configure, so a new
# family is never left out of the bundle unnoticed.
function(vistrel_add_families)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  foreach(dir IN LISTS entries)
    set(full ${PROJECT_SOURCE_DIR}/${dir})
    if(NOT IS_DIRECTORY ${full} OR dir IN_LIST VISTREL_NOT_FAMILIES OR dir MATCHES "^(\\.|build)"
       OR EXISTS ${full}/CMakeCache.txt OR full STREQUAL PROJECT_BINARY_DIR)
      continue()
    endif()
    if(EXISTS ${full}/CMakeLists.txt)
      add_subdirectory(${dir})
    else()
      file(GLOB_RECURSE stray ${full}/*.cpp ${full}/*.c ${full}/*.h)
      if(stray)
        message(FATAL_ERROR "${dir}/ holds sources but no CMakeLists.txt: declare its family there "
                            "with one line, e.g. vistrel_family(${dir} DEPENDS host common)")
      endif()
    endif()
  endforeach()
  vistrel_check_family_links()
endfunction()

# Each family linked alone as a shared object with no undefined symbols, against only
# what it names: a call into a family it does not name fails the build. Done where no
# sanitizer runtime leaves symbols to the executable.
function(vistrel_check_family_links)
  if(NOT VISTREL_SANITIZE STREQUAL "" OR VISTREL_BUILD_FUZZ)
    return()
  endif()
  get_property(all GLOBAL PROPERTY VISTREL_FAMILIES)
  set(families)
  foreach(name IN LISTS all)
    get_property(type TARGET vistrel_${name} PROPERTY TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      list(APPEND families ${name})
    endif()
  endforeach()
  foreach(name IN LISTS families)
    set(check vistrel_${name}_linkcheck)
    add_library(${check} SHARED $<TARGET_OBJECTS:vistrel_${name}>)
    set_target_properties(${check} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/linkcheck
                                              LINKER_LANGUAGE CXX)
    vistrel_no_undefined(${check})
    get_property(deps TARGET vistrel_${name} PROPERTY VISTREL_DEPENDS)
    foreach(dep IN LISTS deps)
      if(dep IN_LIST families)
        target_link_libraries(${check} PRIVATE vistrel_${dep}_linkcheck)
      elseif(dep STREQUAL "host")
        # The host as clients see it: a family calls only what the host exports.
        target_link_libraries(${check} PRIVATE vistrel_host)
      else()
        vistrel_dependency_target(t ${dep})
        target_link_libraries(${check} PRIVATE ${t})
      endif()
    endforeach()
  endforeach()
endfunction()

# A shared library must resolve every symbol it uses at its own link (skipped under the
# sanitizers, whose runtime the executable brings).
function(vistrel_no_undefined target)
  if(VISTREL_SANITIZE STREQUAL "" AND NOT VISTREL_BUILD_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# In the AddressSanitizer tree a program that draws through the software renderer loads the
# renderer's LLVM when it starts, so that library's thread-local block lies in the static TLS area.
# Loaded later (with the display, by Mesa's driver), its block for the main thread is allocated
# from the heap, and LeakSanitizer 14 takes one that starts 16 bytes into a page for a glibc 2.19
# block with a header in front, scans a range read from it (0x10bf-0x18000021c1 in one run) and its
# tracer crashes at the exit check ("Tracer caught signal 11"). The library is the one the driver
# depends on; without the driver nothing is added.
function(vistrel_load_renderer_llvm target)
  if(NOT VISTREL_SANITIZE STREQUAL "address")
    return()
  endif()
  if(NOT DEFINED CACHE{VISTREL_RENDERER_LLVM})
    set(llvm "")
    find_file(VISTREL_RENDERER_DRIVER swrast_dri.so
      PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib/dri /usr/lib64/dri NO_DEFAULT_PATH)
    if(VISTREL_RENDERER_DRIVER)
      execute_process(COMMAND ldd ${VISTREL_RENDERER_DRIVER} OUTPUT_VARIABLE deps ERROR_QUIET)
      string(REGEX MATCH "=> (/[^ \t\n]*/libLLVM[^ \t\n]*)" found "${deps}")
      set(llvm "${CMAKE_MATCH_1}")
    endif()
    set(VISTREL_RENDERER_LLVM "${llvm}" CACHE INTERNAL "the software renderer's LLVM library")
  endif()
  if(VISTREL_RENDERER_LLVM)
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" ${VISTREL_RENDERER_LLVM}
                          "-Wl,--pop-state")
  endif()
endfunction()
