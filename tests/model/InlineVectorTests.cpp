// The inline vector behaves as std::vector does through every operation the model uses, inline and
// on the heap and across the change between them. Strings as elements let the sanitizer builds see a
// lost, doubled or stale element.
#include "InlineVector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace sparkloom;

namespace {

using TStrings = TInlineVector<std::string, 2>;

std::string Item(int n) {
    // Long enough to live on the heap, so that a copy that is not made shows.
    return "element number " + std::to_string(n) + " of the inline vector under test";
}

void ExpectSame(const TStrings& actual, const std::vector<std::string>& expected, int step) {
    ASSERT_EQ(actual.size(), expected.size()) << "step " << step;
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "step " << step;
    EXPECT_TRUE(actual == expected);
    EXPECT_EQ(actual.HeapBytes() == 0, actual.capacity() == 2);
}

} // namespace

TEST(InlineVector, FollowsStdVectorThroughRandomOperations) {
    std::mt19937 random(7);
    TStrings actual;
    std::vector<std::string> expected;
    for (int step = 0; step < 4000; ++step) {
        const auto at = [&](std::size_t size) { return static_cast<std::ptrdiff_t>(random() % (size + 1)); };
        switch (random() % 12) {
        case 0:
        case 1:
            actual.push_back(Item(step));
            expected.push_back(Item(step));
            break;
        case 2:
            if (!expected.empty()) {
                // An element of the vector itself, pushed while the vector may have to grow.
                const std::size_t from = random() % expected.size();
                actual.push_back(actual[from]);
                expected.push_back(expected[from]);
            }
            break;
        case 3: {
            const auto where = at(expected.size());
            actual.insert(actual.begin() + where, Item(step));
            expected.insert(expected.begin() + where, Item(step));
            break;
        }
        case 4:
            if (!expected.empty()) {
                const auto where = at(expected.size() - 1);
                actual.erase(actual.begin() + where);
                expected.erase(expected.begin() + where);
            }
            break;
        case 5:
            if (!expected.empty()) {
                actual.pop_back();
                expected.pop_back();
            }
            break;
        case 6: {
            const std::size_t n = random() % 6;
            actual.resize(n, Item(step));
            expected.resize(n, Item(step));
            break;
        }
        case 7: {
            // Copied, moved and swapped through a second vector, each of either storage.
            TStrings other(actual);
            actual.clear();
            TStrings moved(std::move(other));
            EXPECT_TRUE(other.empty());
            actual = std::move(moved);
            TStrings swapped{Item(-1)};
            swapped.swap(actual);
            actual.swap(swapped);
            break;
        }
        case 8: {
            TStrings copy;
            copy = actual;
            actual = copy;
            actual = static_cast<TStrings&>(actual); // assigned to itself
            break;
        }
        case 9:
            if (random() % 4 == 0) {
                actual.clear();
                expected.clear();
            }
            break;
        case 10: {
            const std::size_t n = random() % 4;
            actual.assign(n, Item(step));
            expected.assign(n, Item(step));
            break;
        }
        default:
            actual.emplace_back(3, 'x');
            expected.emplace_back(3, 'x');
            break;
        }
        ExpectSame(actual, expected, step);
    }
}

TEST(InlineVector, KeepsUpToItsInlineCountWithoutTheHeap) {
    TInlineVector<float, 1> one{1.0f};
    EXPECT_EQ(one.HeapBytes(), 0u);
    one.push_back(2.0f);
    EXPECT_GE(one.HeapBytes(), 2 * sizeof(float));
    one.clear();
    EXPECT_GE(one.capacity(), 2u); // cleared, the room stays, as a std::vector keeps it
    TInlineVector<float, 1> moved(std::move(one));
    EXPECT_EQ(one.HeapBytes(), 0u); // the moved-from vector gave its block away
    EXPECT_THROW(moved.at(0), std::out_of_range);
}
