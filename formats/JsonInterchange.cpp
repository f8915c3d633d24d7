/*
 * Turns a TEffectLibrary, or one property value, into JSON text and back. Writing builds a Json
 * tree, which Serialize prints with its own layout and number format; reading parses the text and
 * hands the tree to TImporter, which checks members as it goes and throws a TJsonError naming the
 * path of the first fault. Nodes are imported before effects because instances refer to them by
 * name, and within an effect the instances come before parents and links. The result is built
 * apart from the caller's document and replaces it only when the whole import has succeeded.
 */
#include "JsonInterchange.h"

#include "EffectLibraryBlock.h"
#include "NameHash.h"
#include "ValueCodec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace sparkloom {

namespace {

// Singles are parsed as singles, so every value reads back exactly.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, float>;

// ---- Writing ----

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    // Two lower-case digits a byte, high half first: 0xA3 becomes "a3". ParseHexBytes reads this
    // form back.
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// digits is the least width, filled up with zeros: 0x1F with 4 digits gives "0x001F". A wider
// value is not cut.
std::string HexWord(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// JSON has no literal for NaN or infinity, so these become strings, which ToSingle understands.
// Singles of the tree go through here, so that Serialize meets them as plain numbers or as
// strings.
Json Single(float v) {
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

// Loop and interpolation are written as their numbers, and each point as an array of its time and
// three values. The importer's function of the same name reads this form.
Json Curve(const TCurveAnimation& a) {
    Json keys = Json::array();
    for (const auto& k : a.Keys) {
        Json points = Json::array();
        for (const auto& p : k.Points)
            points.push_back({Single(p.Time), Single(p.Value[0]), Single(p.Value[1]), Single(p.Value[2])});
        keys.push_back({{"time", Single(k.Time)},
                        {"value", Single(k.Value)},
                        {"loop", static_cast<int>(k.Loop)},
                        {"points", points}});
    }
    return {{"interpolation", static_cast<int>(a.Interpolation)}, {"keys", keys}};
}

// Common form of the float and color animations. The interpolation appears twice on purpose: once
// for the animation and once for each key. value turns one timed value into its array.
template <class Animation, class ValueToJson> Json Keyed(const Animation& a, ValueToJson value) {
    Json keys = Json::array();
    for (const auto& k : a.Keys) {
        Json values = Json::array();
        for (const auto& v : k.Values) values.push_back(value(v));
        keys.push_back({{"time", Single(k.Time)},
                        {"interpolation", static_cast<int>(k.Interpolation)},
                        {"values", values}});
    }
    return {{"interpolation", static_cast<int>(a.Interpolation)}, {"keys", keys}};
}

// Picks the form by the type the field points to; the last branch takes the one type left, the
// curve animation. Text is widened to UTF-8 first, because the library refuses to dump strings
// that are not valid UTF-8.
Json ValueToJson(const TPropertyField& field) {
    return std::visit(
        [](auto* f) -> Json {
            using T = std::remove_pointer_t<decltype(f)>;
            if constexpr (std::is_same_v<T, bool>)
                return *f;
            else if constexpr (std::is_same_v<T, std::int32_t>)
                return *f;
            else if constexpr (std::is_same_v<T, float>)
                return Single(*f);
            else if constexpr (std::is_same_v<T, std::string>)
                return Latin1ToUtf8(*f);
            else if constexpr (std::is_same_v<T, TIntegerPair>)
                return Json::array({f->First, f->Second});
            else if constexpr (std::is_same_v<T, TTransformAnimation>) {
                Json components = Json::array();
                for (const auto& c : f->Components) components.push_back(Curve(c));
                return {{"enabled", f->Enabled}, {"components", components}};
            } else if constexpr (std::is_same_v<T, TFloatAnimation>)
                return Keyed(*f, [](const TTimeValue1s& v) {
                    return Json::array({Single(v.Time), Single(v.Value)});
                });
            else if constexpr (std::is_same_v<T, TColorAnimation>)
                return Keyed(*f, [](const TTimeValue3f& v) {
                    return Json::array(
                        {Single(v.Time), Single(v.Value[0]), Single(v.Value[1]), Single(v.Value[2])});
                });
            else
                return Curve(*f);
        },
        field);
}

// Prints the tree by recursion in place of the library's dump, so that singles get the form of
// FormatSingle and short arrays stay on one line. indent counts levels, not spaces. Strings,
// integers, booleans and null still go through dump, which also does the escaping.
void Serialize(const Json& j, std::string& out, int indent) {
    auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    switch (j.type()) {
    case Json::value_t::number_float:
        out += FormatSingle(j.get<float>());
        break;
    case Json::value_t::object: {
        if (j.empty()) {
            out += "{}";
            break;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            if (!first) out += ',';
            first = false;
            newline(indent + 1);
            // Wrapping the key in a Json value has the library quote and escape it.
            out += Json(key).dump() + ": ";
            Serialize(value, out, indent + 1);
        }
        newline(indent);
        out += '}';
        break;
    }
    case Json::value_t::array: {
        // An array without arrays or objects in it goes on one line, as in [0, 1.5, 2, 3];
        // otherwise each element gets a line of its own. An empty array counts as flat and prints
        // as [].
        bool flat = true;
        for (const auto& v : j) flat = flat && !v.is_structured();
        out += '[';
        bool first = true;
        for (const auto& v : j) {
            if (!first) out += flat ? ", " : ",";
            first = false;
            if (!flat) newline(indent + 1);
            Serialize(v, out, indent + 1);
        }
        if (!flat && !j.empty()) newline(indent);
        out += ']';
        break;
    }
    default:
        out += j.dump();
        break;
    }
}

// ---- Reading ----

class TImporter {
public:
    TImporter(TEffectLibrary& doc, TLoadIssues& issues) : doc_(doc), issues_(issues) {}

    /// Reads a value of the field's type into it; throws TJsonError and leaves it as it was.
    static void ImportValue(const TPropertyField& field, const Json& v) {
        // SetValue reads slot.Info for singles, so even a value that belongs to no node needs an
        // Info to point to.
        static constexpr TPropertyInfo kAnyValue{"value", 0, TValueType::Boolean};
        std::visit(
            [&](auto* f) {
                // SetValue may have stored part of a value when it throws: for the pair [5, "x"]
                // the first number is already in place. Working on a copy keeps the caller's field
                // whole.
                auto read = *f;
                SetValue({&kAnyValue, &read}, v, "value");
                *f = std::move(read);
            },
            field);
    }

    // Stops at the first fault by throwing, with the document then filled only up to that point;
    // the caller must discard it.
    void Import(const Json& root) {
        Expect(root.is_object(), "", "the document must be a JSON object");
        const Json& format = Field(root, "format", "");
        Expect(format.is_string() && format.get_ref<const std::string&>() == kJsonFormatName, "format",
               std::string("must be \"") + kJsonFormatName + "\"");
        const Json& version = Field(root, "version", "");
        // Tests for an integer first, so a version written as 1.0 is refused, as is one given as
        // text.
        Expect(version.is_number_integer() &&
                   ToInteger(version, "version", INT32_MIN, INT32_MAX) == kJsonFormatVersion,
               "version", "must be " + std::to_string(kJsonFormatVersion));
        // Both versions may be left out and then take the default, unlike the format, the version
        // and the two arrays.
        doc_.NodeLibraryVersion = root.contains("nodeLibraryVersion")
                                      ? ToSingle(root["nodeLibraryVersion"], "nodeLibraryVersion")
                                      : kDefaultLibraryVersion;
        doc_.EffectLibraryVersion = root.contains("effectLibraryVersion")
                                        ? ToSingle(root["effectLibraryVersion"], "effectLibraryVersion")
                                        : kDefaultLibraryVersion;
        const Json& nodes = Member(root, "nodes", "", Json::value_t::array);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            ImportNode(nodes[i], "nodes[" + std::to_string(i) + "]");
        // Built once the nodes are complete and before the effects, which look names up in it. Of
        // two nodes with the same name the first is found, since emplace keeps an existing key.
        for (const auto& n : doc_.Nodes) byName_.emplace(n->Name(), n.get());
        const Json& effects = Member(root, "effects", "", Json::value_t::array);
        for (std::size_t i = 0; i < effects.size(); ++i)
            ImportEffect(effects[i], "effects[" + std::to_string(i) + "]");
    }

private:
    // Puts the path before the message, as in "nodes[2].type: missing"; a fault of the root has no
    // path and gets no colon.
    [[noreturn]] static void Fail(const std::string& path, const std::string& what) {
        throw TJsonError((path.empty() ? std::string() : path + ": ") + what);
    }
    // A function, not a macro: the arguments are evaluated even when ok is true, so they must be
    // valid in both cases.
    static void Expect(bool ok, const std::string& path, const std::string& what) {
        if (!ok) Fail(path, what);
    }
    static std::string At(const std::string& path, const char* key) {
        return path.empty() ? key : path + "." + key;
    }
    // The check with contains is needed because operator[] on a constant object must not be given
    // an absent key. A member that is present but null passes. The reference points into the
    // object and lives no longer than it.
    static const Json& Field(const Json& object, const char* key, const std::string& path) {
        Expect(object.is_object(), path, "expected an object");
        Expect(object.contains(key), At(path, key), "missing");
        return object[key];
    }
    // type must be array or object, as the message knows no other.
    static const Json& Member(const Json& object, const char* key, const std::string& path,
                              Json::value_t type) {
        const Json& v = Field(object, key, path);
        Expect(v.type() == type, At(path, key),
               std::string("must be ") + (type == Json::value_t::array ? "an array" : "an object"));
        return v;
    }

    // Integers are accepted because a whole single such as 2 is printed without a decimal point
    // and is parsed as an integer.
    static float ToSingle(const Json& v, const std::string& path) {
        if (v.is_number_float()) return v.get<float>();
        // Asked before is_number_integer, which is true for unsigned numbers too; taken as signed,
        // a number above the signed range would turn negative.
        if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
        if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
        if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (s == "inf") return std::numeric_limits<float>::infinity();
            if (s == "-inf") return -std::numeric_limits<float>::infinity();
            // Only the sign of a NaN is kept (0 times infinity makes a negative one), not its payload.
            if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
            if (s == "-nan") return std::copysign(std::numeric_limits<float>::quiet_NaN(), -1.0f);
        }
        Fail(path, "expected a number, \"inf\", \"-inf\", \"nan\" or \"-nan\"");
    }
    // Takes integers only, so 3.0 is refused. hi must not be negative, because it is compared as
    // an unsigned number below.
    static std::int64_t ToInteger(const Json& v, const std::string& path, std::int64_t lo, std::int64_t hi) {
        Expect(v.is_number_integer(), path, "expected an integer");
        const std::string range = "out of range " + std::to_string(lo) + ".." + std::to_string(hi);
        // Above the largest signed 64-bit integer the number only exists as unsigned.
        Expect(!v.is_number_unsigned() || v.get<std::uint64_t>() <= static_cast<std::uint64_t>(hi), path,
               range);
        const auto n = v.get<std::int64_t>();
        Expect(n >= lo && n <= hi, path, range);
        return n;
    }
    // The reverse of Latin1ToUtf8: each character up to U+00FF becomes one byte, and any character
    // above it is refused.
    static std::string ToBytes(const Json& v, const std::string& path) {
        Expect(v.is_string(), path, "expected a string");
        const auto& s = v.get_ref<const std::string&>();
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80)
                out += static_cast<char>(c);
            else if ((c & 0xE0) == 0xC0 && c <= 0xC3 && i + 1 < s.size()) {
                // Joins the low two bits of the lead byte with the low six of the next, which ++i
                // uses up. For C3 A9 that is 0xC0 | 0x29 = 0xE9. A lead byte of C4 or more would
                // need a ninth bit and fails instead.
                out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F));
            } else {
                Fail(path, "characters above U+00FF cannot be stored");
            }
        }
        return out;
    }
    // A size of 0 means any length. Callers that index the elements pass the exact size, so their
    // indexes are in range.
    static const Json& Array(const Json& v, const std::string& path, std::size_t size = 0) {
        Expect(v.is_array(), path, "expected an array");
        if (size != 0) Expect(v.size() == size, path, "expected " + std::to_string(size) + " elements");
        return v;
    }
    // Any number that fits a byte is taken, whether or not the enumeration has a name for it.
    static TInterpolation Interpolation(const Json& v, const std::string& path) {
        return static_cast<TInterpolation>(ToInteger(v, path, 0, 255));
    }

    // The interpolation mode and the keys, each with its time, as every animation has them;
    // readKey(json, path, key) reads the rest of a key.
    template <class Animation, class ReadKey>
    static Animation Animated(const Json& v, const std::string& path, ReadKey readKey) {
        // Callers get a complete animation or an exception, never one with part of its keys.
        Animation a;
        a.Interpolation = Interpolation(Field(v, "interpolation", path), path + ".interpolation");
        // The result must hold the keys of the JSON alone, whatever a newly made animation starts
        // with.
        a.Keys.clear();
        const Json& keys = Member(v, "keys", path, Json::value_t::array);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string kp = path + ".keys[" + std::to_string(i) + "]";
            typename Animation::TKeyValue key;
            // Set before readKey runs, so the callback receives a key that already has its time.
            key.Time = ToSingle(Field(keys[i], "time", kp), kp + ".time");
            readKey(keys[i], kp, key);
            a.Keys.push_back(std::move(key));
        }
        // The keys were filled in directly, so this has to follow the last of them.
        a.Invalidate();
        return a;
    }
    static TCurveAnimation Curve(const Json& v, const std::string& path) {
        return Animated<TCurveAnimation>(v, path, [](const Json& k, const std::string& kp, TCurveKey& key) {
            key.Value = ToSingle(Field(k, "value", kp), kp + ".value");
            // The range is that of an unsigned 16-bit number; the rule for keys without points is
            // checked once the points are known.
            key.Loop = static_cast<TLoop>(ToInteger(Field(k, "loop", kp), kp + ".loop", 0, 65535));
            const Json& points = Member(k, "points", kp, Json::value_t::array);
            // What a file cannot hold is refused rather than changed on the way: a key without points
            // stores no loop, and a point at the time of the one before replaces it when read.
            Expect(!points.empty() || key.Loop == TLoop::None, kp + ".loop",
                   "a key without points keeps no loop (0)");
            for (std::size_t p = 0; p < points.size(); ++p) {
                const std::string pp = kp + ".points[" + std::to_string(p) + "]";
                const Json& pt = Array(points[p], pp, 4);
                key.Points.push_back(
                    {ToSingle(pt[0], pp), {ToSingle(pt[1], pp), ToSingle(pt[2], pp), ToSingle(pt[3], pp)}});
                // Compares neighbours only: times 0, 1, 1 fail at points[2], while 0, 1, 0 pass
                // this test.
                Expect(p == 0 || key.Points[p].Time != key.Points[p - 1].Time, pp,
                       "a point at the time of the one before would replace it");
            }
            // Comes after the loop so that it sees the complete list of points.
            key.UpdateLength();
        });
    }
    // width is the number of elements in each entry of "values": 2 for a time and a value, 4 for a
    // time and three color values. Array has checked it by the time read indexes the entry.
    template <class Animation, class ReadValue>
    static Animation Keyed(const Json& v, const std::string& path, std::size_t width, ReadValue read) {
        using TKey = typename Animation::TKeyValue;
        return Animated<Animation>(v, path, [&](const Json& k, const std::string& kp, TKey& key) {
            key.Interpolation = Interpolation(Field(k, "interpolation", kp), kp + ".interpolation");
            const Json& values = Member(k, "values", kp, Json::value_t::array);
            for (std::size_t p = 0; p < values.size(); ++p) {
                const std::string vp = kp + ".values[" + std::to_string(p) + "]";
                key.Values.push_back(read(Array(values[p], vp, width), vp));
            }
        });
    }

    // Writes into the field that the slot points to. The field may be partly changed when this
    // throws, so callers pass one that can be thrown away: a copy in ImportValue, a node not yet
    // in the document in ImportNode.
    static void SetValue(const TPropertySlot& slot, const Json& v, const std::string& path) {
        std::visit(
            [&](auto* f) {
                using T = std::remove_pointer_t<decltype(f)>;
                if constexpr (std::is_same_v<T, bool>) {
                    Expect(v.is_boolean(), path, "expected true or false");
                    *f = v.get<bool>();
                } else if constexpr (std::is_same_v<T, std::int32_t>)
                    *f = static_cast<std::int32_t>(ToInteger(v, path, INT32_MIN, INT32_MAX));
                else if constexpr (std::is_same_v<T, float>) {
                    *f = ToSingle(v, path);
                    // The game stores "never expires" as the largest single, so that is how it reads.
                    Expect(slot.Info->Id != prop::Node_Lifespan.Id || *f != std::numeric_limits<float>::max(),
                           path, "the largest single means a life span that never ends: write \"inf\"");
                } else if constexpr (std::is_same_v<T, std::string>)
                    *f = ToBytes(v, path);
                else if constexpr (std::is_same_v<T, TIntegerPair>) {
                    const Json& a = Array(v, path, 2);
                    f->First = static_cast<std::int32_t>(ToInteger(a[0], path, INT32_MIN, INT32_MAX));
                    f->Second = static_cast<std::int32_t>(ToInteger(a[1], path, INT32_MIN, INT32_MAX));
                } else if constexpr (std::is_same_v<T, TTransformAnimation>) {
                    const Json& enabled = Field(v, "enabled", path);
                    Expect(enabled.is_boolean(), path + ".enabled", "expected true or false");
                    // A transform needs exactly nine curves, so the loop below can index them
                    // without a further check.
                    const Json& components = Array(Field(v, "components", path), path + ".components", 9);
                    TTransformAnimation t;
                    for (int i = 0; i < 9; ++i)
                        t.Components[i] =
                            Curve(components[i], path + ".components[" + std::to_string(i) + "]");
                    // Set before the comparison below, which covers Enabled as well: a disabled
                    // transform passes only if it equals a newly made one in full.
                    t.Enabled = enabled.get<bool>();
                    // A transform not in force is stored without its curves.
                    Expect(t.Enabled || t == TTransformAnimation(), path + ".components",
                           "a transform that is not enabled keeps only the identity's curves");
                    *f = t;
                } else if constexpr (std::is_same_v<T, TFloatAnimation>)
                    *f = Keyed<TFloatAnimation>(v, path, 2, [](const Json& a, const std::string& p) {
                        return TTimeValue1s{ToSingle(a[0], p), ToSingle(a[1], p)};
                    });
                else if constexpr (std::is_same_v<T, TColorAnimation>)
                    *f = Keyed<TColorAnimation>(v, path, 4, [](const Json& a, const std::string& p) {
                        return TTimeValue3f{ToSingle(a[0], p),
                                            {ToSingle(a[1], p), ToSingle(a[2], p), ToSingle(a[3], p)}};
                    });
                else
                    *f = Curve(v, path);
            },
            slot.Field);
    }

    // max narrows the result to the width of its destination: with 0xFFFF, "0x12345" is a valid
    // number but is refused. Either case of x and of the digits is read.
    static std::uint32_t ParseHex(const Json& v, const std::string& path, std::uint32_t max) {
        Expect(v.is_string(), path, "expected a hexadecimal string such as \"0x1A2B\"");
        const auto& s = v.get_ref<const std::string&>();
        std::uint32_t n = 0;
        Expect(s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'), path,
               "expected 0x and hex digits");
        // from_chars does not accept a 0x prefix, so it starts after it. It stops at the first
        // character that is not a digit, hence the test that it reached the end: "0x12G" would
        // otherwise read as 0x12. More than 32 bits shows up as an error in ec.
        auto [ptr, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), n, 16);
        Expect(ec == std::errc() && ptr == s.data() + s.size() && n <= max, path,
               "not a valid hexadecimal number");
        return n;
    }
    // The even length is checked first, so each step has two characters to read. An empty string
    // gives no bytes.
    static std::vector<std::uint8_t> ParseHexBytes(const Json& v, const std::string& path) {
        Expect(v.is_string() && v.get_ref<const std::string&>().size() % 2 == 0, path,
               "expected pairs of hex digits");
        const auto& s = v.get_ref<const std::string&>();
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < s.size(); i += 2) {
            std::uint8_t b = 0;
            auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + i + 2, b, 16);
            // Both characters must be used up: in "1g" the conversion succeeds after one digit,
            // and ptr gives it away.
            Expect(ec == std::errc() && ptr == s.data() + i + 2, path, "not hexadecimal");
            out.push_back(b);
        }
        return out;
    }

    // The node joins the document at the very end, so a fault in any member leaves no half-read
    // node there. Properties that the JSON does not list keep the values CreateNode gave them.
    void ImportNode(const Json& v, const std::string& path) {
        Expect(v.is_object(), path, "expected an object");
        const Json& type = Field(v, "type", path);
        Expect(type.is_string(), path + ".type", "expected a type name");
        auto node = CreateNode(type.get<std::string>());
        Expect(node != nullptr, path + ".type", "unknown node type \"" + type.get<std::string>() + "\"");
        // The slots point at the fields of this node, so SetValue writes straight into it.
        TPropertyList slots = node->Properties();
        if (v.contains("properties")) {
            const Json& props = Member(v, "properties", path, Json::value_t::object);
            for (auto it = props.begin(); it != props.end(); ++it) {
                const std::string& name = it.key();
                const Json& value = it.value();
                auto slot = std::find_if(slots.begin(), slots.end(),
                                         [&](const TPropertySlot& s) { return name == s.Info->Name; });
                // A name the type does not have is an error and not skipped, so a misspelt
                // property cannot be lost unnoticed.
                Expect(slot != slots.end(), path + ".properties." + name,
                       std::string("not a property of ") + node->TypeName());
                SetValue(*slot, value, path + ".properties." + name);
            }
        }
        // A null counts as absent here; anything else must be an array.
        if (v.contains("unknown") && !v["unknown"].is_null()) {
            const Json& unknown = Member(v, "unknown", path, Json::value_t::array);
            for (std::size_t i = 0; i < unknown.size(); ++i) {
                const std::string up = path + ".unknown[" + std::to_string(i) + "]";
                TUnknownProperty p;
                p.Id = ParseHex(Field(unknown[i], "id", up), up + ".id", 0xFFFFFFFFu);
                p.TypeField =
                    static_cast<std::uint16_t>(ParseHex(Field(unknown[i], "type", up), up + ".type", 0xFFFF));
                p.Bytes = ParseHexBytes(Field(unknown[i], "bytes", up), up + ".bytes");
                // The bytes must be exactly one value of the stated type, or the file would be misread.
                bool fits = false;
                // An exception from a value that is too short just leaves fits false, so that the
                // error below is given with its path. Bytes left over after the value fail through
                // AtEnd.
                try {
                    ByteReader r(p.Bytes);
                    SkipValue(r, p.TypeField & ~kBooleanBit);
                    fits = r.AtEnd();
                } catch (const std::exception&) {
                }
                Expect(fits, up + ".bytes", "not one value of type " + HexWord(p.TypeField, 4));
                CheckReadBackAsUnknown(*node, p, up);
                node->UnknownProperties.push_back(std::move(p));
            }
        }
        // Follows the properties because the JSON gives a node no name apart from them. It also
        // has to precede the move on the next line, after which node is empty.
        doc_.CrcMap.push_back({NameHash(node->Name()), node->Name()});
        doc_.Nodes.push_back(std::move(node));
    }

    // The reader must find the property again as an unknown one, or the node would come back
    // different: an id of 0 ends the node's properties there, and an id the class takes with the
    // same type code is read into that property.
    static void CheckReadBackAsUnknown(TFxNode& node, const TUnknownProperty& p, const std::string& path) {
        Expect(p.Id != 0, path + ".id",
               "an id of 0 ends a node's properties in the file: the node would end here");
        if (const auto slot = node.SlotReading(p.Id, p.TypeField & ~kBooleanBit))
            Fail(path + ".id", HexWord(p.Id, 8) + " with type " + HexWord(p.TypeField, 4) + " is " +
                                   slot->Info->Name + " of " + node.TypeName() +
                                   " and would be read into it; give it under \"properties\"");
    }

    // Works in passes over the instances: create them, hang them below their parents, join the
    // links, then renumber repeated ids. The effect is added to the document only when all of this
    // has passed.
    void ImportEffect(const Json& v, const std::string& path) {
        TEffect effect;
        const Json& name = Field(v, "name", path);
        effect.Name = ToBytes(name, path + ".name");
        if (v.contains("header")) {
            auto header = ParseHexBytes(v["header"], path + ".header");
            // The length must match before the copy, which writes as many bytes as were parsed.
            Expect(header.size() == 16, path + ".header", "expected 32 hex digits");
            std::copy(header.begin(), header.end(), effect.Header.begin());
        }
        const Json& instances = Member(v, "instances", path, Json::value_t::array);
        std::unordered_map<std::int32_t, TNodeListData*> byId;
        // Has one element for each instance, in the order of the JSON, so index i here is also
        // instances[i]. The parent is kept as a pointer into the JSON and looked up later, because
        // it may be listed after its child.
        std::vector<std::pair<TNodeListData*, const Json*>> parents;
        for (std::size_t i = 0; i < instances.size(); ++i) {
            const std::string ip = path + ".instances[" + std::to_string(i) + "]";
            const Json& inst = instances[i];
            const auto id =
                static_cast<std::int32_t>(ToInteger(Field(inst, "id", ip), ip + ".id", INT32_MIN, INT32_MAX));
            TFxNode* node = nullptr;
            const Json& nodeName = Field(inst, "node", ip);
            // A null makes an instance without a node. A name that is given must exist: where the
            // block reader keeps such an instance with a warning, the import fails.
            if (!nodeName.is_null()) {
                auto it = byName_.find(ToBytes(nodeName, ip + ".node"));
                Expect(it != byName_.end(), ip + ".node", "no node has this name");
                node = it->second;
            }
            TNodeListData* instance = CreateInstance(effect, node, id);
            // As in an .ale file: parents and links name the first instance of the id, and a later
            // one is numbered anew once they are found.
            byId.emplace(id, instance);
            // "parent" must be present even at the top level, where it is null.
            parents.emplace_back(instance, &Field(inst, "parent", ip));
        }
        std::vector<std::pair<TNodeListData*, TNodeListData*>> hangings; // (parent, child)
        // Maps an index in hangings back to the instance, as those at the top level are left out
        // there. If only instances[0] has a null parent, hangings[1] belongs to instances[2].
        std::vector<std::size_t> linked;
        for (std::size_t i = 0; i < parents.size(); ++i) {
            const Json& parent = *parents[i].second;
            if (parent.is_null()) continue;
            const std::string pp = path + ".instances[" + std::to_string(i) + "].parent";
            auto it = byId.find(static_cast<std::int32_t>(ToInteger(parent, pp, INT32_MIN, INT32_MAX)));
            Expect(it != byId.end(), pp, "no instance has this id");
            hangings.emplace_back(it->second, parents[i].first);
            linked.push_back(i);
        }
        // Linear whatever the depth; a parent that would hang below its child is refused.
        const std::vector<std::size_t> refused = SetParents(effect, hangings);
        // The if cannot be folded into Expect: its arguments are evaluated in any case, and
        // front() must not be called on an empty list.
        if (!refused.empty())
            Expect(false, path + ".instances[" + std::to_string(linked[refused.front()]) + "].parent",
                   "the instances' parents form a loop");
        MoveRootToFront(effect);
        const Json& links = Member(v, "links", path, Json::value_t::array);
        for (std::size_t i = 0; i < links.size(); ++i) {
            const std::string lp = path + ".links[" + std::to_string(i) + "]";
            const Json& link = Array(links[i], lp, 2);
            auto a = byId.find(static_cast<std::int32_t>(ToInteger(link[0], lp, INT32_MIN, INT32_MAX)));
            auto b = byId.find(static_cast<std::int32_t>(ToInteger(link[1], lp, INT32_MIN, INT32_MAX)));
            // Unlike the block reader, which skips such a link with a warning, the import refuses
            // it.
            Expect(a != byId.end() && b != byId.end(), lp, "no instance has this id");
            const TNodeFamily f = FamilyOf(*a->second), t = FamilyOf(*b->second);
            // The casts hold because the families were just checked. A second link from the same
            // emitter replaces its Appearance, while an appearance gathers its fields.
            if (f == TNodeFamily::Emitter && t == TNodeFamily::Appearance)
                static_cast<TEmitterData*>(a->second)->Appearance = static_cast<TAppearanceData*>(b->second);
            else if (f == TNodeFamily::Appearance && t == TNodeFamily::Field)
                AddFieldLink(static_cast<TAppearanceData*>(a->second), b->second);
            else
                Fail(lp, "a link joins an emitter to an appearance or an appearance to a field");
        }
        std::vector<TNodeListData*> inOrder;
        for (const auto& [instance, parent] : parents) inOrder.push_back(instance);
        // Runs after the links because byId is keyed by the ids as written. The issue carries no
        // block name and position 0, since it concerns no place in a binary file.
        for (const auto& [instance, old] : RenumberRepeatedIds(inOrder))
            issues_.push_back(
                {TIssueSeverity::Warning, RepeatedInstanceIdWarning(effect.Name, old, instance->Id), {}, 0});
        doc_.Effects.push_back(std::move(effect));
    }

    // Filled step by step during the import, so it holds part of the data after an exception.
    TEffectLibrary& doc_;
    TLoadIssues& issues_;
    // The pointers refer to nodes that doc_ owns, and are used only while the effects are read.
    std::unordered_map<std::string, TFxNode*> byName_;
};

} // namespace

