# What keeps the build cheap on a small machine: the heavy headers (the C++ library, the
# toolkit, the test framework) are precompiled once per kind of target instead of parsed in
# every file, and test code is optimised less than the code it tests.
#
# A precompiled header is shared only between targets that would compile it the same way, and
# a target sees in it only what it sees anyway: the toolkit's headers only if it uses the
# toolkit, the test framework's only if it links it. The layers stay enforced by the targets.
#
# hw_precompile_headers() runs once every target is defined. Turn HW_PCH off to build without
# (a missing #include then shows up as the error it is).

option(HW_PCH "Precompile the heavy headers once per kind of target" ON)

set(HW_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
  <span> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(HW_PCH_WX_HEADERS <wx/wx.h>)
set(HW_PCH_TEST_HEADERS <gtest/gtest.h>)

# Test code: assertions expand to a great deal of code that gains nothing from -O2 (-Og costs
# about half as much to compile as -O2 and keeps some optimisation); the code
# under test keeps the build's optimisation.
set(HW_TEST_COMPILE_OPTIONS -Og)

# The targets whose compile usage requirements <target> takes in: what it links, and what
# those pass on to it (not what they only link).
function(hw_compile_closure target out)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:" OR item MATCHES "^\\$<" OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(hw_precompile_headers)
  # Only GCC: its precompiled header serves targets whose definitions differ in macros the
  # header does not use, and it falls back to the header's text (with a warning) where it
  # cannot serve. clang refuses one built with other definitions (the fuzzing build).
  if(NOT HW_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  get_directory_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} BUILDSYSTEM_TARGETS)
  set(hosts "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count EQUAL 0)
      continue()
    endif()
    hw_compile_closure(${target} closure)
    # The toolkit's header is its window library's: a target with the base library alone would
    # get the windows' inline code, and its link would miss them.
    set(wx OFF)
    if(wx::core IN_LIST closure)
      set(wx ON)
    endif()
    set(gtest OFF)
    if(GTest::gtest IN_LIST closure OR GTest::gmock IN_LIST closure)
      set(gtest ON)
    endif()
    # Executables compile position-independent code for an executable (-fPIE), libraries for
    # a library (-fPIC); a precompiled header serves only one of the two.
    set(exe OFF)
    if(type STREQUAL "EXECUTABLE")
      set(exe ON)
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    string(MAKE_C_IDENTIFIER "${exe}_${wx}_${gtest}_${options}" key)
    if(NOT key IN_LIST hosts)
      list(APPEND hosts ${key})
      list(LENGTH hosts n)
      set(host hw_pch_${n})
      set(HW_PCH_HOST_${key} ${host})
      add_library(${host} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_host.cpp)
      set(headers ${HW_PCH_STD_HEADERS})
      if(wx)
        target_link_libraries(${host} PRIVATE wx::headers)
        list(APPEND headers ${HW_PCH_WX_HEADERS})
      endif()
      if(gtest)
        target_link_libraries(${host} PRIVATE GTest::gtest)
        list(APPEND headers ${HW_PCH_TEST_HEADERS})
      endif()
      if(exe)
        set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${host} PRIVATE -fPIE)
      endif()
      target_compile_options(${host} PRIVATE ${options})
      target_precompile_headers(${host} PRIVATE ${headers})
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${HW_PCH_HOST_${key}})
  endforeach()
endfunction()
