#include "Gizmos.h"

#include "Emitters.h"
#include "NodeTransforms.h"
#include "PortableMath.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

namespace sparkloom {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

constexpr TGizmoColor kConeOuter{1.0f, 0.6f, 0.1f}, kConeInner{0.6f, 0.35f, 0.05f};
constexpr TGizmoColor kSphereOuter{0.2f, 0.8f, 1.0f}, kSphereInner{0.1f, 0.45f, 0.6f};
constexpr TGizmoColor kCube{1.0f, 0.9f, 0.2f};
constexpr TGizmoColor kRadial{0.9f, 0.3f, 0.9f};
constexpr TGizmoColor kCollide{0.6f, 0.6f, 0.9f};
constexpr TGizmoColor kGravity{0.9f, 0.9f, 0.9f}, kAir{0.5f, 0.9f, 0.8f};
constexpr TGizmoColor kTurbulence{0.7f, 0.5f, 1.0f};
constexpr TGizmoColor kAxisX{1.0f, 0.2f, 0.2f}, kAxisY{0.2f, 1.0f, 0.2f}, kAxisZ{0.3f, 0.4f, 1.0f};

/// Takes points of an instance's own space into the world in the steps the simulation takes them:
/// an emitter's shape first into its appearance's space, then through the appearance's World, as
/// a new particle is placed and then drawn.
struct TPlacement {
    const TMatrix4* Into = nullptr;
    TMatrix4 IntoScratch;
    TMatrix4 World = Identity4();

    TVec3 Point(const TVec3& p) const {
        const TVec3 q = Into != nullptr ? TransformPoint(p, *Into) : p;
        return World.IsIdentity ? q : TransformPoint(q, World);
    }
};

TPlacement Placed(const TMatrix4& world) {
    TPlacement p;
    p.World = world;
    return p;
}

std::unique_ptr<TPlacement> EmitterPlacement(const TEmitterInstance& e) {
    // On the heap: Into may point into the placement itself.
    auto p = std::make_unique<TPlacement>();
    p->Into = BirthMatrix(e, p->IntoScratch);
    p->World = e.AppearanceNode->World;
    return p;
}

TVec3 ThroughBlock(const TVec3& v, const TMatrix4& m) {
    return m.IsIdentity ? v : TransformDirection(v, m);
}

/// Appends the lines of one instance, in its own space, leaving out the kinds not shown.
class TGizmoWriter {
public:
    TGizmoWriter(const TGizmoOptions& options, std::vector<TGizmoSegment>& out)
        : options_(options), out_(out), circle_(std::max(options.CircleSegments, 3)) {}

    void Instance(const TNodeListData* instance) { instance_ = instance; }
    const TGizmoOptions& Options() const { return options_; }
    int CircleSegments() const { return circle_; }

    void WorldLine(TGizmoKind kind, TGizmoColor colour, const TVec3& a, const TVec3& b) {
        if (!options_.Shows(kind)) return;
        out_.push_back({a, b, colour, kind, instance_ != nullptr ? instance_->Id : 0, instance_});
    }
    void Line(TGizmoKind kind, TGizmoColor colour, const TPlacement& at, const TVec3& a, const TVec3& b) {
        if (options_.Shows(kind)) WorldLine(kind, colour, at.Point(a), at.Point(b));
    }
    /// A closed polyline through point(0) ... point(n - 1).
    template <class Point> void Loop(TGizmoKind kind, TGizmoColor colour, const TPlacement& at, Point point) {
        if (!options_.Shows(kind)) return;
        const TVec3 first = at.Point(point(0));
        TVec3 previous = first;
        for (int k = 1; k < circle_; ++k) {
            const TVec3 next = at.Point(point(k));
            WorldLine(kind, colour, previous, next);
            previous = next;
        }
        WorldLine(kind, colour, previous, first);
    }
    float Angle(int k) const { return static_cast<float>(k) * (2 * kPi / static_cast<float>(circle_)); }

