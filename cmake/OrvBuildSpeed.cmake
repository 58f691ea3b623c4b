# What a cold build costs, and the levers that keep CI's first run short.
#
# Cost (GCC 12, no compiler cache; CPU time of the objects from ninja's log): a plain build of
# everything is some 31 CPU-minutes, 580 objects: the program's libraries (-O2 -g1) 15, the
# tests' sources (-O0 -g1, see OrvTesting.cmake) 14.5, linking (mold) 2. Before the levers
# below it was 46. A window's source pulls in some 40 toolkit headers and a few hundred of the
# standard library's, a test's source GoogleTest on top; with those parsed once, what is left
# of a test's source is mostly the code generation of its templates.
# CI's first run builds four times: plain, AddressSanitizer + UBSan (everything, -O1 -g1),
# ThreadSanitizer (the tests without a window) and the fuzz targets (clang).
#
# Levers:
#   - Precompiled headers (orv_precompile_headers below): the standard library, the toolkit,
#     OpenCV and GoogleTest parsed once per kind of target instead of once per source. A
#     precompiled header only serves a compilation with the flags it was made with, so there
#     is one per set of flags: the libraries, the tests, executables, each with or without
#     the toolkit, OpenCV and GoogleTest as the target uses them. CMake adds -Winvalid-pch: a
#     source the header could not serve is reported (and parsed as before: slower, never
#     wrong). Measured on the same sources back to back: the plain build's libraries take 43%
#     less CPU time, a sanitizer build's objects 25% (AddressSanitizer) to 35%
#     (ThreadSanitizer) less, the fuzz build's (clang) 40% less. ORV_PCH sets it.
#   - The tests' own sources are not optimised (OrvTesting.cmake): 25% less CPU time than at
#     -O1, and the plain test stage takes as long as before (their work is done in the
#     libraries).
#   - The compiler cache caches compilations that use a precompiled header only with the
#     sloppiness "pch_defines,time_macros,include_file_mtime,include_file_ctime" (the
#     header is made anew in every fresh build folder): the launcher is given it below, so
#     a fresh folder of a later run still hits, whatever the machine's ccache.conf says.
#   - Sources many tests compile in are compiled once (OrvTesting.cmake): 25 objects fewer
#     in a plain build, one per test fewer under ThreadSanitizer.
#   - Test stages: the long tests carry a COST, so that CTest starts them first and a stage
#     does not end with one long test running alone (OrvTesting.cmake); the fuzz targets
#     run side by side, one core each (scripts/fuzz.sh).
#   - RelWithDebInfo with line tables (-g1, the top CMakeLists.txt): the program's libraries
#     compile in some 20% less time than with full -g.
#   - Not taken: unity builds (the sources' anonymous namespaces repeat names across files).

