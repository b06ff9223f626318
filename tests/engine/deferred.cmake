# Deferred replacement and registry changes in-process. Included from this
# folder's CMakeLists.txt.
if(WIN32)
    set(deferred_test_support engine_fixture.cpp)

    # Records moves for the next start in its Wine prefix, which any Wine
    # program started there (the wrapper's wineboot included) would carry
    # out: its tests run one at a time.
    add_executable(deferred_engine_tests deferred_replacement_test.cpp ${deferred_test_support})
    target_link_libraries(deferred_engine_tests PRIVATE qrv_test_support qrv_win qrv_core qrv_writer)
    qrv_add_gtest(deferred_engine_tests RESOURCE_LOCK deferred_engine_tests)

    add_executable(registry_engine_tests registry_changes_test.cpp ${deferred_test_support})
    target_link_libraries(registry_engine_tests PRIVATE qrv_test_support qrv_win qrv_core qrv_writer)
    qrv_add_gtest(registry_engine_tests)
endif()
