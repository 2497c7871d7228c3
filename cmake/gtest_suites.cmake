# One CTest test per GoogleTest suite: each suite runs in one process, so the cost of
# starting a test binary (sanitizer start-up, a browser per suite) is paid once per suite
# rather than once per test. The suites are listed from the binary after each build.
#
# Included by the build (defines mvd_add_suite_tests), and run as a script by the build
# step that lists the suites (MVD_LIST_SUITES set).

if(MVD_LIST_SUITES)
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${listed}):\n${listing}${listing_errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # A suite line starts in the first column and ends with a dot (a comment may follow).
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${TEST_TARGET}.${suite}")
      string(APPEND script
        "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${name}]=] PROPERTIES LABELS [=[${TEST_LABEL}]=] "
        "WORKING_DIRECTORY [=[${TEST_WORKING_DIR}]=])\n")
    endif()
  endforeach()
  file(WRITE "${TEST_LIST_FILE}" "${script}")
  return()
endif()

set(MVD_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(mvd_add_suite_tests target label)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${list_file}
    COMMAND ${CMAKE_COMMAND} -D MVD_LIST_SUITES=ON
      -D TEST_TARGET=${target}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
      -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
      -D TEST_LABEL=${label}
      -D TEST_LIST_FILE=${list_file}
      -P ${MVD_GTEST_SUITES_SCRIPT}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS [=[${list_file}]=])\n"
    "  include([=[${list_file}]=])\n"
    "else()\n"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
