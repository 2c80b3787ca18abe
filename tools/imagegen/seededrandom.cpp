/*
 * Deterministic generator: each next() advances a 64-bit counter and mixes it into 32 bits.
 * between() reduces that with a modulo into the inclusive range; for example, 0..7 gives a span of
 * 8. unit() divides by 2^32, giving [0, 1).
 */
#include "tools/imagegen/seededrandom.h"

SeededRandom::SeededRandom(std::uint64_t seed) : m_state(seed) {}

std::uint32_t SeededRandom::next()
{
    // splitmix64 step, upper half of the mix.
    m_state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z >> 32);
}

int SeededRandom::between(int low, int high)
{
    const std::uint32_t span = static_cast<std::uint32_t>(high - low) + 1U;
    return low + static_cast<int>(next() % span);
}

double SeededRandom::unit()
{
    return next() / 4294967296.0;
}
