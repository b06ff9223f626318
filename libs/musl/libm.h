/* What musl's log.c takes from musl's internal libm.h, defined as musl
   defines it; the rest of that header needs musl's own C library. */
#include <stdint.h>
#include <math.h>

#define WANT_ROUNDING 1
#define predict_false(x) __builtin_expect(x, 0)
#define asuint64(f) ((union{double _f; uint64_t _i;}){f})._i
#define asdouble(i) ((union{uint64_t _i; double _f;}){i})._f

static inline double eval_as_double(double x)
{
    double y = x;
    return y;
}

/* Errors set the floating-point flags as musl's do. */
static inline double __math_divzero(uint32_t sign)
{
    volatile double one = sign ? -1.0 : 1.0;
    return one / 0.0;
}

static inline double __math_invalid(double x)
{
    return (x - x) / (x - x);
}
