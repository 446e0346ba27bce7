// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "evaluation/datalog_format.h"

// Seeded synthetic series and datalogs for the analysis tests.
namespace synthetic {

inline std::vector<double> whiteNoise(std::size_t n, double sigma, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, sigma);
    std::vector<double> v(n);
    for (double& x : v)
        x = normal(rng);
    return v;
}

inline std::vector<double> randomWalk(std::size_t n, double step, unsigned seed)
{
    std::vector<double> v = whiteNoise(n, step, seed);
    for (std::size_t i = 1; i < n; ++i)
        v[i] += v[i - 1];
    return v;
}

inline std::vector<double> sine(std::size_t n, double amplitude, double hz, double interval)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) * interval);
    return v;
}

// One record of a datalog to write: all seven values, the flag and an optional elapsed time.
struct Record {
    std::array<double, 7> values{};
    bool isNew = true;
    std::optional<double> elapsed;
};

inline std::string datalogText(const std::vector<Record>& records, char decimal, const std::string& smplPrd,
                               bool timestamps)
{
    const clinora::DatalogLayout layout = clinora::DatalogLayout::forDecimalSeparator(decimal);
    clinora::DatalogHeader header;
    header.date = "12/15/26";
    header.loopDelayMs = 0;
    header.smplPrd = smplPrd;
    header.avgCnt = "1";
    header.timestamps = timestamps;
    std::string text = clinora::datalogHeaderLines(header, layout);
    std::int64_t index = 1;
    for (const Record& r : records) {
        clinora::DatalogRecord d;
        d.index = index++;
        d.values = r.values;
        d.newData = r.isNew ? "New" : "Old";
        d.error = "OK";
        if (timestamps)
            d.stamp = clinora::DatalogStamp{r.elapsed.value_or(0.0), "2026-12-15T00:00:00.000+00:00"};
        text += clinora::datalogRecordLine(d, layout);
    }
    return text;
}

inline std::string writeFile(const std::string& name, const std::string& text)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("clinora_analysis_" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

} // namespace synthetic