# GCC before 13 does not keep a header's "#pragma GCC diagnostic" in its precompiled form: the
# standard library's own silencing of -Warray-bounds and -Wstringop-overflow/-overread in
# char_traits.h is lost, and the optimiser's false reports on string concatenation appear
# (at -O1 as well). A compilation that uses a precompiled header there is given those three
# as the header would have (-Wno-...): with such a compiler these three are not reported in
# the program's own code either (AddressSanitizer's stage checks the same accesses as they
# run).
set(ORV_PCH_PRAGMAS_LOST OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(ORV_PCH_PRAGMAS_LOST ON)
endif()
set(_orv_pch_default ON)
option(ORV_PCH "Precompile the standard library, toolkit, OpenCV and GoogleTest headers" ${_orv_pch_default})

# The standard library as the sources use it (the headers most of them include).
set(ORV_PCH_STD
  <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <ctime> <deque> <exception> <filesystem> <fstream> <functional>
  <future> <limits> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string>
  <system_error> <thread> <tuple> <utility> <vector>)
# The toolkit's headers most windows and the events under them include (no OpenGL: its
# headers define macros of their own).
set(ORV_PCH_WX
  <wx/app.h> <wx/button.h> <wx/checkbox.h> <wx/choice.h> <wx/dialog.h> <wx/event.h> <wx/font.h>
  <wx/frame.h> <wx/listbox.h> <wx/menu.h> <wx/panel.h> <wx/scrolwin.h> <wx/sizer.h> <wx/slider.h>
  <wx/spinctrl.h> <wx/stattext.h> <wx/statusbr.h> <wx/string.h> <wx/textctrl.h> <wx/timer.h>
  <wx/valtext.h> <wx/window.h>)
set(ORV_PCH_OPENCV <opencv2/core.hpp> <opencv2/imgproc.hpp>)
set(ORV_PCH_GTEST <gtest/gtest.h>)

# A wrapper of the compiler cache that gives it the sloppiness precompiled headers need,
# whatever the machine's ccache.conf says.
foreach(lang C CXX)
  list(GET CMAKE_${lang}_COMPILER_LAUNCHER 0 _orv_launcher)
  if(ORV_PCH AND _orv_launcher MATCHES "(^|/)ccache$")
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# _orv_usage_closure(<target> <out>): the targets whose usage requirements (include folders,
# flags) reach <target>'s own compilation: its own links and, through them, their public ones.
function(_orv_usage_closure target out)
  set(seen "")
  get_target_property(type ${target} TYPE)
  set(queue "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND queue ${own})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND queue ${iface})
  endif()
  list(LENGTH queue left)
  while(left GREATER 0)
    list(POP_FRONT queue item)
    list(LENGTH queue left)
    # Links that carry no usage requirements ($<LINK_ONLY:...>, other expressions, the
    # markers of links made from another folder) and plain libraries are left out.
    if(item MATCHES "^\\$<|^::@|-NOTFOUND$" OR NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
      list(LENGTH queue left)
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_orv_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _orv_all_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# orv_precompile_headers(): called once every target is defined. Each target with C++ sources
# gets the precompiled header of its kind, made once by a target of its own (orv_pch_<n>); a
# kind of fewer than ORV_PCH_MIN_SOURCES sources is not worth the header's own compilation.
set(ORV_PCH_MIN_SOURCES 6)
function(orv_precompile_headers)
  if(NOT ORV_PCH)
    return()
  endif()
  set(pragmas_lost ${ORV_PCH_PRAGMAS_LOST})
  set(lost_warnings "")
  if(pragmas_lost)
    set(lost_warnings -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  _orv_all_targets(${CMAKE_SOURCE_DIR} targets)

  # The kind of each target: what it compiles against, its own flags and whether it is an
  # executable (compiled position-independent for one).
  set(kinds "")
  set(consumers "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
    get_target_property(reused_pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(own_pch OR reused_pch OR NOT sources)
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    _orv_usage_closure(${target} closure)
    set(uses "")
    set(headers ${ORV_PCH_STD})
    if(closure MATCHES "(^|;)orv_wx_(base|gui)(;|$)")
      list(APPEND uses orv_wx_base orv_wx_gui)
      list(APPEND headers ${ORV_PCH_WX})
    endif()
    if("orv_opencv" IN_LIST closure)
      list(APPEND uses orv_opencv)
      list(APPEND headers ${ORV_PCH_OPENCV})
    endif()
    if("GTest::gtest" IN_LIST closure)
      list(APPEND uses GTest::gtest)
      list(APPEND headers ${ORV_PCH_GTEST})
    endif()
    set(executable "")
    if(type STREQUAL "EXECUTABLE")
      set(executable "executable")
    endif()
    string(SHA1 kind "${uses}|${options}|${executable}")
    if(NOT kind IN_LIST kinds)
      list(APPEND kinds ${kind})
      set(uses_${kind} ${uses})
      set(headers_${kind} ${headers})
      set(options_${kind} ${options})
      set(executable_${kind} ${executable})
      set(count_${kind} 0)
    endif()
    list(LENGTH sources n)
    math(EXPR count_${kind} "${count_${kind}} + ${n}")
    set(kind_of_${target} ${kind})
    set(sources_of_${target} ${sources})
    list(APPEND consumers ${target})
  endforeach()

  set(donors 0)
  foreach(target IN LISTS consumers)
    set(kind ${kind_of_${target}})
    if(count_${kind} LESS ORV_PCH_MIN_SOURCES)
      continue()
    endif()
    if(NOT donor_${kind})
      math(EXPR donors "${donors} + 1")
      set(donor orv_pch_${donors})
      set(source ${CMAKE_BINARY_DIR}/orv_pch/${donor}.cpp)
      if(executable_${kind})
        file(CONFIGURE OUTPUT ${source} CONTENT "// Makes the precompiled header of one kind of executable.\nint main() { return 0; }\n")
        add_executable(${donor} ${source})
        set_target_properties(${donor} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/orv_pch)
      else()
        file(CONFIGURE OUTPUT ${source} CONTENT "// Makes the precompiled header of one kind of library.\n")
        add_library(${donor} OBJECT ${source})
      endif()
      target_link_libraries(${donor} PRIVATE ${uses_${kind}})
      if(options_${kind})
        target_compile_options(${donor} PRIVATE ${options_${kind}})
      endif()
      target_compile_options(${donor} PRIVATE ${lost_warnings})
      target_precompile_headers(${donor} PRIVATE ${headers_${kind}})
      set(donor_${kind} ${donor})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor_${kind}})
    if(pragmas_lost)
      target_compile_options(${target} PRIVATE ${lost_warnings})
    endif()
    # A source optimised at a level of its own (the -O3 pixel loops) parses its headers: a
    # header precompiled at the target's level, used at another, made GCC 12 crash.
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources_of_${target})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_source_file_property(source_options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      if(source_options MATCHES "-O")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