// Gives the text of a single as JSON, quotes included for NaN and infinity. to_chars chooses the
// shortest text that reads back as the same single: 0.1f gives 0.1, not its longer expansion as a
// double, and 2.0f gives just 2.
std::string FormatSingle(float value) {
    if (std::isnan(value)) return std::signbit(value) ? "\"-nan\"" : "\"nan\"";
    if (std::isinf(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";
    if (value == 0 && std::signbit(value)) return "-0.0"; // "-0" would read back as the integer 0
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, end);
}

// The members come out in the order they are added here, because the Json type uses an ordered
// map. Properties are written even when they hold their defaults.
std::string DocumentToJson(const TEffectLibrary& document) {
    Json root = {{"format", kJsonFormatName},
                 {"version", kJsonFormatVersion},
                 {"nodeLibraryVersion", Single(document.NodeLibraryVersion)},
                 {"effectLibraryVersion", Single(document.EffectLibraryVersion)}};
    Json nodes = Json::array();
    for (const auto& node : document.Nodes) {
        Json props = Json::object();
        for (const auto& slot : node->Properties()) props[slot.Info->Name] = ValueToJson(slot.Field);
        Json unknown = Json::array();
        for (const auto& p : node->UnknownProperties)
            unknown.push_back(
                {{"id", HexWord(p.Id, 8)}, {"type", HexWord(p.TypeField, 4)}, {"bytes", HexBytes(p.Bytes)}});
        Json n = {{"type", node->TypeName()}, {"properties", props}};
        // Left out when empty, which the importer accepts as no unknown properties.
        if (!unknown.empty()) n["unknown"] = unknown;
        nodes.push_back(n);
    }
    root["nodes"] = nodes;
    Json effects = Json::array();
    for (const auto& effect : document.Effects) {
        Json instances = Json::array();
        for (const TNodeListData* i : effect.AllInstances()) {
            // A parent without Data is the top of the tree and no instance, so it is written as
            // null, like having no parent.
            const TEffectTreeNode* parent = i->TreeNode->Parent;
            instances.push_back(
                {{"id", i->Id},
                 {"node", i->Node ? Json(Latin1ToUtf8(i->Node->Name())) : Json(nullptr)},
                 {"parent", parent && parent->Data ? Json(parent->Data->Id) : Json(nullptr)}});
        }
        // Emitter links come first, then those of the appearances, in the same order as in the
        // effect library block.
        Json links = Json::array();
        for (const auto& e : effect.Emitters)
            if (e->Appearance) links.push_back({e->Id, e->Appearance->Id});
        for (const auto& a : effect.Appearances)
            for (const TNodeListData* f : a->Fields) links.push_back({a->Id, f->Id});
        effects.push_back({{"name", Latin1ToUtf8(effect.Name)},
                           {"header", HexBytes(effect.Header)},
                           {"instances", instances},
                           {"links", links}});
    }
    root["effects"] = effects;
    std::string out;
    Serialize(root, out, 0);
    out += '\n';
    return out;
}

namespace {

// Turns the library's exceptions into TJsonError, so callers have one type to catch for bad text
// and for bad content.
Json Parse(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        // Syntax errors, and numbers too large for a single (written as "inf" by the dump).
        std::string what = e.what();
        if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != std::string::npos)
            what.erase(0, end + 2);
        throw TJsonError("not valid JSON: " + what);
    }
}

} // namespace

