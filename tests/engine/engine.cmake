# The engine's Windows side in-process: folder resolution, check pass,
# commit and rollback, and whole apply runs against a hidden main window.
# Included from this folder's CMakeLists.txt.
if(WIN32)
    qrv_add_test_program(engine_tests SOURCES
        engine_fixture.cpp
        folder_resolution_test.cpp
        check_pass_test.cpp
        commit_test.cpp
        apply_run_test.cpp)
endif()
