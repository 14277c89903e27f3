# Run by CPack before it builds the Debian package (CPACK_PRE_BUILD_SCRIPTS):
# the package's Depends from dpkg-shlibdeps over the programs and the Port
# libraries in the staging folder. CPack's own dpkg-shlibdeps run is off
# because it comes with an ldconfig call in postinst and postrm for any
# library under /usr/lib, and these are the programs' private plug-ins,
# which nothing links to: the package needs no ldconfig at all.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elf_files "")
foreach(path IN LISTS staged)
  if(NOT IS_SYMLINK "${path}")
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${path}")
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "no programs or libraries in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

# dpkg-shlibdeps wants a debian/control beside the folder it runs in.
set(work "${CPACK_TEMPORARY_DIRECTORY}/../shlibdeps")
file(WRITE "${work}/debian/control" "Source: vorlan\n\nPackage: vorlan\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${work}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed (${result}): ${errors}")
endif()
string(REGEX MATCH "shlibs:Depends=([^\n]*)" found "${output}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "dpkg-shlibdeps gave no dependencies: ${output}${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
