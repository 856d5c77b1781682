// Summary figures the benchmarks print for repeated runs.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace glimmora::bench {

// The middle value; with an even count, the mean of the two middle ones.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One line: the median of `values` in milliseconds with its range, the
// name padded to `nameWidth` so that a benchmark's lines align.
inline void report(const char* name, const std::vector<double>& values, int nameWidth = 26)
{
    std::printf("%-*s median %7.1f ms (min %.1f, max %.1f)\n", nameWidth, name, median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

} // namespace glimmora::bench
