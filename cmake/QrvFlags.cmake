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
    # No link time in the image, so the same sources make the same stub.
    target_link_options(qrv_flags INTERFACE -static -static-libgcc -static-libstdc++
                        -Wl,--no-insert-timestamp)
endif()

# Registers a GoogleTest executable with ctest. Under Wine a killed process
# exits 0, so a test passes only when GoogleTest itself says so.
#   qrv_add_gtest(TARGET [RESOURCE_LOCK NAME] [TIMEOUT SECONDS] [FIXTURES NAMES...])
# A lock makes the program's tests run one at a time; a longer time-out (300 s
# unless given) is for a test that walks a whole run step by step. FIXTURES
# names ctest fixtures whose setup the tests need (files they read). Under
# Wine every test needs the fixture whose clean-up ends the servers.
function(qrv_add_gtest target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RESOURCE_LOCK;TIMEOUT" "FIXTURES")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    target_link_libraries(${target} PRIVATE qrv_flags qrv_test_main GTest::gmock)
    set(extra)
    if(arg_RESOURCE_LOCK)
        list(APPEND extra RESOURCE_LOCK ${arg_RESOURCE_LOCK})
    endif()
    set(fixtures ${arg_FIXTURES})
    set(fixtures_file)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(APPEND fixtures wine_servers)
    endif()
    list(LENGTH fixtures fixture_count)
    if(fixture_count EQUAL 1)
        list(APPEND extra FIXTURES_REQUIRED ${fixtures})
    elseif(fixture_count GREATER 1)
        # gtest_discover_tests loses the list's separators on the way: the
        # discovered tests (${target}_TESTS) get it from a file of our own,
        # which ctest reads after the file that discovers them.
        set(fixtures_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_fixtures.cmake)
        file(WRITE ${fixtures_file} "if(DEFINED ${target}_TESTS)\n"
             "    set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED \"${fixtures}\")\n"
             "endif()\n")
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
                   TIMEOUT ${arg_TIMEOUT} ${extra})
    if(fixtures_file)
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${fixtures_file})
    endif()
endfunction()

# A GoogleTest program of ours: its sources linked with the test library,
# the applier's core and, in the Windows build, its Windows part; then
# registered with qrv_add_gtest.
#   qrv_add_test_program(TARGET SOURCES... [LIBS ...] [DEFINITIONS ...]
#       [DEPENDS TARGETS...] [RESOURCE_LOCK NAME] [TIMEOUT SECONDS] [FIXTURES NAMES...]
#       [NO_WINDOWS_PART])
# NO_WINDOWS_PART is for the end-to-end programs, which drive the applier
# from outside and need only its core.
function(qrv_add_test_program target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_WINDOWS_PART" "RESOURCE_LOCK;TIMEOUT"
                          "SOURCES;LIBS;DEFINITIONS;DEPENDS;FIXTURES")
    add_executable(${target} ${arg_SOURCES})
    set(windows_part)
    if(WIN32 AND NOT arg_NO_WINDOWS_PART)
        set(windows_part qrv_win)
    endif()
    # The engine's own test programs have the crash-test seam working; the
    # end-to-end ones drive a stub that has it (qrvstub-faults).
    set(seam)
    if(NOT arg_NO_WINDOWS_PART)
        set(seam qrv_fault_seam)
    endif()
    target_link_libraries(${target} PRIVATE ${seam} ${arg_LIBS} qrv_test_support ${windows_part} qrv_core qrv_writer)
    if(arg_DEFINITIONS)
        target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
    endif()
    if(arg_DEPENDS)
        add_dependencies(${target} ${arg_DEPENDS})
    endif()
    set(registration)
    if(arg_RESOURCE_LOCK)
        list(APPEND registration RESOURCE_LOCK ${arg_RESOURCE_LOCK})
    endif()
    if(arg_TIMEOUT)
        list(APPEND registration TIMEOUT ${arg_TIMEOUT})
    endif()
    if(arg_FIXTURES)
        list(APPEND registration FIXTURES ${arg_FIXTURES})
    endif()
    qrv_add_gtest(${target} ${registration})
endfunction()
