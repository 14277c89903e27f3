# The version, from one place: CHANGELOG.md's latest released version
# ("## [1.00] - 2026-12-22"), which the Debian changelog is made from too, so
# that a tree from anywhere knows it and no release can be named twice. A
# build of any commit but the release's own (tagged v1.00) carries its commit
# as well, "1.00+git.8161ac1", so that two builds can be told apart. The
# commit comes from git in a checkout and from commit.txt, which git archive
# fills in (.gitattributes), in an archive of one; a tree from anywhere else
# knows none and carries the plain version.
#
# Sets VORLAN_RELEASED_VERSION ("1.00") and VORLAN_BUILD_VERSION (what the
# build says it is). `cmake -DSOURCE=DIR -P cmake/Version.cmake` prints the
# latter for the tree in DIR.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(vorlan_version source)
  file(STRINGS "${source}/CHANGELOG.md" releases REGEX "^## \\[[0-9.]+\\] - [0-9-]+$")
  list(POP_FRONT releases released)
  if(NOT released MATCHES "^## \\[([0-9]+\\.[0-9]+)\\]")
    message(FATAL_ERROR "${source}/CHANGELOG.md names no released version of the form \"## [1.00] - 2026-12-22\"")
  endif()
  set(released ${CMAKE_MATCH_1})

  set(commit "")
  set(tags "")
  if(EXISTS "${source}/.git")
    execute_process(COMMAND git -C "${source}" rev-parse HEAD OUTPUT_VARIABLE commit
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND git -C "${source}" tag --points-at HEAD OUTPUT_VARIABLE tags
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" tags "${tags}")
    # A commit or a checkout reconfigures, for the version to follow.
    execute_process(COMMAND git -C "${source}" rev-parse --path-format=absolute --git-path HEAD --git-path logs/HEAD
      OUTPUT_VARIABLE git_files OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" git_files "${git_files}")
  elseif(EXISTS "${source}/cmake/commit.txt")
    # "$Format:...$" until git archive replaces it with "HASH REFS".
    file(READ "${source}/cmake/commit.txt" archived)
    if(archived MATCHES "^([0-9a-f]+) ([^\n]*)")
      set(commit ${CMAKE_MATCH_1})
      string(REGEX MATCHALL "tag: [^,]+" tags "${CMAKE_MATCH_2}")
      list(TRANSFORM tags REPLACE "^tag: " "")
    endif()
  endif()

  set(build ${released})
  if(commit MATCHES "^[0-9a-f]+$" AND NOT "v${released}" IN_LIST tags)
    # Seven digits, as git abbreviates, whatever the repository's size.
    string(SUBSTRING ${commit} 0 7 short)
    set(build "${released}+git.${short}")
  endif()

  if(NOT CMAKE_SCRIPT_MODE_FILE)
    foreach(file IN ITEMS "${source}/CHANGELOG.md" "${source}/cmake/commit.txt" ${git_files})
      if(EXISTS "${file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
      endif()
    endforeach()
  endif()
  set(VORLAN_RELEASED_VERSION ${released} PARENT_SCOPE)
  set(VORLAN_BUILD_VERSION ${build} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vorlan_version("${SOURCE}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${VORLAN_BUILD_VERSION}")
endif()
