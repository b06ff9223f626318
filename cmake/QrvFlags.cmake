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
#   qrv_add_gtest(TARGET [RESOURCE_LOCK NAME] [TIMEOUT SECONDS])
# A lock makes the program's tests run one at a time; a longer time-out (300 s
# unless given) is for a test that walks a whole run step by step. Under
# Wine every test needs the fixture whose clean-up ends the servers.
function(qrv_add_gtest target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RESOURCE_LOCK;TIMEOUT" "")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    target_link_libraries(${target} PRIVATE qrv_flags qrv_test_main GTest::gmock)
    set(extra)
    if(arg_RESOURCE_LOCK)
        list(APPEND extra RESOURCE_LOCK ${arg_RESOURCE_LOCK})
    endif()
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(APPEND extra FIXTURES_REQUIRED wine_servers)
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
                   TIMEOUT ${arg_TIMEOUT} ${extra})
endfunction()
