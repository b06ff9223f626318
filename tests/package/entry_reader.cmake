# Entry reader tests, included from this folder's CMakeLists.txt. The reader
# runs natively too, so both builds run the same cases.
add_executable(entry_reader_tests entry_reader_test.cpp)
if(WIN32)
    target_link_libraries(entry_reader_tests PRIVATE qrv_test_support qrv_win qrv_core qrv_writer)
else()
    target_link_libraries(entry_reader_tests PRIVATE qrv_test_support qrv_core qrv_writer)
endif()
qrv_add_gtest(entry_reader_tests)
