# Cross build for 32-bit Windows with MinGW-w64 (POSIX threads).
set(TOLVANE_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
