# GoogleTest for a cross build, compiled here from Debian's sources (package
# googletest): the installed libraries are for the build machine. Later
# find_package(GTest) calls are answered by the targets defined here.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake "")
include(GoogleTest)

# The build lists each test program's cases by running it under the
# emulator, which needs the wine prefix: made first, since making it takes
# longer than the listing may.
add_custom_target(wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} VERBATIM)
add_dependencies(gtest wine_prefix)
