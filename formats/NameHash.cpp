/*
 * Computes two unrelated 32-bit hashes over the bytes of a name: a table-driven one whose table is
 * built at compile time, and a multiplicative one that needs no table.
 */
#include "NameHash.h"

#include <array>

namespace sparkloom {

namespace {

constexpr std::array<std::uint32_t, 256> BuildTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            // Shift right keeping bit 31, as the game does.
            const std::uint32_t shifted = (c >> 1) | (c & 0x80000000u);
            c = (c & 1) ? (shifted ^ 0xEDB88320u) : shifted;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = BuildTable();
// Entry 1 would be 0x77073096 with a plain logical shift, so the build stops here if the
// sign-keeping shift is lost.
static_assert(kTable[1] == 0x09073096u && kTable[128] == 0xEDB88320u);

} // namespace

std::uint32_t NameHash(std::string_view name) {
    std::uint32_t h = 0xFFFFFFFFu;
    for (unsigned char b : name) h = ((h >> 8) & 0x00FFFFFFu) ^ kTable[(h ^ b) & 0xFF];
    return h ^ 0xFFFFFFFFu;
}

std::uint32_t TextureNameHash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char b : name) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

} // namespace sparkloom
