# The engine's Windows side in-process: folder resolution, check pass,
# commit and rollback, and whole apply runs against a hidden main window.
# Included from this folder's CMakeLists.txt.
if(WIN32)
    add_executable(engine_tests
        engine_fixture.cpp
        folder_resolution_test.cpp
        check_pass_test.cpp
        commit_test.cpp
        apply_run_test.cpp)
    target_link_libraries(engine_tests PRIVATE qrv_test_support qrv_win qrv_core qrv_writer)
    qrv_add_gtest(engine_tests)
endif()