// The index of the variant picks the name, so the list must follow the order of the types in
// TPropertyField. The assertion below notices a type that was added, but not two that changed
// places. The names are also stored in the text of a value, where they must match on reading.
std::string ValueTypeName(const TPropertyField& field) {
    static constexpr const char* kNames[] = {"boolean",   "integer",         "single",          "text",
                                             "integer pair", "transform",    "float animation", "color animation",
                                             "curve animation"};
    static_assert(std::size(kNames) == std::variant_size_v<TPropertyField>);
    return kNames[field.index()];
}

// Wraps the value with its format, version and type, which ValueFromJsonText checks before it
// touches the value itself.
std::string ValueToJsonText(const TPropertyField& field) {
    const Json root = {{"format", kValueJsonFormatName},
                       {"version", kJsonFormatVersion},
                       {"type", ValueTypeName(field)},
                       {"value", ValueToJson(field)}};
    std::string out;
    Serialize(root, out, 0);
    out += '\n';
    return out;
}

// Whatever fails here, the field keeps its old value: the checks come first, and ImportValue
// assigns only a value it has read completely.
void ValueFromJsonText(const std::string& text, const TPropertyField& field) {
    const Json root = Parse(text);
    auto expect = [](bool ok, const std::string& what) {
        if (!ok) throw TJsonError(what);
    };
    // The order within the condition matters: contains has to hold before the constant root is
    // indexed.
    expect(root.is_object() && root.contains("format") && root["format"] == kValueJsonFormatName,
           std::string("not a value: \"format\" must be \"") + kValueJsonFormatName + "\"");
    expect(root.contains("version") && root["version"] == kJsonFormatVersion,
           "version: must be " + std::to_string(kJsonFormatVersion));
    expect(root.contains("type") && root["type"] == ValueTypeName(field),
           "a value of another type: this property takes a " + ValueTypeName(field));
    expect(root.contains("value"), "no \"value\"");
    TImporter::ImportValue(field, root["value"]);
}

// A TJsonError leaves document and issues as they were, because the import works on fresh and
// found. On success the document is replaced as a whole, while the new issues are added after
// those already in the list.
void DocumentFromJson(const std::string& text, TEffectLibrary& document, TLoadIssues& issues) {
    const Json root = Parse(text);
    TEffectLibrary fresh;
    TLoadIssues found;
    TImporter(fresh, found).Import(root);
    document = std::move(fresh);
    issues.insert(issues.end(), found.begin(), found.end());
}

// Treats each byte as the character with the same number, so any byte string gives valid UTF-8 and
// ToBytes can restore it.
std::string Latin1ToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else {
            // Bytes from 0x80 up take two: for 0xE9 the top two bits give 0xC0 | 3 = 0xC3 and the
            // low six give 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace sparkloom
