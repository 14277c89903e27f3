# vorlan_add_gtest(NAME SOURCES... LIBRARIES... [ENVIRONMENT...])
#
# A GoogleTest program whose cases ctest runs one by one (each under wine in
# the cross build), linked with gtest_main.
include(GoogleTest)

function(vorlan_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "" "SOURCES;LIBRARIES;ENVIRONMENT")
  add_executable(${name} ${test_SOURCES})
  target_link_libraries(${name} PRIVATE ${test_LIBRARIES} GTest::gtest_main)
  if(test_ENVIRONMENT)
    gtest_discover_tests(${name} PROPERTIES ENVIRONMENT "${test_ENVIRONMENT}")
  else()
    gtest_discover_tests(${name})
  endif()
endfunction()

# vorlan_add_python_test(NAME SCRIPT [DEBIAN_PYTHON] [RUN_SERIAL] [TIMEOUT SECONDS]
#                        [PREFIX COMMAND...] [ARGUMENTS...] [ENVIRONMENT NAME=VALUE...])
#
# A Python test of the built programs. It finds the test harness (tests/) on
# PYTHONPATH and the programs in VORLAN_BIN. DEBIAN_PYTHON runs it with
# Debian's own interpreter (/usr/bin/python3), into which Debian installs
# its Python modules (pyatspi, pyserial), whatever python3 comes first on
# PATH; PREFIX runs the interpreter under a command, such as
# dbus-run-session. RUN_SERIAL for a test that ends the wine session or
# changes the test prefix.
function(vorlan_add_python_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 test "DEBIAN_PYTHON;RUN_SERIAL" "TIMEOUT" "PREFIX;ARGUMENTS;ENVIRONMENT")
  set(python ${Python3_EXECUTABLE})
  if(test_DEBIAN_PYTHON)
    find_program(VORLAN_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
    set(python ${VORLAN_DEBIAN_PYTHON})
  endif()
  if(NOT test_TIMEOUT)
    set(test_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${test_PREFIX} ${python} ${script} ${test_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests;VORLAN_BIN=${PROJECT_BINARY_DIR}/bin;${test_ENVIRONMENT}"
    TIMEOUT ${test_TIMEOUT}
    RUN_SERIAL ${test_RUN_SERIAL})
endfunction()

# Outside a login session Qt says "QStandardPaths: XDG_RUNTIME_DIR not set"
# at each start. The tests get a private runtime folder (mode 0700, as Qt
# wants) when none is set: ctest makes it as it reads the tests, and every
# test inherits it.
set(runtime ${PROJECT_BINARY_DIR}/test-runtime)
file(WRITE ${PROJECT_BINARY_DIR}/TestRuntime.cmake
  "if(NOT DEFINED ENV{XDG_RUNTIME_DIR})\n"
  "  file(MAKE_DIRECTORY \"${runtime}\")\n"
  "  file(CHMOD \"${runtime}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)\n"
  "  set(ENV{XDG_RUNTIME_DIR} \"${runtime}\")\n"
  "endif()\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/TestRuntime.cmake)