    /// Three great circles about the origin.
    void Sphere(TGizmoKind kind, TGizmoColor colour, const TPlacement& at, float r) {
        Loop(kind, colour, at, [&](int k) { return TVec3{Cos(Angle(k)) * r, Sin(Angle(k)) * r, 0}; });
        Loop(kind, colour, at, [&](int k) { return TVec3{0, Cos(Angle(k)) * r, Sin(Angle(k)) * r}; });
        Loop(kind, colour, at, [&](int k) { return TVec3{Sin(Angle(k)) * r, 0, Cos(Angle(k)) * r}; });
    }
    /// The twelve edges of the box from -half to half.
    void Box(TGizmoKind kind, TGizmoColor colour, const TPlacement& at, const TVec3& half) {
        auto corner = [&](int i) {
            return TVec3{i & 1 ? half.X : -half.X, i & 2 ? half.Y : -half.Y, i & 4 ? half.Z : -half.Z};
        };
        for (int i = 0; i < 8; ++i)
            for (int bit : {1, 2, 4})
                if ((i & bit) == 0) Line(kind, colour, at, corner(i), corner(i | bit));
    }
    void Axes(const TPlacement& at) {
        const float l = options_.AxisLength;
        const TVec3 origin{};
        Line(TGizmoKind::Axes, kAxisX, at, origin, {l, 0, 0});
        Line(TGizmoKind::Axes, kAxisY, at, origin, {0, l, 0});
        Line(TGizmoKind::Axes, kAxisZ, at, origin, {0, 0, l});
    }
    /// A world arrow from `from` along v, its head a fifth of its length.
    void Arrow(TGizmoKind kind, TGizmoColor colour, const TVec3& from, const TVec3& v) {
        const float length = v.Length();
        if (!(length > 0) || !std::isfinite(length)) return;
        const TVec3 tip = from + v;
        WorldLine(kind, colour, from, tip);
        const TVec3 d = v * (1 / length);
        // Any direction across the shaft: the axis the shaft points least along.
        const TVec3 axis = std::abs(d.X) < 0.5f ? TVec3{1, 0, 0} : TVec3{0, 1, 0};
        const float along = axis.X * d.X + axis.Y * d.Y + axis.Z * d.Z;
        TVec3 across = axis + d * -along;
        across = across * (1 / across.Length());
        const TVec3 back = tip + d * (-0.2f * length);
        WorldLine(kind, colour, tip, back + across * (0.1f * length));
        WorldLine(kind, colour, tip, back + across * (-0.1f * length));
    }

private:
    const TGizmoOptions& options_;
    std::vector<TGizmoSegment>& out_;
    int circle_;
    const TNodeListData* instance_ = nullptr;
};

/// The two values of a range in order, once when they are the same.
std::vector<float> Bounds(float a, float b) {
    if (b < a) std::swap(a, b);
    return a == b ? std::vector<float>{a} : std::vector<float>{a, b};
}

// Particles go out at distance r in [MinRadius, MaxRadius] and at s in [MinSpread, MaxSpread]
// degrees from +Y (each pair swapped when reversed): drawn are the circles of every bound pair,
// with the same formula the simulation turns an azimuth into a direction with, and lines from the
// apex to the outer radius along each bounding spread.
void ConeShape(TGizmoWriter& w, const TPlacement& at, const TConeEmitterProperties& cone, float t, float g) {
    const auto radii = Bounds(cone.MinRadius.ValueAt(t, g), cone.MaxRadius.ValueAt(t, g));
    const auto spreads = Bounds(cone.MinSpread.ValueAt(t, g), cone.MaxSpread.ValueAt(t, g));
    auto direction = [](float az, float h) { return TVec3{Sin(az) * Sin(h), Cos(h), Cos(az) * Sin(h)}; };
    for (std::size_t i = 0; i < spreads.size(); ++i) {
        const float h = spreads[i] * kPi / 180.0f;
        const TGizmoColor colour = i + 1 == spreads.size() ? kConeOuter : kConeInner;
        for (float r : radii)
            if (Sin(h) * r != 0)
                w.Loop(TGizmoKind::ConeEmitter, colour, at,
                       [&](int k) { return direction(w.Angle(k), h) * r; });
        const int generators = Sin(h) != 0 ? 4 : 1;
        for (int k = 0; k < generators; ++k)
            w.Line(TGizmoKind::ConeEmitter, colour, at, {},
                   direction(static_cast<float>(k) * kPi / 2, h) * radii.back());
    }
}

// Directions over the whole sphere, at r = MaxRadius x [0, 1) raised to MinRadius where below it.
void SphereShape(TGizmoWriter& w, const TPlacement& at, const TSphereEmitterProperties& sphere, float t,
                 float g) {
    const float minimum = sphere.MinRadius.ValueAt(t, g);
    const float maximum = std::max(sphere.MaxRadius.ValueAt(t, g), minimum);
    w.Sphere(TGizmoKind::SphereEmitter, kSphereInner, at, minimum);
    if (maximum != minimum) w.Sphere(TGizmoKind::SphereEmitter, kSphereOuter, at, maximum);
}

// Each dimension times a number in [-0.5, 0.5): the box is as wide, high and deep as the properties.
// The spreads do nothing: every particle leaves along +Y.
void CubeShape(TGizmoWriter& w, const TPlacement& at, const TCubeEmitterProperties& cube, float t, float g) {
    const TVec3 size{cube.Width.ValueAt(t, g), cube.Height.ValueAt(t, g), cube.Depth.ValueAt(t, g)};
    w.Box(TGizmoKind::CubeEmitter, kCube, at, size * 0.5f);
}

void EmitterShape(TGizmoWriter& w, const TPlacement& at, const TEmitterInstance& e, float g) {
    const float t = e.Time;
    if (const auto* cone = dynamic_cast<const TFxConeEmitter*>(e.Emitter))
        ConeShape(w, at, cone->Cone, t, g);
    else if (const auto* sphere = dynamic_cast<const TFxSphereEmitter*>(e.Emitter))
        SphereShape(w, at, sphere->Sphere, t, g);
    else if (const auto* cube = dynamic_cast<const TFxCubeEmitter*>(e.Emitter))
        CubeShape(w, at, cube->Cube, t, g);
}

/// A world vector as particles of the appearance feel it: taken into the appearance's space the way
/// the field step takes it (through `own`, then ReverseWorld), then out through World, as drawing does.
TVec3 FeltInWorld(const TVec3& v, const TMatrix4& own, const TBasicNode& appearance) {
    return ThroughBlock(ThroughBlock(ThroughBlock(v, own), appearance.ReverseWorld), appearance.World);
}

/// Draws the fields of the emitters' lists, each shape once, each distinct push once.
class TFieldDrawer {
public:
    TFieldDrawer(TGizmoWriter& w, float g) : w_(w), g_(g) {}

