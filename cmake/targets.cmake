# Precompiled headers of the standard and third-party headers that most sources reach:
# compiled once by the first library and reused by every other one (the test binaries
# reuse one that adds GoogleTest); all share the same flags, which a precompiled header
# needs. Off by default: with GCC 12 and the sanitizers, loading the 170 MB header costs a
# light source more than parsing its own includes, and the heavy sources spend their time
# generating code, not parsing (scripts/build-times.sh measures both ways). Only headers
# from outside src/ belong here: a change to one of ours would rebuild everything.
option(MVD_PCH "Precompile the heavy standard and third-party headers" OFF)
set(MVD_PCH_HEADERS
  <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <thread> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>
  <boost/asio/as_tuple.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/io_context.hpp> <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp>
  <boost/asio/this_coro.hpp> <boost/asio/use_awaitable.hpp>)
set(MVD_TEST_PCH_HEADERS ${MVD_PCH_HEADERS} <gtest/gtest.h>)

# kind: "library" or "test"; the first target of a kind compiles its headers.
function(mvd_use_precompiled_headers target kind)
  if(NOT MVD_PCH)
    return()
  endif()
  get_property(host GLOBAL PROPERTY MVD_PCH_HOST_${kind})
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  else()
    if(kind STREQUAL "test")
      target_precompile_headers(${target} PRIVATE ${MVD_TEST_PCH_HEADERS})
    else()
      target_precompile_headers(${target} PRIVATE ${MVD_PCH_HEADERS})
    endif()
    set_property(GLOBAL PROPERTY MVD_PCH_HOST_${kind} ${target})
  endif()
endfunction()

# One static library per folder of src/, its sources found by globbing so that
# adding a file needs no edit here. EXCLUDE names folders or files (paths under src/)
# that belong to another library.
function(mvd_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${name})
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    if(dir MATCHES "\\.cpp$")
      list(APPEND sources ${PROJECT_SOURCE_DIR}/src/${dir})
    else()
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
      list(APPEND sources ${found})
    endif()
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/src/${dir}(/|$)")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  if(sources)
    add_library(mvd_${name} STATIC ${sources})
    target_include_directories(mvd_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(mvd_${name} PRIVATE -Wall -Wextra)
    target_link_libraries(mvd_${name} PUBLIC ${ARG_DEPS})
    mvd_use_precompiled_headers(mvd_${name} library)
  else()
    # A library whose folder holds only headers so far.
    add_library(mvd_${name} INTERFACE)
    target_include_directories(mvd_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(mvd_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The layer table (src/layers.txt): for each room, the rooms it includes directly.
# check-layers.sh reads the same file, so the include rule and the link lines agree.
set(MVD_LAYER_TABLE ${PROJECT_SOURCE_DIR}/src/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MVD_LAYER_TABLE})
file(STRINGS ${MVD_LAYER_TABLE} mvd_layer_lines REGEX "^[a-z_/]+:")
foreach(line IN LISTS mvd_layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCH "^([a-z_/]+):(.*)$" _ "${line}")
  set(room "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" below)
  separate_arguments(below UNIX_COMMAND "${below}")
  set_property(GLOBAL PROPERTY MVD_ROOM_BELOW_${room} "${below}")
  set_property(GLOBAL APPEND PROPERTY MVD_ROOMS ${room})
endforeach()

# The library of one room of the layer table (mvd_<room>, a "/" becoming "_"), linked to
# the libraries of the rooms the table lists for it. LIBS adds what the room's code calls
# beyond its includes: third-party libraries and the platform's implementation libraries.
# DIRS and EXCLUDE are as for mvd_library; a room's own folder is its default source, less
# the folders of the rooms inside it.
function(mvd_room room)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  get_property(rooms GLOBAL PROPERTY MVD_ROOMS)
  if(NOT room IN_LIST rooms)
    message(FATAL_ERROR "${room} has no line in ${MVD_LAYER_TABLE}")
  endif()
  get_property(below GLOBAL PROPERTY MVD_ROOM_BELOW_${room})
  set(deps)
  foreach(other IN LISTS below)
    string(REPLACE "/" "_" other "${other}")
    list(APPEND deps mvd_${other})
  endforeach()
  string(REPLACE "/" "_" name "${room}")
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${room})
  endif()
  # The rooms inside this one have libraries of their own.
  foreach(other IN LISTS rooms)
    string(FIND "${other}" "${room}/" at)
    if(at EQUAL 0)
      list(APPEND ARG_EXCLUDE ${other})
    endif()
  endforeach()
  mvd_library(${name} DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE} DEPS ${deps} ${ARG_LIBS})
endfunction()

# One test binary per folder of tests/ (its subfolders included); files under a browser/,
# e2e/ or real_desktop/ subfolder at any depth go to binaries of their own, labelled so
# that ctest -L can pick them (real_desktop/ gets the label "desktop"). CTest runs each
# suite of a binary as one test (cmake/gtest_suites.cmake), except the real desktop's
# binary, which runs whole on one test desktop of its own (scripts/test-desktop.sh).
function(mvd_test name)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(kind unit browser e2e real_desktop)
    set(found ${all})
    if(kind STREQUAL "unit")
      list(FILTER found EXCLUDE REGEX "^${root}/(.*/)?(browser|e2e|real_desktop)/")
      set(target ${name}_tests)
      set(label ${ARG_LABEL})
    else()
      list(FILTER found INCLUDE REGEX "^${root}/(.*/)?${kind}/")
      set(target ${name}_${kind}_tests)
      set(label ${kind})
      if(kind STREQUAL "real_desktop")
        set(label desktop)
      endif()
    endif()
    if(NOT found OR (label STREQUAL "desktop" AND NOT GTK3_FOUND))
      continue()
    endif()
    add_executable(${target} ${found})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest_main)
    # Linked at a fixed address: a sanitized test binary is hundreds of megabytes, and as a
    # position-independent one each of its ~300 suite processes first touched every page
    # of relocated data (about 2.9 CPU s to start runner_tests, 1.2 s without).
    target_link_options(${target} PRIVATE -no-pie)
    target_compile_definitions(${target} PRIVATE
      MVD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MVD_BINARY_DIR="${PROJECT_BINARY_DIR}"
      MVD_FAKE_DESKTOP_WORKER="$<TARGET_FILE:mvd-fake-desktop-worker>"
      MVD_FAKE_CHROMIUM="$<TARGET_FILE:mvd-fake-chromium>")
    add_dependencies(${target} mvd-fake-desktop-worker mvd-fake-chromium)
    mvd_use_precompiled_headers(${target} test)
    if(label STREQUAL "e2e" OR label STREQUAL "desktop")
      # Only whole-program tests wait for the program to link; the others build at once.
      target_compile_definitions(${target} PRIVATE MVD_AGENT_BINARY="$<TARGET_FILE:marovindale-agent>")
      add_dependencies(${target} marovindale-agent)
    endif()
    if(label STREQUAL "desktop")
      target_compile_definitions(${target} PRIVATE MVD_FIXTURE_NOTES="$<TARGET_FILE:fixture-notes>")
      add_dependencies(${target} fixture-notes)
      # Starting a desktop costs seconds, so the binary's suites share one.
      add_test(NAME ${target} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/test-desktop.sh $<TARGET_FILE:${target}>
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      # The worker ends the running instances of an app before it opens it, and test desktops
      # share one account and session: tests that open apps take turns.
      set_tests_properties(${target} PROPERTIES LABELS desktop RESOURCE_LOCK desktop-apps)
      continue()
    endif()
    mvd_add_suite_tests(${target} ${label})
  endforeach()
endfunction()
