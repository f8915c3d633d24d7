#pragma once
// The node class family: appearances draw particles, emitters create them, fields move them.
// Each class holds its parent's property records and adds its own.

#include "ALENodeProperties.h"
#include "ByteStream.h"
#include "LoadIssue.h"

#include <memory>
#include <optional>
#include <typeinfo>
#include <string>
#include <string_view>
#include <vector>

namespace sparkloom {

enum class TNodeFamily { Other, Appearance, Emitter, Field };

/// A property the node's class does not take, kept byte for byte so that saving loses nothing.
struct TUnknownProperty {
    std::uint16_t TypeField = 0; // as stored, boolean value bit included
    std::uint32_t Id = 0;
    std::vector<std::uint8_t> Bytes; // the value after the head
    bool operator==(const TUnknownProperty&) const = default;
};

/// Base of every node; a plain TFxNode carries only the basic properties.
class TFxNode {
public:
    TFxNode() = default;
    TFxNode(const TFxNode&) = default;
    TFxNode& operator=(const TFxNode&) = default;
    virtual ~TFxNode() = default;

    /// A new node of the same class with all records copied.
    virtual std::unique_ptr<TFxNode> Clone() const { return std::make_unique<TFxNode>(*this); }
    /// A new node of the same class with its defaults.
    virtual std::unique_ptr<TFxNode> CreateSame() const { return std::make_unique<TFxNode>(); }
    /// Copies every record of a node of the same class; returns false for another class.
    virtual bool Assign(const TFxNode& source);
    virtual const char* TypeName() const { return "FxNode"; }
    virtual TNodeFamily Family() const { return TNodeFamily::Other; }
    /// The size of the node's own object (its class's), without what its members hold on the heap.
    virtual std::size_t ObjectSize() const { return sizeof(TFxNode); }

    /// Slots of every property in write order (basic record first, then records from the root down).
    TPropertyList Properties();
    /// The same into a list the caller keeps, so that a walk over many nodes allocates nothing.
    void PropertiesInto(TPropertyList& list);
    /// The slot a property with this id and type code (boolean value bit cleared) is read into, or
    /// none when reading keeps it as an unknown property.
    std::optional<TPropertySlot> SlotReading(std::uint32_t id, std::uint16_t code,
                                             const TPropertyList* slots = nullptr);
    /// Decodes one property whose head was read at headPosition. A property the class does not take
    /// is passed over by its type code, kept in UnknownProperties and reported to issues (may be null).
    /// A reader of many properties of one node passes its Properties() once as slots, instead of
    /// having them listed again for every property.
    void ReadProperty(ByteReader& in, std::uint32_t id, std::uint16_t typeField, std::size_t headPosition,
                      TLoadIssues* issues, const TPropertyList* slots = nullptr);
    /// Encodes every property, then the kept unknown ones. Throws TWriteLimitError naming the property.
    void WriteProperties(ByteWriter& out) const;

    const std::string& Name() const { return Basic.Name; }

