# End-to-end tests of upgrades: packages made from real files, applied by the
# real applier and driven through its window. Included from this folder's
# CMakeLists.txt inside its Windows-only block (stub_windows_path comes from
# there).
add_executable(e2e_upgrade_tests
    e2e_fixture.cpp
    upgrade_fixture.cpp
    upgrade_test.cpp
    upgrade_target_test.cpp)
target_link_libraries(e2e_upgrade_tests PRIVATE qrv_window_driver qrv_test_support qrv_writer qrv_core advapi32)
target_compile_definitions(e2e_upgrade_tests PRIVATE "QRV_STUB_PATH=\"${stub_windows_path}\"")
add_dependencies(e2e_upgrade_tests qrvstub)
qrv_add_gtest(e2e_upgrade_tests)

# The crash test: every step of a run, each followed by a restart. Its runs
# schedule moves for the next start in its prefix: one test at a time.
add_executable(e2e_kill_tests e2e_fixture.cpp upgrade_fixture.cpp deferred_support.cpp kill_point_test.cpp)
target_link_libraries(e2e_kill_tests PRIVATE qrv_window_driver qrv_test_support qrv_writer qrv_core advapi32)
target_compile_definitions(e2e_kill_tests PRIVATE "QRV_STUB_PATH=\"${stub_windows_path}\""
                           "QRV_HOLD_PATH=\"${hold_windows_path}\"")
add_dependencies(e2e_kill_tests qrvstub)
qrv_add_gtest(e2e_kill_tests TIMEOUT 1200 RESOURCE_LOCK e2e_kill_tests)