    void Draw(const TFieldInstance& f, const TBasicNode& appearance) {
        if (f.Node == nullptr || f.Basic == nullptr) return;
        const float t = f.Time;
        const TPlacement at = Placed(f.Basic->Relative);
        const TVec3 origin = at.Point({});
        const float scale = w_.Options().ArrowLengthPerStrength;
        switch (f.Kind) {
        case TFieldKind::Gravity: {
            // Gravity turns with the field's own transform only, not with its parents'.
            const float strength =
                static_cast<const TFxGravityField&>(*f.Node).Gravity.Gravity.ValueAt(t, g_);
            Push(f, kGravity, origin, FeltInWorld({0, -strength, 0}, f.Basic->Local, appearance) * scale);
            return;
        }
        case TFieldKind::Air: {
            const float strength = static_cast<const TFxAirField&>(*f.Node).Air.Magnitude.ValueAt(t, g_);
            Push(f, kAir, origin, FeltInWorld({0, strength, 0}, f.Basic->Relative, appearance) * scale);
            return;
        }
        default:
            break;
        }
        if (!shaped_.insert(f.Basic).second) return;
        if (f.Kind == TFieldKind::Turbulence) {
            const float half = w_.Options().TurbulenceBoxSize * 0.5f;
            w_.Box(TGizmoKind::TurbulenceField, kTurbulence, at, {half, half, half});
        } else if (const auto* radial = dynamic_cast<const TFxRadialField*>(f.Node)) {
            w_.Sphere(TGizmoKind::RadialField, kRadial, at, radial->Radial.Radius.ValueAt(t, g_));
        } else if (const auto* collide = dynamic_cast<const TFxCollideField*>(f.Node)) {
            // Not simulated: a plane through the field's origin across its Y axis, as wide (X) and
            // as high (Z) as its properties.
            const float x = collide->Collide.Width.ValueAt(t, g_) * 0.5f;
            const float z = collide->Collide.Height.ValueAt(t, g_) * 0.5f;
            const TVec3 corners[] = {{-x, 0, -z}, {x, 0, -z}, {x, 0, z}, {-x, 0, z}};
            for (int i = 0; i < 4; ++i)
                w_.Line(TGizmoKind::CollideField, kCollide, at, corners[i], corners[(i + 1) % 4]);
        }
    }

private:
    void Push(const TFieldInstance& f, TGizmoColor colour, const TVec3& origin, const TVec3& v) {
        auto& drawn = pushes_[f.Basic];
        if (std::find(drawn.begin(), drawn.end(), v) != drawn.end()) return;
        drawn.push_back(v);
        w_.Arrow(TGizmoKind::DirectionalField, colour, origin, v);
    }

