# libjpeg-turbo, as two targets: tolvane_libjpeg, libjpeg's own interface, of which the product
# calls only the decompressor, so that only the decoding half of the library is linked into it;
# and tolvane_turbojpeg, the TurboJPEG interface with its compressor, for tests that make
# pictures. Natively Debian's packages; for Windows, Debian's source package cross-built by
# scripts/build-libjpeg-turbo into the build folder when it is first configured (again when the
# script's way of building changes), and linked statically.
add_library(tolvane_libjpeg INTERFACE)
add_library(tolvane_turbojpeg INTERFACE)
if(TOLVANE_WIN32)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(_jpeg_triple x86_64-w64-mingw32)
    else()
        set(_jpeg_triple i686-w64-mingw32)
    endif()
    set(_jpeg_dir ${CMAKE_BINARY_DIR}/libjpeg-turbo)
    execute_process(
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-libjpeg-turbo ${_jpeg_triple} ${_jpeg_dir}
        RESULT_VARIABLE _jpeg_result)
    if(NOT _jpeg_result EQUAL 0)
        message(FATAL_ERROR "libjpeg-turbo could not be built (see ${_jpeg_dir})")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/scripts/build-libjpeg-turbo)
    target_include_directories(tolvane_libjpeg SYSTEM INTERFACE ${_jpeg_dir}/install/include)
    target_link_libraries(tolvane_libjpeg INTERFACE ${_jpeg_dir}/install/lib/libjpeg.a)
    target_include_directories(tolvane_turbojpeg SYSTEM INTERFACE ${_jpeg_dir}/install/include)
    target_link_libraries(tolvane_turbojpeg INTERFACE ${_jpeg_dir}/install/lib/libturbojpeg.a)
else()
    find_path(JPEGLIB_INCLUDE_DIR jpeglib.h REQUIRED)
    find_library(JPEGLIB_LIBRARY jpeg REQUIRED)
    target_include_directories(tolvane_libjpeg SYSTEM INTERFACE ${JPEGLIB_INCLUDE_DIR})
    target_link_libraries(tolvane_libjpeg INTERFACE ${JPEGLIB_LIBRARY})
    find_path(TURBOJPEG_INCLUDE_DIR turbojpeg.h REQUIRED)
    find_library(TURBOJPEG_LIBRARY turbojpeg REQUIRED)
    target_include_directories(tolvane_turbojpeg SYSTEM INTERFACE ${TURBOJPEG_INCLUDE_DIR})
    target_link_libraries(tolvane_turbojpeg INTERFACE ${TURBOJPEG_LIBRARY})
endif()
