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
    set(lock)
    if(arg_LOCKED)
        set(lock RESOURCE_LOCK ${target})
    endif()
    qrv_add_e2e_test(${target} HOLD ${lock}
                     SOURCES ${arg_UNPARSED_ARGUMENTS} e2e_fixture.cpp deferred_support.cpp in_use_fixture.cpp)
endfunction()

qrv_add_deferred_e2e(e2e_deferred_tests LOCKED deferred_test.cpp)
qrv_add_deferred_e2e(e2e_restart_yes_tests LOCKED restart_yes_test.cpp)
qrv_add_deferred_e2e(e2e_win98_tests LOCKED win98_test.cpp)
qrv_add_deferred_e2e(e2e_registry_tests registry_test.cpp)
