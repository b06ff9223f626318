# Writes qrvbuild's manual page from qrvbuild itself (the same definition
# as its --help), compressed as Debian wants man pages.
#   cmake -DQRVBUILD=... -DOUT=.../qrvbuild.1.gz -P make_man_page.cmake
execute_process(COMMAND ${QRVBUILD} --manpage OUTPUT_FILE ${OUT}.roff RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "qrvbuild --manpage failed: ${status}")
endif()
# -n: no name or time in the header, so that the same page gives the same bytes.
execute_process(COMMAND gzip -9nc ${OUT}.roff OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed: ${status}")
endif()
file(REMOVE ${OUT}.roff)
