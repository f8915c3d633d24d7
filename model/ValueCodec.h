#pragma once
// Byte encodings of property values in the node library block, one reader and one writer per
// value type. Writers refuse values the format's field widths cannot hold.

#include "ALENodeProperties.h"
#include "ByteStream.h"

#include <stdexcept>

namespace sparkloom {

/// A value too large for the format (too many keys, points or characters).
class TWriteLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A type code that is not in the table of value types: its size is unknown, so nothing after
/// it can be trusted.
class TUnknownTypeCode : public std::runtime_error {
public:
    TUnknownTypeCode(std::uint16_t code, std::size_t position);
    std::uint16_t Code;
    std::size_t Position;
};

/// Real files carry code 0x204 with a 12-byte value that no class takes; kept opaque.
constexpr std::uint16_t kOpaqueTwelveByteCode = 0x204;
/// Bit 15 of a property's type field holds a boolean's value.
constexpr std::uint16_t kBooleanBit = 0x8000;

std::string ReadString(ByteReader& in);
void WriteString(ByteWriter& out, const std::string& s);
/// Reads into a, reusing what it holds; a read cut short leaves a partly filled.
void ReadInto(ByteReader& in, TFloatAnimation& a);
void ReadInto(ByteReader& in, TColorAnimation& a);
void ReadInto(ByteReader& in, TCurveAnimation& a);
void ReadInto(ByteReader& in, TTransformAnimation& a);
/// Reads a whole animation of type T into a new object.
template <class T> T ReadValue(ByteReader& in) {
    T value;
    ReadInto(in, value);
    return value;
}
void WriteFloatAnimation(ByteWriter& out, const TFloatAnimation& a);
void WriteColorAnimation(ByteWriter& out, const TColorAnimation& a);
void WriteCurveAnimation(ByteWriter& out, const TCurveAnimation& a);
void WriteTransformAnimation(ByteWriter& out, const TTransformAnimation& t);

/// Decodes a value of the field's own type into the field. typeField is the raw head (bit 15 set
/// for a true boolean). Node_Lifespan's largest single reads as +infinity.
void ReadIntoField(ByteReader& in, const TPropertySlot& slot, std::uint16_t typeField);
/// Writes head and value of one property.
void WriteProperty(ByteWriter& out, const TPropertySlot& slot);
/// Passes over a value by its type code and returns its bytes; throws TUnknownTypeCode.
std::span<const std::uint8_t> SkipValue(ByteReader& in, std::uint16_t code);

} // namespace sparkloom
