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

/// stb_image reads zeros past the end of the bytes and so decodes every pixel a header claims,
/// whatever the file holds. This refuses a width x height that the bytes could not hold even at
/// their format's best compression (raw formats: their bits per pixel), or returns an empty string.
std::string StbImageSizeHazard(std::span<const std::uint8_t> bytes, int width, int height);

} // namespace sparkloom
