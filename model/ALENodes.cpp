/*
 * Implements generic reading and writing of node properties and creation of nodes by type name.
 * Reading searches the node's slots by id, then the class's aliases, and decodes only if the type
 * code agrees; anything else is stored raw in UnknownProperties. Writing emits the listed slots
 * first and the stored raw properties after them. One factory table drives both the list of type
 * names and CreateNode.
 */
#include "ALENodes.h"

#include "ValueCodec.h"

#include <cstdio>
#include <functional>

namespace sparkloom {

namespace {

// Pads to eight digits, so 0x1A2B becomes 00001A2B; with the terminator that takes 9 of the 16
// bytes.
std::string Hex8(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

using TFactory = std::function<std::unique_ptr<TFxNode>()>;

// Builds a temporary T just to ask for its name. The view outlives it because TypeName returns a
// string literal.
template <class T> std::pair<std::string_view, TFactory> Entry() {
    return {T().TypeName(), [] { return std::make_unique<T>(); }};
}

const std::vector<std::pair<std::string_view, TFactory>>& Factories() {
    // A concrete class missing here cannot be created by name. Intermediate classes such as
    // TBasicEmitter stay out: they inherit the name FxNode and would duplicate the first entry.
    static const std::vector<std::pair<std::string_view, TFactory>> table = {
        Entry<TFxNode>(),           Entry<TFxBasicAppearance>(), Entry<TFxRectangularAppearance>(),
        Entry<TFxPerpAppearance>(), Entry<TFLBeamAppearance>(),  Entry<TFxOrientedAppearance>(),
        Entry<TFxMeshAppearance>(), Entry<TFxParticleAppearance>(), Entry<TFLDustAppearance>(),
        Entry<TFxConeEmitter>(),    Entry<TFxCubeEmitter>(),     Entry<TFxSphereEmitter>(),
        Entry<TFLDustField>(),      Entry<TFLBeamField>(),       Entry<TFxAirField>(),
        Entry<TFxCollideField>(),   Entry<TFxGravityField>(),    Entry<TFxRadialField>(),
        Entry<TFxTurbulenceField>()};
    return table;
}

} // namespace

bool TFxNode::Assign(const TFxNode& source) {
    // Compares exact dynamic types, because the base assignment copies only the basic record and
    // the unknown properties and would leave a derived record behind.
    if (typeid(source) != typeid(*this)) return false;
    *this = source;
    return true;
}

TPropertyList TFxNode::Properties() {
    TPropertyList list;
    // Room for the longest list, the beam appearance with 3 + 1 + 15 + 5 + 3 = 27 slots, so that
    // Describe causes no reallocation.
    list.reserve(40);
    Describe(list);
    return list;
}

void TFxNode::PropertiesInto(TPropertyList& list) {
    list.clear();
    Describe(list);
}

// A list passed in must come from this same node; otherwise the returned slot points into another
// node's fields.
std::optional<TPropertySlot> TFxNode::SlotWithId(std::uint32_t id, const TPropertyList* slots) {
    TPropertyList own;
    if (slots == nullptr) {
        own = Properties();
        slots = &own;
    }
    // The last slot with the id wins.
    for (auto it = slots->rbegin(); it != slots->rend(); ++it)
        if (it->Info->Id == id) return *it;
    return FindAlias(id);
}

std::optional<TPropertySlot> TFxNode::SlotReading(std::uint32_t id, std::uint16_t code, const TPropertyList* slots) {
    auto slot = SlotWithId(id, slots);
    if (slot && static_cast<std::uint16_t>(slot->Info->Type) == code) return slot;
    return std::nullopt;
}

void TFxNode::ReadProperty(ByteReader& in, std::uint32_t id, std::uint16_t typeField,
                           std::size_t headPosition, TLoadIssues* issues, const TPropertyList* slots) {
    // Only the comparison uses the cleared code. Decoding and the unknown record get the full
    // typeField, since the bit carries a boolean's value.
    const std::uint16_t code = typeField & ~kBooleanBit;
    if (const auto taken = SlotReading(id, code, slots)) {
        ReadIntoField(in, *taken, typeField);
        return;
    }
    const std::optional<TPropertySlot> slot = SlotWithId(id, slots); // for the message only

    // Runs even when issues is null, because the reader has to move past the value to reach the
    // next property. If it throws, nothing has been recorded yet.
    auto bytes = SkipProperty(in, id, code);
    UnknownProperties.push_back({typeField, id, {bytes.begin(), bytes.end()}});
    if (issues == nullptr) return;
    std::string message;
    const std::string position = " on position " + std::to_string(headPosition);
    if (slot) {
        char buf[64];
        // For example, Node_Lifespan stored as an integer gives 0x0002 instead of 0x0003.
        std::snprintf(buf, sizeof buf, " has value type 0x%04X instead of 0x%04X", code,
                      static_cast<unsigned>(slot->Info->Type));
        message = std::string("Property ") + slot->Info->Name + position + buf + "; kept unchanged";
    } else if (const TPropertyInfo* known = FindPropertyInfo(id)) {
        message = std::string("Property ") + known->Name + position + " in wrong node type!";
    } else {
        message = "Unknown property 0x" + Hex8(id) + position;
    }
    issues->push_back({TIssueSeverity::Warning, std::move(message), {}, headPosition});
}

void TFxNode::WriteProperties(ByteWriter& out) const {
    // The slots are only read here.
    for (const auto& slot : const_cast<TFxNode*>(this)->Properties()) {
        try {
            WriteProperty(out, slot);
        } catch (const TWriteLimitError& e) {
            // Rethrows with the node and property named; properties written before the failure may
            // already be in out.
            throw TWriteLimitError("node \"" + Name() + "\", property " + slot.Info->Name + ": " + e.what());
        }
    }
    // Type field, id and bytes go out as they were read, in reading order.
    for (const auto& p : UnknownProperties) {
        out.U16(p.TypeField);
        out.U32(p.Id);
        out.Bytes(p.Bytes);
    }
}

std::optional<TPropertySlot> TFLBeamAppearance::FindAlias(std::uint32_t id) {
    if (id == prop::BeamApp_DisablePlaceHolderAlias.Id)
        return TPropertySlot{&prop::BeamApp_DisablePlaceHolderAlias, &Beam.DisablePlaceHolder};
    if (id == prop::BeamApp_DupeFirstParticleAlias.Id)
        return TPropertySlot{&prop::BeamApp_DupeFirstParticleAlias, &Beam.DupeFirstParticle};
    return std::nullopt;
}

const std::vector<std::string_view>& NodeTypeNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const auto& [name, factory] : Factories()) v.push_back(name);
        return v;
    }();
    return names;
}

// Returns a new object on each call. The name is the stored one, not the C++ class name:
// FxRectAppearance works, FxRectangularAppearance gives null.
std::unique_ptr<TFxNode> CreateNode(std::string_view typeName) {
    for (const auto& [name, factory] : Factories())
        if (name == typeName) return factory();
    return nullptr;
}

std::span<const std::uint8_t> SkipProperty(ByteReader& in, std::uint32_t /*id*/, std::uint16_t typeCode) {
    // The type code alone determines how far to skip; the id plays no part.
    return SkipValue(in, typeCode);
}

} // namespace sparkloom
