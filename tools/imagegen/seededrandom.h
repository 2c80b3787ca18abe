#pragma once

#include <cstdint>

// A small fixed-algorithm generator, so that the same seed draws the same picture with every
// compiler and library (the standard distributions are not portable).
class SeededRandom
{
public:
    explicit SeededRandom(std::uint64_t seed);

    std::uint32_t next();
    int between(int low, int high); // inclusive on both ends
    double unit();                  // in [0, 1)

private:
    std::uint64_t m_state;
};
