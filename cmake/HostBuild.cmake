# vorlan_add_host_build(NAME SOURCE_DIR COMPILER [BYPRODUCTS FILE...] [OPTIONS -DNAME=VALUE...])
#
# A CMake project of the source tree (SOURCE_DIR) built as a build of its
# own in the build folder's NAME/, with COMPILER as its C++ compiler: for
# what must be built by the build machine's own compiler, apart from this
# build's compiler, toolchain and flags (the cross compiler, the
# sanitizers). Target NAME builds it, as part of the whole build; the
# sub-build itself knows when its files are out of date.
include(ExternalProject)

function(vorlan_add_host_build name source_dir compiler)
  cmake_parse_arguments(PARSE_ARGV 3 host "" "" "BYPRODUCTS;OPTIONS")
  ExternalProject_Add(${name}
    SOURCE_DIR ${source_dir}
    PREFIX ${CMAKE_CURRENT_BINARY_DIR}/${name}-steps
    BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/${name}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${compiler} -DVORLAN_WARNINGS_AS_ERRORS=${VORLAN_WARNINGS_AS_ERRORS}
               ${host_OPTIONS}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${host_BYPRODUCTS}
    INSTALL_COMMAND ""
    LOG_CONFIGURE ON
    LOG_OUTPUT_ON_FAILURE ON)
endfunction()
