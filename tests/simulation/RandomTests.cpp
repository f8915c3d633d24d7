// The simulation's random source: the standard 32-bit Mersenne Twister sequence, and 0..999 by rejection.
#include "Random.h"

#include <gtest/gtest.h>
#include <random>

namespace sparkloom {
namespace {

TEST(Random, TheEngineGivesTheStandardSequenceAcrossManyRegenerations) {
    for (std::uint32_t seed : {0u, 1u, 5489u, 0xFFFFFFFFu, 123456789u}) {
        std::mt19937 reference(seed);
        TMersenneTwister engine(seed);
        for (int i = 0; i < 624 * 5 + 7; ++i)
            ASSERT_EQ(engine(), reference()) << "seed " << seed << " output " << i;
        engine.Seed(seed); // seeding again starts the sequence over
        reference.seed(seed);
        EXPECT_EQ(engine(), reference());
    }
}

TEST(Random, NumbersAtOrAboveTheLastFullThousandAreDrawnAgain) {
    // Seed 0's outputs, checked one by one against the rule on the standard engine.
    std::mt19937 reference(0);
    TRandom random(0);
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t v;
        do v = reference();
        while (v >= 4294967000u);
        ASSERT_EQ(random.Next1000(), static_cast<int>(v % 1000)) << i;
    }
}

} // namespace
} // namespace sparkloom
