# liblzma for the applier's LZMA payloads. Windows builds compile its .xz
# decoder alone, statically, from the Debian source that
# scripts/fetch-sources unpacks into build/deps/xz (Debian has no MinGW
# build of it): one check (CRC32) and one filter (LZMA2), no threads, so
# that the stub grows by tens of kilobytes. Native builds (the builder, the
# native tests, the fuzzers) link the system's liblzma. Either way the
# target is qrv_lzma.
if(TARGET qrv_lzma)
    return()
endif()

# The cache variable var names where scripts/fetch-sources unpacked a Debian
# source (build/deps/folder unless set); the configuration stops when file
# is not there. Also for the builder's libraries (cmake/QrvBuilderLibs.cmake).
function(qrv_debian_source var folder file package)
    set(${var} "${CMAKE_SOURCE_DIR}/build/deps/${folder}" CACHE PATH "${package} source tree (scripts/fetch-sources)")
    if(NOT EXISTS "${${var}}/${file}")
        message(FATAL_ERROR "No ${package} source in ${${var}}: run scripts/fetch-sources (make deps does).")
    endif()
endfunction()

if(WIN32)
    qrv_debian_source(QRV_XZ_SOURCE xz src/liblzma/api/lzma.h xz-utils)
    set(xz "${QRV_XZ_SOURCE}/src/liblzma")
    # What the autotools configure would find on MinGW, for the decoder only.
    file(WRITE "${CMAKE_BINARY_DIR}/qrv_lzma/config.h" [=[
#define HAVE_CHECK_CRC32 1
#define HAVE_DECODERS 1
#define HAVE_DECODER_LZMA1 1
#define HAVE_DECODER_LZMA2 1
#define HAVE_STDBOOL_H 1
#define HAVE__BOOL 1
#define HAVE_STDINT_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_VISIBILITY 0
#define SIZEOF_SIZE_T __SIZEOF_SIZE_T__
#define TUKLIB_FAST_UNALIGNED_ACCESS 1
]=])
    add_library(qrv_lzma STATIC
        ${xz}/common/common.c
        ${xz}/common/block_util.c
        ${xz}/common/block_decoder.c
        ${xz}/common/block_header_decoder.c
        ${xz}/common/filter_common.c
        ${xz}/common/filter_decoder.c
        ${xz}/common/filter_flags_decoder.c
        ${xz}/common/index_hash.c
        ${xz}/common/stream_decoder.c
        ${xz}/common/stream_flags_common.c
        ${xz}/common/stream_flags_decoder.c
        ${xz}/common/vli_decoder.c
        ${xz}/common/vli_size.c
        ${xz}/check/check.c
        ${xz}/check/crc32_fast.c
        ${xz}/check/crc32_table.c
        ${xz}/lz/lz_decoder.c
        ${xz}/lzma/lzma_decoder.c
        ${xz}/lzma/lzma2_decoder.c)
    set_target_properties(qrv_lzma PROPERTIES C_STANDARD 99)
    target_compile_definitions(qrv_lzma PRIVATE HAVE_CONFIG_H PUBLIC LZMA_API_STATIC)
    target_compile_options(qrv_lzma PRIVATE -Os -w)
    target_include_directories(qrv_lzma
        PRIVATE "${CMAKE_BINARY_DIR}/qrv_lzma" ${xz}/common ${xz}/check ${xz}/lz ${xz}/rangecoder ${xz}/lzma
                ${xz}/delta ${xz}/simple "${QRV_XZ_SOURCE}/src/common"
        PUBLIC ${xz}/api)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QRV_SYSTEM_LZMA REQUIRED IMPORTED_TARGET liblzma)
    add_library(qrv_lzma INTERFACE)
    target_link_libraries(qrv_lzma INTERFACE PkgConfig::QRV_SYSTEM_LZMA)
endif()