    TGizmoWriter& w_;
    float g_;
    std::unordered_set<const TBasicNode*> shaped_;
    // An appearance that scales its particles' space feels a push otherwise: one arrow per push felt.
    std::unordered_map<const TBasicNode*, std::vector<TVec3>> pushes_;
};

using TInstanceNames = std::unordered_map<const TBasicNode*, const TNodeListData*>;

void Generate(const TExecutedEffect& fx, const TInstanceNames& names, float g, const TGizmoOptions& options,
              std::vector<TGizmoSegment>& out) {
    TGizmoWriter w(options, out);
    auto nameOf = [&](const TBasicNode* b) {
        const auto it = names.find(b);
        return it != names.end() ? it->second : nullptr;
    };
    std::unordered_set<const TBasicNode*> withAxes;
    auto axes = [&](const TBasicNode* b, const TPlacement& at) {
        if (!withAxes.insert(b).second) return;
        w.Instance(nameOf(b));
        w.Axes(at);
    };
    TFieldDrawer fields(w, g);
    for (const TEmitterInstance& e : fx.Emitters) {
        if (e.EmitterNode == nullptr || e.AppearanceNode == nullptr) continue;
        const auto at = EmitterPlacement(e);
        w.Instance(nameOf(e.EmitterNode));
        if (!e.Finished) EmitterShape(w, *at, e, g);
        axes(e.EmitterNode, *at);
        axes(e.AppearanceNode, Placed(e.AppearanceNode->World));
        if (e.List == nullptr) continue;
        for (const TFieldInstance& f : e.List->Fields) {
            if (f.Basic == nullptr) continue;
            w.Instance(nameOf(f.Basic));
            if (!f.Expired) fields.Draw(f, *e.AppearanceNode);
            axes(f.Basic, Placed(f.Basic->Relative));
        }
    }
    // Every other instance the simulation places: the root, plain nodes, emitters feeding nothing.
    std::vector<const TNodeTreeElement*> pending{fx.NodeTree.get()};
    while (!pending.empty()) {
        const TNodeTreeElement* element = pending.back();
        pending.pop_back();
        if (element->Basic != nullptr) axes(element->Basic, Placed(ChainToTop(*element)));
        for (auto it = element->Children.rbegin(); it != element->Children.rend(); ++it)
            pending.push_back(it->get());
    }
}

/// A running effect's stand-in for one moment: the instances the simulation gives slots to, in the
/// tree the simulation mirrors, the emitter instances with their fields, and every clock at t.
struct TMoment {
    TExecutedEffect Fx;
    std::vector<std::unique_ptr<TParticelPerEmitter>> Lists;
    TInstanceNames Names;

