# Cross build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686),
# run under Wine. The posix thread flavour is the one GoogleTest builds with.
set(WRENFIELD_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
