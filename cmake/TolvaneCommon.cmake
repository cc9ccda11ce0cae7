# Compile flags and helpers shared by every folder.

set(TOLVANE_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND TOLVANE_WARNINGS -Wno-missing-field-initializers)
endif()

add_library(tolvane_flags INTERFACE)
target_compile_options(tolvane_flags INTERFACE ${TOLVANE_WARNINGS})
target_include_directories(tolvane_flags INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)

# tolvane_optimise_for_size(TARGET...): code off the hot paths (the class library, sockets, the
# widgets, the player window, the control shell) is optimised for size in the optimised Windows
# builds, so that the OCX a page downloads stays small. The stream's way to the screen (http/,
# playback/, the decoder and scaler in imaging/) keeps its -O2 and -O3.
function(tolvane_optimise_for_size)
    if(TOLVANE_WIN32 AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        foreach(target ${ARGN})
            target_compile_options(${target} PRIVATE -Os)
        endforeach()
    endif()
endfunction()

# The project version as C macros (TolvaneVersion.h), for code and resource scripts alike.
configure_file(${CMAKE_CURRENT_LIST_DIR}/TolvaneVersion.h.in ${PROJECT_BINARY_DIR}/generated/TolvaneVersion.h @ONLY)

if(TOLVANE_WIN32)
    # Wide Win32 API, no min/max macros, Windows 7 as the oldest target.
    target_compile_definitions(tolvane_flags INTERFACE
        UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
    # The OCX and the programs need only system DLLs.
    target_link_options(tolvane_flags INTERFACE -static -static-libgcc -static-libstdc++)
    # One source for 32 and 64 bits: no pointer ever passes through a 32-bit integer. C++ refuses
    # the narrowing cast itself; the widening one and C's both are errors here.
    target_compile_options(tolvane_flags INTERFACE -Werror=int-to-pointer-cast
        $<$<COMPILE_LANGUAGE:C>:-Werror=pointer-to-int-cast>)
else()
    find_package(Threads REQUIRED)
    target_link_libraries(tolvane_flags INTERFACE Threads::Threads)
    if(TOLVANE_SANITIZE STREQUAL "address")
        set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    elseif(TOLVANE_SANITIZE STREQUAL "thread")
        set(_san -fsanitize=thread -fno-omit-frame-pointer)
    elseif(NOT TOLVANE_SANITIZE STREQUAL "")
        message(FATAL_ERROR "TOLVANE_SANITIZE must be empty, address or thread")
    endif()
    if(_san)
        target_compile_options(tolvane_flags INTERFACE ${_san})
        target_link_options(tolvane_flags INTERFACE ${_san})
    endif()
    if(TOLVANE_FUZZ)
        # Instrument everything for coverage; the fuzz targets add -fsanitize=fuzzer at link.
        target_compile_options(tolvane_flags INTERFACE -fsanitize=fuzzer-no-link)
    endif()
endif()

# GoogleTest: the system package natively; built from the system's sources for Windows.
if(NOT TOLVANE_FUZZ)
    if(TOLVANE_WIN32)
        if(NOT TARGET gtest)
            set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
            set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
            set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
            add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
            target_link_options(gtest PUBLIC -static)
        endif()
        set(TOLVANE_GTEST gtest gtest_main)
    else()
        find_package(GTest REQUIRED)
        set(TOLVANE_GTEST GTest::gtest GTest::gtest_main)
    endif()
endif()

# tolvane_add_test(NAME SOURCES file... [LIBS lib...] [PROGRAM_ONLY] [run options])
# One test program and its CTest test of the same name (none with PROGRAM_ONLY, for a program
# whose runs are all added with tolvane_add_test_run). Windows programs run under Wine through
# the emulator.
#
# tolvane_add_test_run(TEST PROGRAM target [run options])
# One more CTest test of a test program: another filter, another server beside it.
#
# Run options:
#   ARGS arg...              more arguments for the program (a --gtest_filter, say)
#   LIVE_SERVER              the sample recording server beside the program (scripts/with-server
#                            gives it TOLVANE_SERVER_HOST, TOLVANE_SERVER_PORT, TOLVANE_EVENTS_DIR)
#   SERVER_OPTIONS opt...    that server's options (--quiet, --stall-after 3, ...); LIVE_SERVER
#   LAUNCHER command...      runs the whole command line (a second, misbehaving server, say)
#   LINK option...           behind an emulated link (scripts/with-link with these options, a
#                            server among them): skipped where no link can be made; one such test
#                            at a time in a build, so that none holds a job while it waits for
#                            the link (the script gives a checkout's builds one link at a time)
#   REGISTERED_CONTROL       runs once Tolvane.ocx is registered in the test prefix
#   CHANGES_REGISTRATION     unregisters the control or registers another file of it: runs after
#                            every REGISTERED_CONTROL test, one such test at a time, and must leave
#                            the built control registered
#   ENVIRONMENT VAR=value... TIMEOUT seconds (default 600)
set(_tolvane_run_flags LIVE_SERVER REGISTERED_CONTROL CHANGES_REGISTRATION)
set(_tolvane_run_values TIMEOUT)
set(_tolvane_run_lists ARGS SERVER_OPTIONS LAUNCHER LINK ENVIRONMENT)

function(tolvane_add_test name)
    if(TOLVANE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(T "PROGRAM_ONLY;${_tolvane_run_flags}" "${_tolvane_run_values}"
        "SOURCES;LIBS;${_tolvane_run_lists}" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE tolvane_flags ${T_LIBS} ${TOLVANE_GTEST})
    if(TOLVANE_WIN32)
        set_target_properties(${name} PROPERTIES SUFFIX ".exe")
        target_link_options(${name} PRIVATE -mconsole)
    endif()
    if(NOT T_PROGRAM_ONLY)
        set(run)
        foreach(flag ${_tolvane_run_flags})
            if(T_${flag})
                list(APPEND run ${flag})
            endif()
        endforeach()
        foreach(key ${_tolvane_run_values} ${_tolvane_run_lists})
            if(DEFINED T_${key})
                list(APPEND run ${key} ${T_${key}})
            endif()
        endforeach()
        tolvane_add_test_run(${name} PROGRAM ${name} ${run})
    endif()
endfunction()

function(tolvane_add_test_run test)
    if(TOLVANE_FUZZ)
        return() # the fuzz build makes no test programs to run
    endif()
    cmake_parse_arguments(R "${_tolvane_run_flags}" "PROGRAM;${_tolvane_run_values}"
        "${_tolvane_run_lists}" ${ARGN})
    if(NOT R_PROGRAM)
        message(FATAL_ERROR "tolvane_add_test_run(${test}): PROGRAM is missing")
    endif()
    if(R_SERVER_OPTIONS)
        set(R_LIVE_SERVER ON)
    endif()
    if(R_LIVE_SERVER OR R_LAUNCHER OR R_LINK)
        # A script comes first, so the emulator is named here (CTest adds it only before a target).
        set(command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${R_PROGRAM}>)
    else()
        set(command ${R_PROGRAM})
    endif()
    list(APPEND command --gtest_brief=1 ${R_ARGS})
    if(R_LIVE_SERVER)
        list(PREPEND command ${PROJECT_SOURCE_DIR}/scripts/with-server ${R_SERVER_OPTIONS} --)
    endif()
    if(R_LINK)
        # The script's bound stops the command once the link is made; the test's time-out also
        # covers the wait for the other builds' links.
        list(PREPEND command ${PROJECT_SOURCE_DIR}/scripts/with-link --bound 600 ${R_LINK} --)
    endif()
    if(R_LAUNCHER)
        list(PREPEND command ${R_LAUNCHER})
    endif()
    add_test(NAME ${test} COMMAND ${command})
    if(NOT R_TIMEOUT)
        set(R_TIMEOUT 600)
        if(R_LINK)
            set(R_TIMEOUT 1500)
        endif()
    endif()
    set_tests_properties(${test} PROPERTIES TIMEOUT ${R_TIMEOUT})
    if(R_LINK)
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK tolvane_link
            SKIP_REGULAR_EXPRESSION "no emulated link:")
    endif()
    if(R_ENVIRONMENT)
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "${R_ENVIRONMENT}")
    endif()
    # The control is registered once per run (control_register, the fixture's setup); tests that
    # change the registration run after all that rely on it, and one at a time.
    if(R_REGISTERED_CONTROL)
        set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED tolvane_ocx_registered)
    endif()
    if(R_CHANGES_REGISTRATION)
        set_tests_properties(${test} PROPERTIES FIXTURES_CLEANUP tolvane_ocx_registered
            RESOURCE_LOCK ${TOLVANE_OCX_LOCK})
    endif()