    TMoment(const TEffect& effect, float g, float t) {
        const auto instances = effect.AllInstances();
        Fx.Nodes.assign(instances.size(), TBasicNode{});
        std::unordered_map<const TNodeListData*, TBasicNode*> slots;
        std::size_t next = 0;
        // The slots the particle system's start gives, in the same order.
        auto slot = [&](const TNodeListData* i) {
            auto [it, added] = slots.try_emplace(i, nullptr);
            if (added) {
                it->second = &Fx.Nodes[next++];
                Names[it->second] = i;
            }
            return it->second;
        };
        for (const auto& i : effect.Others) slot(i.get());
        for (const auto& ei : effect.Emitters) {
            auto* node = dynamic_cast<TBasicEmitter*>(ei->Node);
            if (ei->Appearance == nullptr || node == nullptr) {
                slot(ei.get());
                continue;
            }
            TEmitterInstance& e = Fx.Emitters.emplace_front();
            e.Emitter = node;
            e.Appearance = ei->Appearance->Node;
            e.AppearanceKind = AppearanceKindOf(e.Appearance);
            e.EmitterNode = slot(ei.get());
            e.AppearanceNode = slot(ei->Appearance);
            e.Effect = &Fx;
            e.Lifespan = node->Basic.Lifespan;
            e.Time = t;
            e.Finished = t >= e.Lifespan;
            auto list = std::make_unique<TParticelPerEmitter>();
            list->Emitter = &e;
            for (TNodeListData* fi : ei->Appearance->Fields) {
                const bool expired = fi->Node == nullptr || t > fi->Node->Basic.Lifespan;
                list->Fields.push_back({fi->Node, FieldKindOf(fi->Node), 0, t, t, expired, slot(fi)});
            }
            e.List = list.get();
            Lists.push_back(std::move(list));
        }
        MirrorInstanceTree(*effect.Tree, *Fx.NodeTree, [&](const TNodeListData& i) {
            const auto it = slots.find(&i);
            return it != slots.end() ? it->second : nullptr;
        });
        LinkCommonAncestors(Fx);
        UpdateTransformsAt(Fx, t, g);
    }
};

// The document's instances of a running effect's slots, found by walking both trees side by side.
// A subtree that no longer matches (the document changed its tree since the start) names nothing.
TInstanceNames NamesAlong(const TExecutedEffect& running, const TEffect& effect) {
    TInstanceNames names;
    std::vector<std::pair<const TEffectTreeNode*, const TNodeTreeElement*>> pending{
        {effect.Tree.get(), running.NodeTree.get()}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        std::size_t k = 0;
        for (const TEffectTreeNode* c = from->FirstChild; c != nullptr && k < to->Children.size();
             c = c->Next, ++k) {
            const TNodeTreeElement* element = to->Children[k].get();
            const TFxNode* a = c->Data->Node;
            const TFxNode* b = element->Node;
            if ((a == nullptr) != (b == nullptr) || (a != nullptr && a->Name() != b->Name())) continue;
            if (element->Basic != nullptr) names[element->Basic] = c->Data;
            pending.emplace_back(c, element);
        }
    }
    return names;
}

} // namespace

std::vector<TGizmoSegment> BuildGizmos(const TEffect& effect, float gameParameter, float effectTime,
                                       const TGizmoOptions& options) {
    const TMoment moment(effect, gameParameter, effectTime);
    std::vector<TGizmoSegment> out;
    Generate(moment.Fx, moment.Names, gameParameter, options, out);
    return out;
}

std::vector<TGizmoSegment> BuildGizmos(const TExecutedEffect& running, const TEffect& startedFrom,
                                       float gameParameter, const TGizmoOptions& options) {
    std::vector<TGizmoSegment> out;
    Generate(running, NamesAlong(running, startedFrom), gameParameter, options, out);
    return out;
}

namespace {

struct TClip {
    float X, Y, Z, W;
    TClip Lerp(const TClip& o, float u) const {
        return {X + (o.X - X) * u, Y + (o.Y - Y) * u, Z + (o.Z - Z) * u, W + (o.W - W) * u};
    }
};

TClip ToClip(const TViewProjection& m, const TVec3& p) {
    // Column-major: element (row i, column j) at j * 4 + i.
    auto row = [&](int i) { return m[i] * p.X + m[4 + i] * p.Y + m[8 + i] * p.Z + m[12 + i]; };
    return {row(0), row(1), row(2), row(3)};
}

} // namespace

