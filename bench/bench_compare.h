#pragma once

// Timing helpers shared by the benchmark programs. A comparison runs both sides in the same
// process, one after the other in every round (the side that goes first alternates), after a
// warm-up round that is not counted, so that cache state, CPU frequency and the load of other
// programs fall on both sides alike. It prints each side's median, minimum and maximum and the
// median of the per-round ratios, which is the figure to quote.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Call before the QApplication: a benchmark draws off screen unless QT_QPA_PLATFORM says
// otherwise, and its lines show as they are printed, also through a pipe.
inline void startOffscreenUnbuffered() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); !platform || !*platform)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// A figure of /proc/self/status in kB ("VmHWM:" the peak resident size, "VmRSS:" the
// current one); 0 where there is none.
inline long statusKb(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    long kb = 0;
    char line[256];
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, key, length) == 0) {
            kb = std::strtol(line + length, nullptr, 10);
            break;
        }
    std::fclose(status);
    return kb;
}

inline double elapsedMs(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread spread(const std::vector<double>& values) {
    if (values.empty())
        return {};
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {median(values), *lo, *hi};
}

// Milliseconds of `work` over `rounds` counted runs after one warm-up run.
inline std::vector<double> samples(int rounds, const std::function<void()>& work) {
    work();
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r)
        ms.push_back(elapsedMs(work));
    return ms;
}

inline void printSpread(const char* label, const std::vector<double>& ms, const char* unit = "ms") {
    const Spread s = spread(ms);
    std::printf("  %-22s median %10.3f %s   min %10.3f   max %10.3f   (%zu rounds)\n", label,
                s.median, unit, s.min, s.max, ms.size());
}

struct Side {
    std::string name; // short label: "ours", "OGR loop"
    std::string does; // one line: what this side does
    std::function<void()> work;
};

struct Comparison {
    std::vector<double> a, b, ratio; // ratio = a / b per round
};

// Runs a and b interleaved: one warm-up round, then `rounds` counted rounds, a first in even
// rounds and b first in odd ones. Prints the sides, their spreads and the median ratio a/b.
inline Comparison compare(const char* title, const Side& a, const Side& b, int rounds = 7) {
    std::printf("%s\n", title);
    std::printf("  %-10s %s\n", a.name.c_str(), a.does.c_str());
    std::printf("  %-10s %s\n", b.name.c_str(), b.does.c_str());
    std::fflush(stdout);
    a.work();
    b.work();
    Comparison c;
    for (int r = 0; r < rounds; ++r) {
        double ta, tb;
        if (r % 2 == 0) {
            ta = elapsedMs(a.work);
            tb = elapsedMs(b.work);
        } else {
            tb = elapsedMs(b.work);
            ta = elapsedMs(a.work);
        }
        c.a.push_back(ta);
        c.b.push_back(tb);
        c.ratio.push_back(tb > 0 ? ta / tb : 0);
    }
    printSpread(a.name.c_str(), c.a);
    printSpread(b.name.c_str(), c.b);
    const Spread r = spread(c.ratio);
    std::printf("  ratio %s / %s: median %.3f (min %.3f, max %.3f)\n", a.name.c_str(),
                b.name.c_str(), r.median, r.min, r.max);
    std::fflush(stdout);
    return c;
}

} // namespace bench
