# Entry reader tests, included from this folder's CMakeLists.txt. The reader
# runs natively too, so both builds run the same cases.
qrv_add_test_program(entry_reader_tests SOURCES entry_reader_test.cpp)
