#pragma once

#include <QtGlobal>

#include <vector>

// Durations of repeated runs, in nanoseconds, summarised in milliseconds.
class LatencySamples
{
public:
    void add(qint64 nanoseconds);
    int count() const { return int(m_samples.size()); }

    double medianMs() const;
    // Nearest rank: the smallest sample that at least `percent` % of the samples do not exceed.
    double percentileMs(int percent) const;
    double minMs() const;
    double maxMs() const;

private:
    std::vector<qint64> sorted() const;

    std::vector<qint64> m_samples;
};
