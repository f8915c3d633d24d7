#pragma once
// Damaged files that the stb_image version we build against mishandles: it would loop forever or
// write past its own tables. They are recognised here, walking the bytes the way its readers do,
// and refused before stb_image sees them.

#include <cstdint>
#include <span>
#include <string>

namespace sparkloom {

/// Why stb_image must not be given these bytes, or an empty string when it may.
std::string StbImageHazard(std::span<const std::uint8_t> bytes);

} // namespace sparkloom
