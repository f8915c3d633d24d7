#include "ValueCodec.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace sparkloom {

namespace {

constexpr std::size_t kMaxKeys = 255;
constexpr std::size_t kMaxPoints = 65535;
// The stored length is 16 bits. A string that fills all of them is written without its closing zero,
// as the reader takes it (the characters end at the stored length).
constexpr std::size_t kMaxStringBytes = 65535;

void CheckCount(std::size_t n, std::size_t limit, const char* what) {
    if (n > limit)
        throw TWriteLimitError(std::to_string(n) + " " + what + ", the format holds at most " +
                               std::to_string(limit));
}

// The transform head: only its fourth byte is read. Game files store a transform that is not in
// force as the head with a zero fourth byte and nothing after it; written the same way, so such
// transforms survive a save unchanged.
constexpr std::uint8_t kTransformHead[3] = {0x04, 0x03, 0x05};
constexpr std::uint8_t kTransformPresent = 0x80;

} // namespace

TUnknownTypeCode::TUnknownTypeCode(std::uint16_t code, std::size_t position)
    : std::runtime_error([code] {
          char buf[64];
          std::snprintf(buf, sizeof buf, "unknown value type code 0x%04X", code);
          return std::string(buf);
      }()),
      Code(code), Position(position) {}

std::string ReadString(ByteReader& in) {
    std::uint16_t length = in.U16();
    auto bytes = in.Bytes(length);
    if (length % 2 == 1) in.Skip(1);
    // The characters end at the first zero byte, as the game reads them.
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

void WriteString(ByteWriter& out, const std::string& s) {
    CheckCount(s.size(), kMaxStringBytes, "bytes in a string");
    const bool terminated = s.size() < kMaxStringBytes;
    const auto length = static_cast<std::uint16_t>(s.size() + (terminated ? 1 : 0));
    out.U16(length);
    out.Bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    if (terminated) out.U8(0);
    if (length % 2 == 1) out.U8(0);
}

namespace {

// Float and colour animations share their layout; only the value after each time differs.
// Fills a, whatever it held: the vectors it has are reused, so reading into the same object again
// allocates only where it grows.
template <class Animation, class ReadItem>
void ReadKeyedInto(ByteReader& in, Animation& a, ReadItem readItem) {
    a.Interpolation = static_cast<TInterpolation>(in.U8());
    a.Keys.resize(in.U8());
    for (auto& key : a.Keys) {
        key.Time = in.F32();
        key.Interpolation = static_cast<TInterpolation>(in.U8());
        key.Values.resize(in.U8());
        for (auto& v : key.Values) {
            v.Time = in.F32();
            readItem(v);
        }
    }
    a.Invalidate();
}

template <class Animation, class WriteValue>
void WriteKeyed(ByteWriter& out, const Animation& a, WriteValue writeValue) {
    CheckCount(a.Keys.size(), kMaxKeys, "keys");
    out.U8(static_cast<std::uint8_t>(a.Interpolation));
    out.U8(static_cast<std::uint8_t>(a.Keys.size()));
    for (const auto& key : a.Keys) {
        CheckCount(key.Values.size(), kMaxKeys, "values in a key");
        out.F32(key.Time);
        out.U8(static_cast<std::uint8_t>(key.Interpolation));
        out.U8(static_cast<std::uint8_t>(key.Values.size()));
        for (const auto& v : key.Values) {
            out.F32(v.Time);
            writeValue(v);
        }
    }
}

} // namespace

void ReadInto(ByteReader& in, TFloatAnimation& a) {
    ReadKeyedInto(in, a, [&](TTimeValue1s& v) { v.Value = in.F32(); });
}

void WriteFloatAnimation(ByteWriter& out, const TFloatAnimation& a) {
    WriteKeyed(out, a, [&](const TTimeValue1s& v) { out.F32(v.Value); });
}

void ReadInto(ByteReader& in, TColorAnimation& a) {
    ReadKeyedInto(in, a, [&](TTimeValue3f& v) {
        for (auto& c : v.Value) c = in.F32();
    });
}

void WriteColorAnimation(ByteWriter& out, const TColorAnimation& a) {
    WriteKeyed(out, a, [&](const TTimeValue3f& v) {
        for (float c : v.Value) out.F32(c);
    });
}

void ReadInto(ByteReader& in, TCurveAnimation& a) {
    a.Interpolation = static_cast<TInterpolation>(in.U8());
    a.Keys.resize(in.U8());
    for (auto& key : a.Keys) {
        key.Time = in.F32();
        key.Value = in.F32();
        key.Loop = static_cast<TLoop>(in.U16());
        std::uint16_t count = in.U16();
        if (count == 0) key.Loop = TLoop::None;
        key.Points.clear();
        key.Points.reserve(count);
        for (std::uint16_t i = 0; i < count; ++i) {
            TTimeValue3f pt;
            pt.Time = in.F32();
            for (auto& c : pt.Value) c = in.F32();
            // A point at the time of the one before replaces it.
            if (!key.Points.empty() && key.Points.back().Time == pt.Time)
                key.Points.back() = pt;
            else
                key.Points.push_back(pt);
        }
        key.UpdateLength();
    }
    a.Invalidate();
}

void WriteCurveAnimation(ByteWriter& out, const TCurveAnimation& a) {
    CheckCount(a.Keys.size(), kMaxKeys, "keys");
    out.U8(static_cast<std::uint8_t>(a.Interpolation));
    out.U8(static_cast<std::uint8_t>(a.Keys.size()));
    for (const auto& key : a.Keys) {
        CheckCount(key.Points.size(), kMaxPoints, "points in a key");
        out.F32(key.Time);
        out.F32(key.Value);
        out.U16(key.Points.empty() ? 0 : static_cast<std::uint16_t>(key.Loop));
        out.U16(static_cast<std::uint16_t>(key.Points.size()));
        for (const auto& pt : key.Points) {
            out.F32(pt.Time);
            for (float c : pt.Value) out.F32(c);
        }
    }
}

void ReadInto(ByteReader& in, TTransformAnimation& t) {
    auto head = in.Bytes(4);
    if (head[3] == 0) {
        t.Init();
        return;
    }
    for (auto& c : t.Components) ReadInto(in, c);
    t.Enabled = true;
    t.Invalidate();
}

void WriteTransformAnimation(ByteWriter& out, const TTransformAnimation& t) {
    out.Bytes(kTransformHead);
    out.U8(t.Enabled ? kTransformPresent : 0);
    if (!t.Enabled) return;
    for (const auto& c : t.Components) WriteCurveAnimation(out, c);
}

namespace {

// An animation is read whole into a scratch object and only then exchanged with the field, so a
// value cut short leaves the field as it was; the field's old storage stays in the scratch object
// and is reused by the next read, so reading a file allocates little beyond what it keeps.
template <class T> void Exchange(T& a, T& b) {
    std::swap(a.Interpolation, b.Interpolation);
    a.Keys.swap(b.Keys);
    a.Invalidate();
    b.Invalidate();
}

void Exchange(TTransformAnimation& a, TTransformAnimation& b) {
    for (std::size_t i = 0; i < a.Components.size(); ++i) Exchange(a.Components[i], b.Components[i]);
    std::swap(a.Enabled, b.Enabled);
    a.Invalidate();
    b.Invalidate();
}

template <class T> void ReadThroughScratch(ByteReader& in, T& field) {
    thread_local T scratch;
    ReadInto(in, scratch);
    Exchange(field, scratch);
}

} // namespace

void ReadIntoField(ByteReader& in, const TPropertySlot& slot, std::uint16_t typeField) {
    std::visit(
        [&](auto* field) {
            using T = std::remove_pointer_t<decltype(field)>;
            if constexpr (std::is_same_v<T, bool>)
                *field = (typeField & kBooleanBit) != 0;
            else if constexpr (std::is_same_v<T, std::int32_t>)
                *field = in.I32();
            else if constexpr (std::is_same_v<T, float>) {
                float v = in.F32();
                // The game stores "never expires" as the largest single.
                if (slot.Info->Id == prop::Node_Lifespan.Id && v == std::numeric_limits<float>::max())
                    v = std::numeric_limits<float>::infinity();
                *field = v;
            } else if constexpr (std::is_same_v<T, std::string>)
                *field = ReadString(in);
            else if constexpr (std::is_same_v<T, TIntegerPair>) {
                field->First = in.I32();
                field->Second = in.I32();
            } else {
                ReadThroughScratch(in, *field); // one of the four animations
            }
        },
        slot.Field);
}

void WriteProperty(ByteWriter& out, const TPropertySlot& slot) {
    auto code = static_cast<std::uint16_t>(slot.Info->Type);
    std::visit(
        [&](auto* field) {
            using T = std::remove_pointer_t<decltype(field)>;
            if constexpr (std::is_same_v<T, bool>) {
                out.U16(*field ? (code | kBooleanBit) : code);
                out.U32(slot.Info->Id);
                return;
            } else {
                out.U16(code);
                out.U32(slot.Info->Id);
                if constexpr (std::is_same_v<T, std::int32_t>)
                    out.I32(*field);
                else if constexpr (std::is_same_v<T, float>)
                    out.F32(*field);
                else if constexpr (std::is_same_v<T, std::string>)
                    WriteString(out, *field);
                else if constexpr (std::is_same_v<T, TIntegerPair>) {
                    out.I32(field->First);
                    out.I32(field->Second);
                } else if constexpr (std::is_same_v<T, TTransformAnimation>)
                    WriteTransformAnimation(out, *field);
                else if constexpr (std::is_same_v<T, TFloatAnimation>)
                    WriteFloatAnimation(out, *field);
                else if constexpr (std::is_same_v<T, TColorAnimation>)
                    WriteColorAnimation(out, *field);
                else
                    WriteCurveAnimation(out, *field);
            }
        },
        slot.Field);
}

std::span<const std::uint8_t> SkipValue(ByteReader& in, std::uint16_t code) {
    const std::size_t start = in.Position();
    switch (static_cast<TValueType>(code)) {
    case TValueType::Boolean:
        break;
    case TValueType::Integer:
    case TValueType::Single:
        in.Skip(4);
        break;
    case TValueType::IntegerPair:
        in.Skip(8);
        break;
    case TValueType::String:
        ReadString(in);
        break;
    case TValueType::Transform:
        ReadValue<TTransformAnimation>(in);
        break;
    case TValueType::FloatAnimation:
        ReadValue<TFloatAnimation>(in);
        break;
    case TValueType::ColorAnimation:
        ReadValue<TColorAnimation>(in);
        break;
    case TValueType::CurveAnimation:
        ReadValue<TCurveAnimation>(in);
        break;
    default:
        if (code == kOpaqueTwelveByteCode)
            in.Skip(12);
        else
            throw TUnknownTypeCode(code, start);
    }
    const std::size_t end = in.Position();
    in.Seek(start);
    return in.Bytes(end - start);
}

} // namespace sparkloom
