/*
 * Draws all numbers from one shared Mersenne Twister, which starts from its fixed default seed
 * until Randomize() is called.
 */
#include "Random.h"

#include <chrono>
#include <random>

namespace {
std::mt19937& generator()
{
    static std::mt19937 g;
    return g;
}
} // namespace

void Randomize()
{
    generator().seed(
        unsigned(std::chrono::system_clock::now().time_since_epoch().count() & 0xFFFFFFFF));
}

int Random(int n)
{
    if (n <= 0)
        return 0;
    return std::uniform_int_distribution<int>(0, n - 1)(generator());
}

int PeekRandom(int n)
{
    if (n <= 0)
        return 0;
    // Drawing from a copy leaves the shared state where it was.
    std::mt19937 copy = generator();
    return std::uniform_int_distribution<int>(0, n - 1)(copy);
}
