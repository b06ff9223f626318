/* A small program in its first version: calls, jumps, a jump table,
   pointers in its data (relocated), and strings read RIP-relative. */
#include <stdio.h>
#include <string.h>

static const char *names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
static int (*steps[4])(int);

static int twice(int x) { return 2 * x; }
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
    default: return 73;
    }
}

static unsigned checksum(const char *text)
{
    unsigned sum = 0;
    for (; *text; ++text) sum = sum * 31 + (unsigned char)*text;
    return sum;
}

int main(int argc, char **argv)
{
    steps[0] = twice;
    steps[1] = plus_one;
    steps[2] = square;
    steps[3] = negate;
    int value = argc;
    for (int i = 0; i < 20; ++i) value = steps[i % 4](value) % 1000;
    unsigned sum = 0;
    for (size_t i = 0; i < sizeof names / sizeof *names; ++i) sum += checksum(names[i]);
    printf("%d %u %d %s\n", value, sum, classify(value), argc > 1 ? argv[1] : names[0]);
    return (int)strlen(names[value & 3]);
}
