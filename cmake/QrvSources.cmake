# The platform-neutral source lists, named once for the main build (src/ and
# builder/) and the fuzz build (fuzz/), which compiles them with its own
# flags. Paths are absolute, so that either project can include this file.
# The Windows-only sources stay in their folders' CMakeLists.txt.
set(qrv_sources_root ${CMAKE_CURRENT_LIST_DIR}/..)

# The crash-test seam as the programs that ship have it (it does nothing);
# the test builds link src/support/fault_seam.cpp instead.
set(QRV_FAULT_SEAM_OFF_SOURCE ${qrv_sources_root}/src/support/fault_seam_off.cpp)
# The applier's core, folder by folder; a _posix and a _win32 list hold what
# each side has of its own.
set(QRV_SUPPORT_SOURCES code_page_950.cpp crc32.cpp file_ops.cpp folder_chain.cpp text.cpp)
set(QRV_SUPPORT_POSIX_SOURCES file_ops_posix.cpp utf8_files_posix.cpp)
set(QRV_SUPPORT_WIN32_SOURCES file_ops_win32.cpp wide_calls_win32.cpp)
# UTF-8 names through the wide Win32 calls: for qrvbuild on Windows only,
# since the applier keeps its texts in Big5 (support/wide_calls_win32.h).
set(QRV_SUPPORT_UTF8_WIN32_SOURCES ${qrv_sources_root}/src/support/utf8_files_win32.cpp)
set(QRV_BASE_SOURCES session.cpp)
set(QRV_BASE_WIN32_SOURCES message_pump_win32.cpp)
# PE images: their reading and the reference transform.
set(QRV_PE_SOURCES x86_length.cpp pe_image.cpp reference_scan.cpp handler_tables.cpp reference_transform.cpp)
set(QRV_PACKAGE_SOURCES loader.cpp payload_reader.cpp package_extent.cpp entry_reader.cpp entry_names.cpp
    folder_records.cpp registry_block.cpp package_extension.cpp)
# The decoder and its reference-transform wrapping alone: the rest of the
# engine is Windows-only.
set(QRV_ENGINE_SOURCES delta_decoder.cpp transformed_variant.cpp)
# The fuzz build leaves these two out: nothing it calls needs them, and the
# catalogue's Big5 text needs the main build's character set.
set(QRV_MESSAGES_SOURCES catalogue.cpp outcomes.cpp)
set(QRV_APP_SOURCES command_line.cpp)
foreach(folder SUPPORT BASE PACKAGE PE ENGINE MESSAGES APP)
    string(TOLOWER ${folder} name)
    foreach(side "" _POSIX _WIN32)
        if(DEFINED QRV_${folder}${side}_SOURCES)
            list(TRANSFORM QRV_${folder}${side}_SOURCES PREPEND ${qrv_sources_root}/src/${name}/)
        endif()
    endforeach()
endforeach()

# The package writer (qrv_writer).
set(QRV_WRITER_SOURCES writing/record_writer.cpp writing/package_writer.cpp writing/stream_writer.cpp)
# What the fuzz build compiles of the builder too: names, the package
# reader and the stub image and manifest, the .reg reader.
set(QRV_BUILDER_BASE_SOURCES names/name_conversion.cpp names/registry_names.cpp reading/package_reading.cpp
    reading/stub_image.cpp reading/stub_manifest.cpp inputs/registry_file.cpp)
# Signing and reading signatures: what both sides share, then each side's
# own below (osslsigncode and OpenSSL on Linux; on Windows signtool's
# command, and the system's crypt32 and bcrypt). The reader alone is also
# fuzzed.
set(QRV_SIGNATURE_READER_SOURCES signing/der_reading.cpp signing/signature_info.cpp signing/signer_name.cpp)
set(QRV_SIGNATURE_READER_POSIX_SOURCES signing/signature_info_openssl.cpp)
set(QRV_BUILDER_SIGNING_SOURCES ${QRV_SIGNATURE_READER_SOURCES} signing/package_signing.cpp)
# Each side's own: the build machine's files, process and console
# (builder/system), and signing.
set(QRV_BUILDER_POSIX_SOURCES system/host_files_posix.cpp system/host_process_posix.cpp
    signing/package_signing_posix.cpp ${QRV_SIGNATURE_READER_POSIX_SOURCES})
