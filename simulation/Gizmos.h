#pragma once
// Lines the preview draws over an effect's particles to show what makes them: the shapes emitters
// create particles in, the shapes and directions of fields, and every instance's axes. Each is
// placed by the matrices the simulation itself places the instance with, and sized by the
// instance's properties at the moment shown, so a drawn shape holds the particles born then.

#include "SimulationTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sparkloom {

/// What a line belongs to, so that the view can hide one kind of gizmo.
enum class TGizmoKind : std::uint8_t {
    ConeEmitter,
    SphereEmitter,
    CubeEmitter,
    RadialField,
    CollideField,
    DirectionalField, // gravity and air: an arrow along the push, as long as its strength
    TurbulenceField,
    Axes,
};
inline constexpr std::size_t kGizmoKinds = 8;
/// The kind's name as settings keep it ("ConeEmitter"), and as the user reads it ("Cone Emitters").
const char* GizmoKindName(TGizmoKind kind);
const char* GizmoKindCaption(TGizmoKind kind);

struct TGizmoColor {
    float R = 1, G = 1, B = 1;
    bool operator==(const TGizmoColor&) const = default;
};

/// One line in world space and the instance it shows.
struct TGizmoSegment {
    TVec3 From, To;
    TGizmoColor Color;
    TGizmoKind Kind = TGizmoKind::Axes;
    std::int32_t InstanceId = 0;
    /// The instance of the effect the gizmos were built from (the caller's document, not the
    /// simulation's copy).
    const TNodeListData* Instance = nullptr;
};

struct TGizmoOptions {
    std::array<bool, kGizmoKinds> Shown{true, true, true, true, true, true, true, true};
    /// Segments of a full circle.
    int CircleSegments = 32;
    /// Length of each axis line in the instance's own units.
    float AxisLength = 1;
    /// World length of a gravity or air arrow per unit of strength.
    float ArrowLengthPerStrength = 0.1f;
    /// Edge of the box shown for a turbulence field, in its own units: turbulence acts everywhere
    /// alike, it has no extent of its own.
    float TurbulenceBoxSize = 2;

    bool Shows(TGizmoKind kind) const { return Shown[static_cast<std::size_t>(kind)]; }
};

/// The gizmos of an effect at game parameter g and effect time t (seconds from its start), placed
/// as a run of the effect from its start places its instances then: after step n of a run, t = n x
/// 0.01 s gives the shapes the particles of that step were born in. Shapes of emitters and fields
/// that the simulation no longer runs at t (past their lifespan) are left out; axes never are.
std::vector<TGizmoSegment> BuildGizmos(const TEffect& effect, float gameParameter, float effectTime,
                                       const TGizmoOptions& options = {});

/// The gizmos of a running effect as its last step left it: its matrices, each emitter's and field's
/// own clock and the fields it still runs. startedFrom is the effect it was started from, or one of
/// the same instance tree (the user interface's document for the simulation's copy); it names the
/// instances of the segments. Call it where no step runs at the same time.
std::vector<TGizmoSegment> BuildGizmos(const TExecutedEffect& running, const TEffect& startedFrom,
                                       float gameParameter, const TGizmoOptions& options = {});

/// What the user selected, shown brighter: instances of the previewed effect by id, and every
/// instance of the chosen library nodes.
struct TGizmoHighlight {
    std::vector<std::int32_t> InstanceIds;
    std::vector<const TFxNode*> Nodes;

    bool Empty() const { return InstanceIds.empty() && Nodes.empty(); }
    bool Holds(const TNodeListData& instance) const;
    bool Holds(const TGizmoSegment& segment) const { return segment.Instance != nullptr && Holds(*segment.Instance); }
    bool operator==(const TGizmoHighlight&) const = default;
};

/// The segments as line vertices (x, y, z, r, g, b, a per end) to draw over the particles: the
/// highlighted ones last, brighter and opaque; the others half transparent, and dimmer still while
/// something is highlighted.
std::vector<float> GizmoLineVertices(std::span<const TGizmoSegment> segments, const TGizmoHighlight& highlight);

/// A 4x4 view-projection matrix in OpenGL's order: column after column, points as columns.
using TViewProjection = std::array<float, 16>;

struct TGizmoHit {
    std::size_t Segment = 0;
    std::int32_t InstanceId = 0;
    const TNodeListData* Instance = nullptr;
    TGizmoKind Kind = TGizmoKind::Axes;
    float Distance = 0; // pixels from the point asked for
    float Depth = 0;    // normalised device depth, -1 at the near plane
};

/// The segment nearest to pixel (x, y) on screen (origin at the top left, y downwards) within
/// maxPixels, for a viewport of width x height pixels; of equally near ones the one in front. Parts
/// of segments behind the near plane are not seen and so not hit.
std::optional<TGizmoHit> HitTestGizmos(std::span<const TGizmoSegment> segments,
                                       const TViewProjection& viewProjection, float width, float height,
                                       float x, float y, float maxPixels);

} // namespace sparkloom