    TBasicProperties Basic;
    std::vector<TUnknownProperty> UnknownProperties;

protected:
    virtual void Describe(TPropertyList& out) { Basic.Describe(out); }
    /// The slot of the class's own id or of an alias it accepts, whatever the type code.
    std::optional<TPropertySlot> SlotWithId(std::uint32_t id, const TPropertyList* slots = nullptr);
    /// Further ids a class accepts when reading.
    virtual std::optional<TPropertySlot> FindAlias(std::uint32_t) { return std::nullopt; }
};

/// Supplies the copy operations of a concrete class.
template <class Self, class Base> class TNodeImpl : public Base {
public:
    std::unique_ptr<TFxNode> Clone() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
    std::unique_ptr<TFxNode> CreateSame() const override { return std::make_unique<Self>(); }
    std::size_t ObjectSize() const override { return sizeof(Self); }
    bool Assign(const TFxNode& source) override {
        auto* s = dynamic_cast<const Self*>(&source);
        if (s == nullptr || typeid(source) != typeid(Self)) return false;
        static_cast<Self&>(*this) = *s;
        return true;
    }
};

class TAppearance : public TFxNode {
public:
    TNodeFamily Family() const override { return TNodeFamily::Appearance; }
};

class TFxBasicAppearance : public TNodeImpl<TFxBasicAppearance, TAppearance> {
public:
    const char* TypeName() const override { return "FxBasicAppearance"; }
    TAppearanceLodProperties Lod;
    TBasicAppearanceProperties BasicApp;

protected:
    void Describe(TPropertyList& out) override {
        TAppearance::Describe(out);
        Lod.Describe(out);
        BasicApp.Describe(out);
    }
};

class TFxRectangularAppearance : public TNodeImpl<TFxRectangularAppearance, TFxBasicAppearance> {
public:
    const char* TypeName() const override { return "FxRectAppearance"; }
    TRectangularAppearanceProperties Rect;

protected:
    void Describe(TPropertyList& out) override {
        TFxBasicAppearance::Describe(out);
        Rect.Describe(out);
    }
};

class TFxPerpAppearance : public TNodeImpl<TFxPerpAppearance, TFxRectangularAppearance> {
public:
    const char* TypeName() const override { return "FxPerpAppearance"; }
};

class TFLBeamAppearance : public TNodeImpl<TFLBeamAppearance, TFxRectangularAppearance> {
public:
    const char* TypeName() const override { return "FLBeamAppearance"; }
    TBeamAppearanceProperties Beam;

protected:
    void Describe(TPropertyList& out) override {
        TFxRectangularAppearance::Describe(out);
        Beam.Describe(out);
    }
    std::optional<TPropertySlot> FindAlias(std::uint32_t id) override;
};

class TFxOrientedAppearance : public TNodeImpl<TFxOrientedAppearance, TFxBasicAppearance> {
public:
    const char* TypeName() const override { return "FxOrientedAppearance"; }
    TOrientedAppearanceProperties Oriented;

protected:
    void Describe(TPropertyList& out) override {
        TFxBasicAppearance::Describe(out);
        Oriented.Describe(out);
    }
};

class TFxMeshAppearance : public TNodeImpl<TFxMeshAppearance, TAppearance> {
public:
    const char* TypeName() const override { return "FxMeshAppearance"; }
    TMeshAppearanceProperties Mesh;

protected:
    void Describe(TPropertyList& out) override {
        TAppearance::Describe(out);
        Mesh.Describe(out);
    }
};

class TFxParticleAppearance : public TNodeImpl<TFxParticleAppearance, TAppearance> {
public:
    const char* TypeName() const override { return "FxParticleAppearance"; }
    TParticleAppearanceProperties ParticleApp;

protected:
    void Describe(TPropertyList& out) override {
        TAppearance::Describe(out);
        ParticleApp.Describe(out);
    }
};

/// Carries the basic appearance record without the LOD record.
class TFLDustAppearance : public TNodeImpl<TFLDustAppearance, TAppearance> {
public:
    const char* TypeName() const override { return "FLDustAppearance"; }
    TBasicAppearanceProperties BasicApp;

protected:
    void Describe(TPropertyList& out) override {
        TAppearance::Describe(out);
        BasicApp.Describe(out);
    }
};

class TEmitter : public TFxNode {
public:
    TNodeFamily Family() const override { return TNodeFamily::Emitter; }
};

class TBasicEmitter : public TEmitter {
public:
    TBasicEmitterProperties Emitter;

protected:
    void Describe(TPropertyList& out) override {
        TEmitter::Describe(out);
        Emitter.Describe(out);
    }
};

class TFxConeEmitter : public TNodeImpl<TFxConeEmitter, TBasicEmitter> {
public:
    const char* TypeName() const override { return "FxConeEmitter"; }
    TConeEmitterProperties Cone;

protected:
    void Describe(TPropertyList& out) override {
        TBasicEmitter::Describe(out);
        Cone.Describe(out);
    }
};

class TFxCubeEmitter : public TNodeImpl<TFxCubeEmitter, TBasicEmitter> {
public:
    const char* TypeName() const override { return "FxCubeEmitter"; }
    TCubeEmitterProperties Cube;

protected:
    void Describe(TPropertyList& out) override {
        TBasicEmitter::Describe(out);
        Cube.Describe(out);
    }
};

class TFxSphereEmitter : public TNodeImpl<TFxSphereEmitter, TBasicEmitter> {
public:
    const char* TypeName() const override { return "FxSphereEmitter"; }
    TSphereEmitterProperties Sphere;

protected:
    void Describe(TPropertyList& out) override {
        TBasicEmitter::Describe(out);
        Sphere.Describe(out);
    }
};

/// An emitter despite its name: the sphere shape without the basic emitter record.
class TFLDustField : public TNodeImpl<TFLDustField, TEmitter> {
public:
    const char* TypeName() const override { return "FLDustField"; }
    TSphereEmitterProperties Sphere;

protected:
    void Describe(TPropertyList& out) override {
        TEmitter::Describe(out);
        Sphere.Describe(out);
    }
};

class TField : public TFxNode {
public:
    TNodeFamily Family() const override { return TNodeFamily::Field; }
};

class TFLBeamField : public TNodeImpl<TFLBeamField, TField> {
public:
    const char* TypeName() const override { return "FLBeamField"; }
};

class TFxAirField : public TNodeImpl<TFxAirField, TField> {
public:
    const char* TypeName() const override { return "FxAirField"; }
    TAirFieldProperties Air;

protected:
    void Describe(TPropertyList& out) override {
        TField::Describe(out);
        Air.Describe(out);
    }
};

class TFxCollideField : public TNodeImpl<TFxCollideField, TField> {
public:
    const char* TypeName() const override { return "FxCollideField"; }
    TCollideFieldProperties Collide;

protected:
    void Describe(TPropertyList& out) override {
        TField::Describe(out);
        Collide.Describe(out);
    }
};

class TFxGravityField : public TNodeImpl<TFxGravityField, TField> {
public:
    const char* TypeName() const override { return "FxGravityField"; }
    TGravityFieldProperties Gravity;

protected:
    void Describe(TPropertyList& out) override {
        TField::Describe(out);
        Gravity.Describe(out);
    }
};

class TFxRadialField : public TNodeImpl<TFxRadialField, TField> {
public:
    const char* TypeName() const override { return "FxRadialField"; }
    TRadialFieldProperties Radial;

protected:
    void Describe(TPropertyList& out) override {
        TField::Describe(out);
        Radial.Describe(out);
    }
};

class TFxTurbulenceField : public TNodeImpl<TFxTurbulenceField, TField> {
public:
    const char* TypeName() const override { return "FxTurbulenceField"; }
    TTurbulenceFieldProperties Turbulence;

protected:
    void Describe(TPropertyList& out) override {
        TField::Describe(out);
        Turbulence.Describe(out);
    }
};

/// The type names of the nineteen concrete classes, in class-table order.
const std::vector<std::string_view>& NodeTypeNames();
/// A node of the class with exactly this type name (case-sensitive) and its defaults, or null.
std::unique_ptr<TFxNode> CreateNode(std::string_view typeName);
/// The type name of the node's exact class.
inline const char* TypeNameOf(const TFxNode& node) { return node.TypeName(); }
/// Passes over a value the node does not take and returns its bytes (throws TUnknownTypeCode).
std::span<const std::uint8_t> SkipProperty(ByteReader& in, std::uint32_t id, std::uint16_t typeCode);

} // namespace sparkloom
