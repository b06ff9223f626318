/* Included before each of zopfli's sources in the Windows builds: its log()
   calls go to glibc's routine (glibc_log.c) instead of MinGW's. */
#ifndef QRV_ZOPFLI_LOG_H
#define QRV_ZOPFLI_LOG_H

#include <math.h>

#include "glibc_log.h"

#define log qrv_glibc_log

#endif
