// The simulation's random source: the standard 32-bit Mersenne Twister sequence, and 0..999 by rejection.
#include "Random.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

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

TEST(Random, NumbersDrawnInBlocksAreTheOnesDrawnOneByOne) {
    // Seed 293's output 8197 is above the last full thousand: the blocks must skip it as well.
    std::mt19937 reference(293);
    bool refused = false;
    for (int i = 0; i < 9000; ++i) refused |= reference() >= 4294967000u;
    ASSERT_TRUE(refused);
    TRandom one(293), blocks(293);
    std::vector<int> drawn;
    // Block sizes that cross the regeneration of the state at odd places.
    for (std::size_t size : {1u, 7u, 255u, 256u, 257u, 623u, 624u, 1000u, 3001u, 5000u}) {
        const std::size_t at = drawn.size();
        drawn.resize(at + size);
        blocks.Fill1000(drawn.data() + at, size);
    }
    ASSERT_GT(drawn.size(), 9000u);
    for (std::size_t i = 0; i < drawn.size(); ++i) ASSERT_EQ(drawn[i], one.Next1000()) << i;
    EXPECT_EQ(blocks.Next1000(), one.Next1000());
}

} // namespace
} // namespace sparkloom
