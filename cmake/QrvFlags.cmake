# Compiler settings shared by every target of ours (not by third-party code).
add_library(qrv_flags INTERFACE)
target_compile_features(qrv_flags INTERFACE cxx_std_20)
# Sources are UTF-8; string literals become Big5 (code page 950) bytes.
target_compile_options(qrv_flags INTERFACE
    -finput-charset=UTF-8 -fexec-charset=CP950
    -Wall -Wextra -Wshadow -Wno-missing-field-initializers
    # GCC 12 reports false -Wrestrict overlaps inside std::string appends.
    -Wno-restrict
    $<$<BOOL:${QRV_WERROR}>:-Werror>)
target_include_directories(qrv_flags INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
if(WIN32)
    # ANSI interface throughout; no DLL besides the system's.
    target_compile_definitions(qrv_flags INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
    target_link_options(qrv_flags INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# Registers a GoogleTest executable with ctest. Under Wine a killed process
# exits 0, so a test passes only when GoogleTest itself says so.
function(qrv_add_gtest target)
    # TIMEOUT seconds: for a test that walks a whole run step by step.
    cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    target_link_libraries(${target} PRIVATE qrv_flags GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
                   TIMEOUT ${ARG_TIMEOUT})
endfunction()
