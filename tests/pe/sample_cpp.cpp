// A small C++ program in two versions (SAMPLE_V2: two functions inserted
// near the start), whose functions have exception handlers: destructors
// to run, and catches. Its unwind infos name the handler and its data.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

struct Guard {
    std::string name;
    explicit Guard(const char* n) : name(n) {}
    ~Guard() { std::printf("-%s\n", name.c_str()); }
};

#ifdef SAMPLE_V2
static int extra(int x)
{
    Guard g("extra");
    if (x > 100) throw std::runtime_error("big");
    std::vector<int> v(static_cast<size_t>(x));
    for (int i = 0; i < x; ++i) v[static_cast<size_t>(i)] = i * i;
    int s = 0;
    for (int e : v) s += e % 7;
    return s;
}

static int extra2(int x)
{
    Guard g("extra2");
    try {
        return extra(x) + extra(x / 2);
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return -1;
    }
}
#define EXTRA(x) extra2(x)
#else
#define EXTRA(x) (x)
#endif

static int f1(int x)
{
    Guard g("f1");
    if (x < 0) throw std::invalid_argument("neg");
    return x + 1;
}

static int f2(int x)
{
    Guard g("f2");
    std::string s(static_cast<size_t>(x % 5), 'a');
    return f1(x) + static_cast<int>(s.size());
}

static int f3(int x)
{
    Guard g("f3");
    try {
        return f2(x - 3);
    } catch (const std::invalid_argument&) {
        return 0;
    }
}

static int f4(int x)
{
    std::vector<std::string> v;
    for (int i = 0; i < x % 4; ++i) v.push_back(std::to_string(i));
    Guard g("f4");
    return f3(x) + static_cast<int>(v.size());
}

int main(int argc, char**)
{
    try {
        std::printf("%d\n", f4(argc + 5) + EXTRA(argc));
    } catch (...) {
        return 2;
    }
    return 0;
}
