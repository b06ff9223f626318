# End-to-end tests of upgrades: packages made from real files, applied by the
# real applier and driven through its window. Included from this folder's
# CMakeLists.txt inside its Windows-only block (qrv_add_e2e_test comes from
# there).
qrv_add_e2e_test(e2e_upgrade_tests SOURCES
    e2e_fixture.cpp
    upgrade_fixture.cpp
    upgrade_test.cpp
    upgrade_target_test.cpp
    silent_test.cpp)

# The crash test: every step of a run, each followed by a restart. Its runs
# schedule moves for the next start in its prefix: one test at a time.
qrv_add_e2e_test(e2e_kill_tests HOLD
                 SOURCES e2e_fixture.cpp upgrade_fixture.cpp deferred_support.cpp kill_point_test.cpp
                 TIMEOUT 1200 RESOURCE_LOCK e2e_kill_tests)
