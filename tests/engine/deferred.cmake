# Deferred replacement and registry changes in-process. Included from this
# folder's CMakeLists.txt.
if(WIN32)
    # Records moves for the next start in its Wine prefix, which any Wine
    # program started there (the wrapper's wineboot included) would carry
    # out: its tests run one at a time.
    qrv_add_test_program(deferred_engine_tests SOURCES deferred_replacement_test.cpp engine_fixture.cpp
                         RESOURCE_LOCK deferred_engine_tests)
    qrv_add_test_program(registry_engine_tests SOURCES registry_changes_test.cpp engine_fixture.cpp)
endif()
