#pragma once
// The simulation's one pseudo-random source. Uniform integers in 0..999 are drawn by taking
// 32-bit outputs until one is below 4294967000 (a multiple of 1000) and using it modulo 1000.

#include <cstdint>

namespace sparkloom {

/// The 32-bit Mersenne Twister (the sequence of std::mt19937 for the same seed), with its state
/// regenerated in three straight loops over 32-bit words that the compiler vectorises: the
/// simulation draws millions of numbers a second and the library's engine was a sixth of a step.
class TMersenneTwister {
public:
    explicit TMersenneTwister(std::uint32_t seed = 5489u) { Seed(seed); }
    void Seed(std::uint32_t seed) {
        state_[0] = seed;
        for (std::uint32_t i = 1; i < kSize; ++i)
            state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
        index_ = kSize;
    }
    std::uint32_t operator()() {
        if (index_ >= kSize) Twist();
        return Temper(state_[index_++]);
    }
    /// The next outputs, as many as the state holds before it must be regenerated and at most n (at
    /// least one): the same numbers as that many calls, in a loop the compiler vectorises.
    std::uint32_t Next(std::uint32_t* out, std::uint32_t n) {
        if (index_ >= kSize) Twist();
        const std::uint32_t take = n < kSize - index_ ? n : kSize - index_;
        const std::uint32_t* from = state_ + index_;
#pragma omp simd
        for (std::uint32_t i = 0; i < take; ++i) out[i] = Temper(from[i]);
        index_ += take;
        return take;
    }

private:
    static constexpr std::uint32_t kSize = 624, kShift = 397;
    static std::uint32_t Temper(std::uint32_t y) {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        return y ^ (y >> 18);
    }
    static std::uint32_t Mix(std::uint32_t upper, std::uint32_t lower, std::uint32_t ahead) {
        const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
        return ahead ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
    }
    void Twist() {
        std::uint32_t i = 0;
        for (; i < kSize - kShift; ++i) state_[i] = Mix(state_[i], state_[i + 1], state_[i + kShift]);
        for (; i < kSize - 1; ++i) state_[i] = Mix(state_[i], state_[i + 1], state_[i + kShift - kSize]);
        state_[kSize - 1] = Mix(state_[kSize - 1], state_[0], state_[kShift - 1]);
        index_ = 0;
    }

    alignas(64) std::uint32_t state_[kSize];
    std::uint32_t index_ = kSize;
};

class TRandom {
public:
    explicit TRandom(std::uint32_t seed = 5489u) : engine_(seed) {}
    void Seed(std::uint32_t seed) { engine_.Seed(seed); }
    int Next1000() {
        for (;;) {
            const std::uint32_t v = engine_();
            if (v < kLimit) return static_cast<int>(v % 1000);
        }
    }
    /// n numbers as n calls of Next1000 give them, drawn in blocks.
    void Fill1000(int* out, std::size_t n) {
        std::uint32_t raw[256];
        while (n > 0) {
            const std::uint32_t got = engine_.Next(raw, n < 256 ? static_cast<std::uint32_t>(n) : 256u);
            std::uint32_t refused = 0;
#pragma omp simd reduction(| : refused)
            for (std::uint32_t i = 0; i < got; ++i) refused |= raw[i] >= kLimit ? 1u : 0u;
            if (refused == 0) {
#pragma omp simd
                for (std::uint32_t i = 0; i < got; ++i) out[i] = static_cast<int>(raw[i] % 1000);
                out += got;
                n -= got;
            } else {
                // Rare: an output above the limit is skipped, as Next1000 skips it.
                for (std::uint32_t i = 0; i < got; ++i)
                    if (raw[i] < kLimit) *out++ = static_cast<int>(raw[i] % 1000), --n;
            }
        }
    }
    /// 0.000 to 0.999 in steps of 0.001.
    float Rand01() { return static_cast<float>(Next1000()) * 0.001f; }
    /// -0.500 to 0.499 in steps of 0.001.
    float RandSigned() { return static_cast<float>(Next1000() - 500) * 0.001f; }

private:
    static constexpr std::uint32_t kLimit = 4294967000u;
    TMersenneTwister engine_;
};

} // namespace sparkloom