endfunction()

# tolvane_add_tls_test(NAME SOURCES file... [LIBS lib...])
# A test program run beside the recording server behind a private TLS nginx
# (scripts/with-tls-server); under Wine through the emulator.
function(tolvane_add_tls_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    if(TOLVANE_WIN32)
        list(APPEND T_LIBS crypt32)
    endif()
    tolvane_add_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS}
        LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/with-tls-server --quiet --)
endfunction()

# tolvane_add_fuzzer(NAME SOURCES file... [LIBS lib...])
# A libFuzzer target; built only with TOLVANE_FUZZ in the native build.
function(tolvane_add_fuzzer name)
    if(NOT TOLVANE_FUZZ OR TOLVANE_WIN32)
        return()
    endif()
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE tolvane_flags ${F_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# tolvane_add_bench(NAME SOURCES file... [LIBS lib...])
function(tolvane_add_bench name)
    if(NOT TOLVANE_BENCH)
        return()
    endif()
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    if(TOLVANE_WIN32)
        target_link_libraries(${name} PRIVATE tolvane_flags ${B_LIBS})
        target_link_options(${name} PRIVATE -mconsole)
    else()
        find_package(benchmark REQUIRED)
        target_link_libraries(${name} PRIVATE tolvane_flags ${B_LIBS} benchmark::benchmark)
    endif()
endfunction()