std::optional<TGizmoHit> HitTestGizmos(std::span<const TGizmoSegment> segments,
                                       const TViewProjection& viewProjection, float width, float height,
                                       float x, float y, float maxPixels) {
    constexpr float kSameDistance = 1e-3f; // pixels
    std::optional<TGizmoHit> best;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        TClip a = ToClip(viewProjection, segments[i].From);
        TClip b = ToClip(viewProjection, segments[i].To);
        // Cut away what lies before the near plane (z < -w), where the projection turns over.
        const float da = a.Z + a.W, db = b.Z + b.W;
        if (!(da >= 0) && !(db >= 0)) continue;
        if (da < 0)
            a = a.Lerp(b, da / (da - db));
        else if (db < 0)
            b = b.Lerp(a, db / (db - da));
        if (!(a.W > 0) || !(b.W > 0)) continue;
        const float ax = (a.X / a.W + 1) * 0.5f * width, ay = (1 - a.Y / a.W) * 0.5f * height;
        const float bx = (b.X / b.W + 1) * 0.5f * width, by = (1 - b.Y / b.W) * 0.5f * height;
        const float ex = bx - ax, ey = by - ay;
        const float lengthSquared = ex * ex + ey * ey;
        float u = lengthSquared > 0 ? ((x - ax) * ex + (y - ay) * ey) / lengthSquared : 0;
        u = std::clamp(u, 0.0f, 1.0f);
        const float px = ax + ex * u - x, py = ay + ey * u - y;
        const float distance = std::sqrt(px * px + py * py);
        if (!(distance <= maxPixels)) continue;
        // Depth over the screen is linear in z / w, so it interpolates along the projected line.
        const float depth = a.Z / a.W + (b.Z / b.W - a.Z / a.W) * u;
        const bool nearer = !best || distance < best->Distance - kSameDistance ||
                            (distance <= best->Distance + kSameDistance && depth < best->Depth);
        if (nearer)
            best =
                TGizmoHit{i, segments[i].InstanceId, segments[i].Instance, segments[i].Kind, distance, depth};
    }
    return best;
}

namespace {
struct TKindText {
    const char* Name;
    const char* Caption;
};
constexpr TKindText kKindTexts[kGizmoKinds] = {
    {"ConeEmitter", "Cone Emitters"},       {"SphereEmitter", "Sphere Emitters"},
    {"CubeEmitter", "Cube Emitters"},       {"RadialField", "Radial Fields"},
    {"CollideField", "Collide Fields"},     {"DirectionalField", "Gravity and Air Fields"},
    {"TurbulenceField", "Turbulence Fields"}, {"Axes", "Instance Axes"},
};
} // namespace

const char* GizmoKindName(TGizmoKind kind) {
    return kKindTexts[static_cast<std::size_t>(kind)].Name;
}

const char* GizmoKindCaption(TGizmoKind kind) {
    return kKindTexts[static_cast<std::size_t>(kind)].Caption;
}

bool TGizmoHighlight::Holds(const TNodeListData& instance) const {
    return std::find(InstanceIds.begin(), InstanceIds.end(), instance.Id) != InstanceIds.end() ||
           (instance.Node != nullptr && std::find(Nodes.begin(), Nodes.end(), instance.Node) != Nodes.end());
}

std::vector<float> GizmoLineVertices(std::span<const TGizmoSegment> segments, const TGizmoHighlight& highlight) {
    std::vector<float> v;
    v.reserve(segments.size() * 14);
    const bool any = !highlight.Empty();
    auto add = [&](const TGizmoSegment& s, bool lit) {
        TGizmoColor c = s.Color;
        float alpha = any ? 0.35f : 0.7f;
        if (lit) {
            // Towards white, so that a dark colour stands out too.
            c = {c.R + (1 - c.R) * 0.4f, c.G + (1 - c.G) * 0.4f, c.B + (1 - c.B) * 0.4f};
            alpha = 1;
        }
        for (const TVec3& p : {s.From, s.To}) v.insert(v.end(), {p.X, p.Y, p.Z, c.R, c.G, c.B, alpha});
    };
    std::vector<const TGizmoSegment*> lit;
    for (const TGizmoSegment& s : segments)
        if (any && highlight.Holds(s))
            lit.push_back(&s);
        else
            add(s, false);
    for (const TGizmoSegment* s : lit) add(*s, true);
    return v;
}

} // namespace sparkloom
