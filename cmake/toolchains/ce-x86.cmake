# Windows CE 4.20 executables for the x86 CE platform, written by the MinGW-w64
# i686 tools (Debian's g++-mingw-w64-i686): subsystem 9 (Windows CE GUI),
# subsystem version 4.20, no MinGW start-up or C run-time. A program links
# the project's own CE start-up (platform/ce/), libgcc for the compiler's
# helpers, and an import library of coredll.dll made at build time from
# tests/imports/coredll.txt; nothing else. Programs run under Wine through
# the project's coredll.dll (scripts/suites/ce.sh).
set(WRENFIELD_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(WRENFIELD_CE ON)
# Only what is named below is linked: no -static (no default libraries).
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
# Each link passes through a wrapper that names any call the list lacks.
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/ce-link.sh)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/ce-link.sh)
# CMake's Windows platform otherwise adds the desktop's DLLs (kernel32,
# user32, advapi32, ...) to every link; forced, so no cache of an earlier
# configuration brings them back.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries of every C link: none but coredll's" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries of every C++ link: none but coredll's" FORCE)
