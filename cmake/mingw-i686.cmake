# Cross-builds 32-bit x86 Windows programs with Debian's mingw-w64. The posix
# thread model is used throughout: GoogleTest needs std::mutex, which the
# win32 model lacks, and one thread model keeps the runtime libraries alike.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each program and library carries its own runtime, so that it needs nothing
# beyond the system DLLs. The headers name the oldest Windows supported,
# XP SP3 (5.1), as the one the binaries need; they carry no time stamp, so
# that the same source gives the same bytes; NO_SEH, since mingw's i686 code
# has no SEH handlers (it unwinds with DWARF tables, or not at all), and the
# linker's defaults DYNAMICBASE and NXCOMPAT stay. The programs are also
# TERMINAL_SERVER_AWARE: they read no per-user .ini from the Windows folder.
# Stack protection: mingw's libssp, linked statically; its canary comes
# from CryptGenRandom (advapi32, one of Windows' own).
set(CMAKE_C_FLAGS_INIT "-fstack-protector-strong")
set(CMAKE_CXX_FLAGS_INIT "-fstack-protector-strong")
# VORLAN_WINDOWS_HEADERS=0x0501 compiles against the headers of that Windows
# (XP) rather than mingw's newest, so that anything newer used by mistake
# fails the build (scripts/check-xp-headers); it changes no byte of the
# binaries.
if(VORLAN_WINDOWS_HEADERS)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -D_WIN32_WINNT=${VORLAN_WINDOWS_HEADERS} -DWINVER=${VORLAN_WINDOWS_HEADERS}")
endif()
set(vorlan_link_flags "-fstack-protector-strong -static -static-libgcc -static-libstdc++ -Wl,--major-os-version,5,--minor-os-version,1,--major-subsystem-version,5,--minor-subsystem-version,1,--no-insert-timestamp,--no-seh,--dynamicbase,--nxcompat")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${vorlan_link_flags} -Wl,--tsaware")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${vorlan_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${vorlan_link_flags}")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_MINSIZEREL_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_MINSIZEREL_INIT "-s")

