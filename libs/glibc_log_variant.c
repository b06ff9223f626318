/* One build of Arm's log() from musl's source (build/deps/musl), compiled
   three times (cmake/QrvBuilderLibs.cmake) with the flags glibc's builds of
   the same routine have: QRV_LOG_NAME names the function, QRV_LOG_DATA its
   table, whose layout depends on whether the build has FMA. */
#include <math.h>

#define log QRV_LOG_NAME
#define __log_data QRV_LOG_DATA
#include "log_data.c"
#include "log.c"
