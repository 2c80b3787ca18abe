/*
 * Keeps raw nanosecond durations and summarises them in milliseconds. Each summary sorts a private
 * copy, so samples can be added after reading and their stored order is kept. An empty set
 * summarises as 0 throughout.
 */
#include "bench/device/latencysamples.h"

#include <algorithm>
#include <cmath>

namespace {

double toMs(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

} // namespace

void LatencySamples::add(qint64 nanoseconds)
{
    m_samples.push_back(nanoseconds);
}

std::vector<qint64> LatencySamples::sorted() const
{
    std::vector<qint64> values = m_samples;
    std::sort(values.begin(), values.end());
    return values;
}

double LatencySamples::medianMs() const
{
    const std::vector<qint64> values = sorted();
    if (values.empty())
        return 0.0;
    // With an even count the two middle values are averaged: for 4 samples, middle is 2, so the
    // result is the mean of values[1] and values[2].
    const size_t middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return toMs(values[middle]);
    return (toMs(values[middle - 1]) + toMs(values[middle])) / 2.0;
}

double LatencySamples::percentileMs(int percent) const
{
    const std::vector<qint64> values = sorted();
    if (values.empty())
        return 0.0;
    // Nearest rank, 1-based: for 10 samples at 90 %, ceil(9.0) gives rank 9, which is values[8].
    // The clamp turns a rank of 0 (percent 0) into the smallest sample, and a rank above the count
    // into the largest.
    const auto rank = size_t(std::ceil(double(percent) / 100.0 * double(values.size())));
    return toMs(values[std::clamp<size_t>(rank, 1, values.size()) - 1]);
}

double LatencySamples::minMs() const
{
    return m_samples.empty() ? 0.0 : toMs(*std::min_element(m_samples.begin(), m_samples.end()));
}

double LatencySamples::maxMs() const
{
    return m_samples.empty() ? 0.0 : toMs(*std::max_element(m_samples.begin(), m_samples.end()));
}