set(QRV_BUILDER_WIN32_SOURCES system/host_files_win32.cpp system/host_process_win32.cpp
    signing/package_signing_win32.cpp signing/signature_info_win32.cpp)
# The rest of qrv_builder, folder by folder bottom up (see the README's
# Layout): the JSON writer, writing, inputs, the encoder, verify, signing,
# inspect, make and the command line.
set(QRV_BUILDER_SOURCES
    names/json_text.cpp
    writing/local_dos_time.cpp
    writing/output_file.cpp
    inputs/branding_text.cpp
    inputs/description_text.cpp
    inputs/folder_rules.cpp
    inputs/folder_scan.cpp
    inputs/folder_target.cpp
    inputs/glob_match.cpp
    inputs/make_checks.cpp
    inputs/mapped_file.cpp
    inputs/memory_need.cpp
    inputs/program_files.cpp
    inputs/path_length.cpp
    inputs/registry_blocks.cpp
    inputs/similar_files.cpp
    inputs/text_file.cpp
    inputs/version_order.cpp
    encoder/candidate_choice.cpp
    encoder/deflate_backends.cpp
    encoder/delta_emitter.cpp
    encoder/delta_encoder.cpp
    encoder/match_search.cpp
    encoder/priced_parse.cpp
    encoder/reference_labels.cpp
    encoder/transformed_delta.cpp
    encoder/region_pricing.cpp
    encoder/region_scan.cpp
    reading/package_verify.cpp
    reading/variant_decoding.cpp
    ${QRV_BUILDER_SIGNING_SOURCES}
    inspecting/package_inspect.cpp
    inspecting/registry_export.cpp
    making/package_make.cpp
    making/payload_assembly.cpp
    making/plan_listing.cpp
    making/progress_bar.cpp
    commands/command_options.cpp
    commands/command_output.cpp
    commands/command_reports.cpp
    commands/help_format.cpp
    commands/man_page.cpp)
foreach(list QRV_WRITER_SOURCES QRV_BUILDER_BASE_SOURCES QRV_BUILDER_SOURCES QRV_BUILDER_SIGNING_SOURCES
        QRV_SIGNATURE_READER_SOURCES QRV_SIGNATURE_READER_POSIX_SOURCES QRV_BUILDER_POSIX_SOURCES
        QRV_BUILDER_WIN32_SOURCES)
    list(TRANSFORM ${list} PREPEND ${qrv_sources_root}/builder/)
endforeach()

# name_conversion.cpp (QRV_BUILDER_BASE_SOURCES) and the applier's
# support/code_page_950.cpp (QRV_SUPPORT_SOURCES) include the code page 950
# tables that tools/make_cp950_tables.py reads out of the build machine's
# iconv at build time, on the build machine in a cross build too.
#   qrv_cp950_tables(TARGET): writes them for TARGET, which compiles one of
#   them; called in TARGET's own folder, since a generated file
#   is made only for targets of the folder that says how.
function(qrv_cp950_tables target)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/make_cp950_tables.py)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/cp950)
    add_custom_command(OUTPUT ${folder}/cp950_tables.h
        COMMAND Python3::Interpreter ${generator} ${folder}/cp950_tables.h
        DEPENDS ${generator}
        COMMENT "Reading code page 950 out of iconv"
        VERBATIM)
    target_sources(${target} PRIVATE ${folder}/cp950_tables.h)
    target_include_directories(${target} PRIVATE ${folder})
endfunction()
