// What the benchmarks under bench/ share to sum up and print their
// repetitions, and to read the options they all take.
//
// A figure measured several times is given as its median and range,
// "median [lowest-highest]"; the median of an even count is the mean of the
// two middle values. The options --tiny (tiny counts, only to keep the
// benchmark working) and --repetitions N (1 to a maximum of the
// benchmark's own) are read here; each benchmark reads its other options
// itself and prints its own usage.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Median and range of the repetitions of one figure (all 0 for none).
struct SSpread {
    double median = 0, low = 0, high = 0;
};

inline SSpread SpreadOf(std::vector<double> values) {
    SSpread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.low = values.front();
    s.high = values.back();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

// "median [low-high]" with the given decimals.
inline std::string SpreadText(const SSpread& s, int decimals) {
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median, decimals, s.low, decimals, s.high);
    return text;
}

// The options every benchmark takes.
struct SRunOptions {
    bool bTiny = false;
    int iRepetitions = 0;  // 0 until --repetitions gives a count
};

enum class EOptionRead {
    Read,   // argv[i] was --tiny or --repetitions with its count; i is on its last word
    Other,  // another word: the benchmark's own option, or a wrong one
    Bad,    // --repetitions without a count from 1 to the maximum
};

// Reads argv[i] if it is one of the shared options.
inline EOptionRead ReadRunOption(int argc, char** argv, int& i, SRunOptions& options, int maxRepetitions) {
    if (std::strcmp(argv[i], "--tiny") == 0) {
        options.bTiny = true;
        return EOptionRead::Read;
    }
    if (std::strcmp(argv[i], "--repetitions") != 0) return EOptionRead::Other;
    if (i + 1 >= argc) return EOptionRead::Bad;
    char* end = nullptr;
    const long count = std::strtol(argv[i + 1], &end, 10);
    if (end == argv[i + 1] || *end != '\0' || count < 1 || count > maxRepetitions) return EOptionRead::Bad;
    options.iRepetitions = static_cast<int>(count);
    ++i;
    return EOptionRead::Read;
}

}  // namespace bench
