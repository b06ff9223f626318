# End-to-end tests of files in use (moves at the next start, the restart
# question) and of registry changes. Included from this folder's
# CMakeLists.txt inside its Windows-only block.
#
# A test that schedules moves, restarts, or needs another Windows version
# lives in an executable of its own, since each executable has its own Wine
# prefix; its tests hold a lock, because every Wine program started in the
# prefix (the wrapper's wineboot included) would carry out another test's
# moves.

# Holds a file open as a running program does.
add_executable(qrvhold file_holder.cpp)
target_link_libraries(qrvhold PRIVATE qrv_flags)
set_target_properties(qrvhold PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
string(REPLACE "/" "\\\\" hold_windows_path "Z:${CMAKE_BINARY_DIR}/qrvhold.exe")

# qrv_add_deferred_e2e(TARGET [LOCKED] SOURCES...)
function(qrv_add_deferred_e2e target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "LOCKED" "" "")
    add_executable(${target} ${arg_UNPARSED_ARGUMENTS} e2e_fixture.cpp deferred_support.cpp in_use_fixture.cpp)
    target_link_libraries(${target} PRIVATE qrv_window_driver qrv_test_support qrv_writer qrv_core)
    target_compile_definitions(${target} PRIVATE "QRV_STUB_PATH=\"${stub_windows_path}\""
                               "QRV_HOLD_PATH=\"${hold_windows_path}\"")
    add_dependencies(${target} qrvstub qrvhold)
    if(arg_LOCKED)
        qrv_add_gtest(${target} RESOURCE_LOCK ${target})
    else()
        qrv_add_gtest(${target})
    endif()
endfunction()

qrv_add_deferred_e2e(e2e_deferred_tests LOCKED deferred_test.cpp)
qrv_add_deferred_e2e(e2e_restart_yes_tests LOCKED restart_yes_test.cpp)
qrv_add_deferred_e2e(e2e_win98_tests LOCKED win98_test.cpp)
qrv_add_deferred_e2e(e2e_registry_tests registry_test.cpp)
