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
