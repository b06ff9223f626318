/* glibc's log() for the Windows builds (glibc_log.c): the one that zopfli
   calls on Linux, so that zopfli makes the same bytes on Windows. */
#ifndef QRV_GLIBC_LOG_H
#define QRV_GLIBC_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* The build that glibc would pick on this processor. */
double qrv_glibc_log(double x);
/* Its name: "fma", "fma4" or "sse2". */
const char* qrv_glibc_log_pick(void);

/* Each build, for the checks. */
double qrv_glibc_log_fma(double x);
double qrv_glibc_log_fma4(double x);
double qrv_glibc_log_sse2(double x);

#ifdef __cplusplus
}
#endif

#endif
