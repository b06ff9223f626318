# The builder's third-party libraries as the same targets in every build:
# qrv_divsufsort, qrv_libdeflate, qrv_zopfli, qrv_lzma_full (liblzma with
# its encoder, for the builder and the package writer) and qrv_cli11.
# Natively they are Debian's packages. Debian builds the first four for
# Linux only, so Windows builds compile them, statically, from the Debian
# sources that scripts/fetch-sources unpacks into build/deps, with the
# choices that make their output the bytes of the Linux builds: a package
# must not depend on the system that made it (tests/builder checks it).
if(TARGET qrv_lzma_full)
    return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/QrvLzma.cmake)

if(NOT WIN32)
    find_package(CLI11 CONFIG REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(DIVSUFSORT REQUIRED IMPORTED_TARGET libdivsufsort)
    pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
    find_library(ZOPFLI_LIBRARY zopfli REQUIRED)
    find_path(ZOPFLI_INCLUDE_DIR zopfli/zopfli.h REQUIRED)
    add_library(qrv_divsufsort INTERFACE)
    target_link_libraries(qrv_divsufsort INTERFACE PkgConfig::DIVSUFSORT)
    add_library(qrv_libdeflate INTERFACE)
    target_link_libraries(qrv_libdeflate INTERFACE PkgConfig::LIBDEFLATE)
    add_library(qrv_zopfli INTERFACE)
    target_include_directories(qrv_zopfli INTERFACE ${ZOPFLI_INCLUDE_DIR})
    target_link_libraries(qrv_zopfli INTERFACE ${ZOPFLI_LIBRARY})
    # The system's liblzma has both halves.
    add_library(qrv_lzma_full INTERFACE)
    target_link_libraries(qrv_lzma_full INTERFACE qrv_lzma)
    add_library(qrv_cli11 INTERFACE)
    target_link_libraries(qrv_cli11 INTERFACE CLI11::CLI11)
    return()
endif()

# liblzma's encoder, on top of the stubs' decoder-only qrv_lzma (which stays
# as small as it is): the encoder's half alone, compiled with the decoder's
# configuration and the encoder's switches, so that no object is in both and
# the shared structures (the check's state) have one layout.
set(xz "${QRV_XZ_SOURCE}/src/liblzma")
file(READ "${CMAKE_BINARY_DIR}/qrv_lzma/config.h" qrv_lzma_config)
file(WRITE "${CMAKE_BINARY_DIR}/qrv_lzma_full/config.h" "${qrv_lzma_config}" [=[
#define HAVE_ENCODERS 1
#define HAVE_ENCODER_LZMA1 1
#define HAVE_ENCODER_LZMA2 1
#define HAVE_MF_HC3 1
#define HAVE_MF_HC4 1
#define HAVE_MF_BT2 1
#define HAVE_MF_BT3 1
#define HAVE_MF_BT4 1
]=])
add_library(qrv_lzma_full STATIC
    ${xz}/common/block_encoder.c
    ${xz}/common/block_header_encoder.c
    ${xz}/common/filter_encoder.c
    ${xz}/common/filter_flags_encoder.c
    ${xz}/common/index.c
    ${xz}/common/index_encoder.c
    ${xz}/common/stream_encoder.c
    ${xz}/common/stream_flags_encoder.c
    ${xz}/common/vli_encoder.c
    ${xz}/lz/lz_encoder.c
    ${xz}/lz/lz_encoder_mf.c
    ${xz}/lzma/fastpos_table.c
    ${xz}/lzma/lzma_encoder.c
    ${xz}/lzma/lzma_encoder_optimum_fast.c
    ${xz}/lzma/lzma_encoder_optimum_normal.c
    ${xz}/lzma/lzma_encoder_presets.c
    ${xz}/lzma/lzma2_encoder.c
    ${xz}/rangecoder/price_table.c)
set_target_properties(qrv_lzma_full PROPERTIES C_STANDARD 99)
target_compile_definitions(qrv_lzma_full PRIVATE HAVE_CONFIG_H)
target_compile_options(qrv_lzma_full PRIVATE -O2 -w)
target_include_directories(qrv_lzma_full
    PRIVATE "${CMAKE_BINARY_DIR}/qrv_lzma_full" ${xz}/common ${xz}/check ${xz}/lz ${xz}/rangecoder ${xz}/lzma
            ${xz}/delta ${xz}/simple
            "${QRV_XZ_SOURCE}/src/common")
target_link_libraries(qrv_lzma_full PUBLIC qrv_lzma)

# CLI11 is headers alone; MinGW must not see the rest of /usr/include (glibc's
# headers), so the build gets a folder of its own holding a link to CLI/.
set(QRV_CLI11_INCLUDE /usr/include/CLI CACHE PATH "CLI11's headers (Debian's libcli11-dev)")
if(NOT EXISTS "${QRV_CLI11_INCLUDE}/CLI.hpp")
    message(FATAL_ERROR "No CLI11 in ${QRV_CLI11_INCLUDE}: install libcli11-dev (make deps does).")
endif()
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/qrv_cli11")
file(CREATE_LINK "${QRV_CLI11_INCLUDE}" "${CMAKE_BINARY_DIR}/qrv_cli11/CLI" SYMBOLIC)
add_library(qrv_cli11 INTERFACE)
target_include_directories(qrv_cli11 SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/qrv_cli11")

# The rest is for qrvbuild.exe, which is 64-bit only; built only for what
# links it.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    return()
endif()

# libdivsufsort as Debian's CMake build makes it: divsufsort.h and config.h
# generated from upstream's templates, with the 32-bit index of Debian's
# libdivsufsort.so (its 64-bit one is libdivsufsort64); -O3 as Release.
qrv_debian_source(QRV_DIVSUFSORT_SOURCE divsufsort include/divsufsort.h.cmake libdivsufsort)
function(qrv_divsufsort_headers src out)
    set(INCFILE "#include <inttypes.h>")
    set(DIVSUFSORT_IMPORT "")
    set(DIVSUFSORT_EXPORT "")
    set(W64BIT "")
    set(SAUCHAR_TYPE uint8_t)
    set(SAINT32_TYPE int32_t)
    set(SAINDEX_TYPE int32_t)
    set(SAINT_PRId PRId32)
    set(SAINDEX_PRId PRId32)
    configure_file("${src}/include/divsufsort.h.cmake" "${out}/include/divsufsort.h" @ONLY)
    file(STRINGS "${src}/VERSION" PROJECT_VERSION_FULL LIMIT_COUNT 1)
    foreach(header INTTYPES_H STDDEF_H STDINT_H STDLIB_H STRING_H STRINGS_H MEMORY_H SYS_TYPES_H)
        set(HAVE_${header} 1)
    endforeach()
    set(INLINE inline)
    configure_file("${src}/include/config.h.cmake" "${out}/config.h")
endfunction()
qrv_divsufsort_headers("${QRV_DIVSUFSORT_SOURCE}" "${CMAKE_BINARY_DIR}/qrv_divsufsort")
set(src "${QRV_DIVSUFSORT_SOURCE}/lib")
add_library(qrv_divsufsort STATIC EXCLUDE_FROM_ALL ${src}/divsufsort.c ${src}/sssort.c ${src}/trsort.c ${src}/utils.c)
target_compile_definitions(qrv_divsufsort PRIVATE HAVE_CONFIG_H=1 __STDC_LIMIT_MACROS __STDC_CONSTANT_MACROS
                           __STDC_FORMAT_MACROS)
target_compile_options(qrv_divsufsort PRIVATE -O3 -fomit-frame-pointer -w)
target_include_directories(qrv_divsufsort
    PRIVATE "${CMAKE_BINARY_DIR}/qrv_divsufsort" "${QRV_DIVSUFSORT_SOURCE}/include"
    PUBLIC "${CMAKE_BINARY_DIR}/qrv_divsufsort/include")

# libdeflate's compressor, with its Makefile's flags.
qrv_debian_source(QRV_LIBDEFLATE_SOURCE libdeflate libdeflate.h libdeflate)
set(src "${QRV_LIBDEFLATE_SOURCE}/lib")
add_library(qrv_libdeflate STATIC EXCLUDE_FROM_ALL ${src}/deflate_compress.c ${src}/utils.c)
set_target_properties(qrv_libdeflate PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(qrv_libdeflate PRIVATE -O2 -fomit-frame-pointer -w)
target_include_directories(qrv_libdeflate PUBLIC "${QRV_LIBDEFLATE_SOURCE}")

# glibc's log() for zopfli (libs/glibc_log.c): Arm's routine from musl's
# source, in the three builds glibc has on x86_64, with glibc's flags for
# its mathematics library (-frounding-math) and for each build.
qrv_debian_source(QRV_MUSL_SOURCE musl src/math/log.c musl)
add_library(qrv_glibc_log STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/libs/glibc_log.c)
foreach(build fma fma4 sse2)
    add_library(qrv_glibc_log_${build} OBJECT EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/libs/glibc_log_variant.c)
    set_target_properties(qrv_glibc_log_${build} PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)
    target_compile_definitions(qrv_glibc_log_${build} PRIVATE
        QRV_LOG_NAME=qrv_glibc_log_${build} QRV_LOG_DATA=qrv_glibc_log_data_${build})
    target_compile_options(qrv_glibc_log_${build} PRIVATE -O2 -frounding-math -w)
    target_include_directories(qrv_glibc_log_${build} PRIVATE
        ${PROJECT_SOURCE_DIR}/libs/musl "${QRV_MUSL_SOURCE}/src/math")
    target_sources(qrv_glibc_log PRIVATE $<TARGET_OBJECTS:qrv_glibc_log_${build}>)
endforeach()
target_compile_options(qrv_glibc_log_fma PRIVATE -mfma -mavx2)
target_compile_options(qrv_glibc_log_fma4 PRIVATE -mfma4)
target_include_directories(qrv_glibc_log PUBLIC ${PROJECT_SOURCE_DIR}/libs)

# zopfli as its Makefile builds it (-ansi -O2), calling glibc's log.
qrv_debian_source(QRV_ZOPFLI_SOURCE zopfli src/zopfli/zopfli.h zopfli)
set(src "${QRV_ZOPFLI_SOURCE}/src/zopfli")
add_library(qrv_zopfli STATIC EXCLUDE_FROM_ALL
    ${src}/blocksplitter.c ${src}/cache.c ${src}/deflate.c ${src}/gzip_container.c ${src}/hash.c
    ${src}/katajainen.c ${src}/lz77.c ${src}/squeeze.c ${src}/tree.c ${src}/util.c ${src}/zlib_container.c
    ${src}/zopfli_lib.c)
set_target_properties(qrv_zopfli PROPERTIES C_STANDARD 90 C_EXTENSIONS OFF)
target_compile_options(qrv_zopfli PRIVATE -O2 -w "SHELL:-include ${PROJECT_SOURCE_DIR}/libs/zopfli_log.h")
target_include_directories(qrv_zopfli PUBLIC "${QRV_ZOPFLI_SOURCE}/src")
target_link_libraries(qrv_zopfli PRIVATE qrv_glibc_log)
unset(src)
unset(xz)
unset(qrv_lzma_config)
