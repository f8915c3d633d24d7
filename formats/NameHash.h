#pragma once
// The game's 32-bit name hash of node, effect and property names. It is not standard CRC-32:
// its table is built with an arithmetic shift, so the top bits of the entries differ.

#include <cstdint>
#include <string_view>

namespace sparkloom {

std::uint32_t NameHash(std::string_view name);

/// 32-bit FNV-1a over the bytes; identifies texture names.
std::uint32_t TextureNameHash(std::string_view name);

} // namespace sparkloom
