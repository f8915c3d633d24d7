#pragma once
// The simulation's one pseudo-random source. Uniform integers in 0..999 are drawn by taking
// 32-bit outputs until one is below 4294967000 (a multiple of 1000) and using it modulo 1000.

#include <cstdint>
#include <random>

namespace sparkloom {

class TRandom {
public:
    explicit TRandom(std::uint32_t seed = 5489u) : engine_(seed) {}
    void Seed(std::uint32_t seed) { engine_.seed(seed); }
    int Next1000() {
        for (;;) {
            const std::uint32_t v = engine_();
            if (v < kLimit) return static_cast<int>(v % 1000);
        }
    }
    /// 0.000 to 0.999 in steps of 0.001.
    float Rand01() { return static_cast<float>(Next1000()) * 0.001f; }
    /// -0.500 to 0.499 in steps of 0.001.
    float RandSigned() { return static_cast<float>(Next1000() - 500) * 0.001f; }

private:
    static constexpr std::uint32_t kLimit = 4294967000u;
    std::mt19937 engine_;
};

} // namespace sparkloom
