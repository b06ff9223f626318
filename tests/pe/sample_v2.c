/* A small program in its second version: calls, jumps, a jump table,
   pointers in its data (relocated), and strings read RIP-relative. */
#include <stdio.h>
#include <string.h>

static const char *names[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"};
static int (*steps[4])(int);

static int twice(int x) { return 2 * x; }
static int thrice(int x) { return 3 * x + twice(x & 1); }

#ifdef SAMPLE_THIRD
/* The third version: one more function, and a changed call. */
static int seventh(int x) { return 7 * x + thrice(x >> 2); }
#define STEP(x) seventh(x)
#else
#define STEP(x) (x)
#endif

/* New in this version: enough code that everything after it moves. */
static unsigned mix(const char *text, unsigned seed)
{
    unsigned h = seed ^ 0x9E3779B9u;
    for (int round = 0; round < 3; ++round) {
        for (const char *p = text; *p; ++p) {
            h ^= (unsigned char)*p + round;
            h *= 0x01000193u;
            h = (h << 7) | (h >> 25);
            if (h & 1) h += (unsigned)strlen(p) * 17u;
            else h -= (unsigned)thrice((int)(h & 15));
        }
        switch (h % 5) {
        case 0: h += 0x1234u; break;
        case 1: h ^= 0xABCDu; break;
        case 2: h = h * 3u + 7u; break;
        case 3: h -= (unsigned)twice((int)(h & 255)); break;
        default: h = ~h; break;
        }
    }
    return h;
}
static int plus_one(int x) { return x + 1; }
static int square(int x) { return x * x; }
static int negate(int x) { return -x; }

static int classify(int v)
{
    switch (v % 7) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 37;
    case 3: return 41;
    case 4: return 59;
    case 5: return 61;
    case 6: return 67;
    default: return 73;
    }
}

static unsigned checksum(const char *text)
{
    unsigned sum = 0;
    for (; *text; ++text) sum = sum * 37 + thrice(*text & 3) + (unsigned char)*text;
    return sum;
}

int main(int argc, char **argv)
{
    steps[0] = twice;
    steps[1] = plus_one;
    steps[2] = square;
    steps[3] = negate;
    int value = argc;
    for (int i = 0; i < 20; ++i) value = STEP(steps[i % 4](value)) % 1000;
    unsigned sum = 0;
    for (size_t i = 0; i < sizeof names / sizeof *names; ++i) sum += checksum(names[i]);
    printf("%d %u %d %s %u\n", value, sum, classify(value), argc > 1 ? argv[1] : names[0], mix(names[1], sum));
    return (int)strlen(names[value & 3]);
}
