/* log() as glibc computes it on x86_64, for zopfli in the Windows builder.
   Zopfli's cost model takes logarithms, and a result one bit off can change
   its choices and so the bytes of a package. MinGW's log (x87) differs from
   glibc's in the last bit for about one integer in four thousand. glibc
   itself carries three builds of Arm's routine and picks one by the
   processor when the program starts: FMA with AVX2, else FMA4, else plain
   SSE2; they too differ for a few inputs. Here are the same three builds,
   from musl's copy of that routine (glibc_log_variant.c), picked the same
   way, so that the Windows builder gives the bytes the Linux one gives on
   the same machine. */
#include "glibc_log.h"

#include <cpuid.h>

typedef double LogFunction(double);

/* glibc counts AVX, AVX2, FMA and FMA4 usable only when the system saves
   the AVX registers (XCR0 bits 1 and 2). */
static int AvxUsable(unsigned ecx1)
{
    unsigned lo, hi;
    if (!(ecx1 & bit_OSXSAVE) || !(ecx1 & bit_AVX)) return 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    return (lo & 6) == 6;
}

static LogFunction* Pick(const char** name)
{
    unsigned a, b, c, d;
    int avx = 0, fma = 0, avx2 = 0, fma4 = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        avx = AvxUsable(c);
        fma = avx && (c & bit_FMA);
    }
    if (avx && __get_cpuid_count(7, 0, &a, &b, &c, &d)) avx2 = (b & bit_AVX2) != 0;
    if (avx && __get_cpuid(0x80000001, &a, &b, &c, &d)) fma4 = (c & bit_FMA4) != 0;
    if (fma && avx2) {
        *name = "fma";
        return qrv_glibc_log_fma;
    }
    if (fma4) {
        *name = "fma4";
        return qrv_glibc_log_fma4;
    }
    *name = "sse2";
    return qrv_glibc_log_sse2;
}

static LogFunction* picked;
static const char* pickedName;

/* Threads that arrive together each pick the same build: no lock. */
static LogFunction* Picked(void)
{
    LogFunction* f = __atomic_load_n(&picked, __ATOMIC_ACQUIRE);
    if (!f) {
        const char* name;
        f = Pick(&name);
        __atomic_store_n(&pickedName, name, __ATOMIC_RELEASE);
        __atomic_store_n(&picked, f, __ATOMIC_RELEASE);
    }
    return f;
}

double qrv_glibc_log(double x)
{
    return Picked()(x);
}

const char* qrv_glibc_log_pick(void)
{
    Picked();
    return __atomic_load_n(&pickedName, __ATOMIC_ACQUIRE);
}
