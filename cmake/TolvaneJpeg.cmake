# libjpeg-turbo's TurboJPEG library as the target tolvane_turbojpeg: Debian's package natively;
# for Windows, Debian's source package cross-built by scripts/build-libjpeg-turbo into the build
# folder when it is first configured, and linked statically.
add_library(tolvane_turbojpeg INTERFACE)
if(TOLVANE_WIN32)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(_jpeg_triple x86_64-w64-mingw32)
    else()
        set(_jpeg_triple i686-w64-mingw32)
    endif()
    set(_jpeg_dir ${CMAKE_BINARY_DIR}/libjpeg-turbo)
    if(NOT EXISTS ${_jpeg_dir}/install/lib/libturbojpeg.a)
        message(STATUS "Building libjpeg-turbo for ${_jpeg_triple}")
        execute_process(
            COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-libjpeg-turbo ${_jpeg_triple} ${_jpeg_dir}
            RESULT_VARIABLE _jpeg_result)
        if(NOT _jpeg_result EQUAL 0)
            message(FATAL_ERROR "libjpeg-turbo could not be built (see ${_jpeg_dir})")
        endif()
    endif()
    target_include_directories(tolvane_turbojpeg SYSTEM INTERFACE ${_jpeg_dir}/install/include)
    target_link_libraries(tolvane_turbojpeg INTERFACE ${_jpeg_dir}/install/lib/libturbojpeg.a)
else()
    find_path(TURBOJPEG_INCLUDE_DIR turbojpeg.h REQUIRED)
    find_library(TURBOJPEG_LIBRARY turbojpeg REQUIRED)
    target_include_directories(tolvane_turbojpeg SYSTEM INTERFACE ${TURBOJPEG_INCLUDE_DIR})
    target_link_libraries(tolvane_turbojpeg INTERFACE ${TURBOJPEG_LIBRARY})
endif()
