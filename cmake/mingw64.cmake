# Cross build for 64-bit Windows with MinGW-w64 (POSIX threads).
set(TOLVANE_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
