// The preview's gizmos against the simulation: the shapes drawn for emitters hold the particles
// born at the moment drawn, axes start where the simulation puts an instance, arrows point the way
// fields push, a running effect's gizmos are those of the same moment built from the document, and
// hit testing picks the line nearest on screen.

#include "Gizmos.h"
#include "NodeTransforms.h"
#include "StepHarness.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sparkloom::test {
namespace {

using GizmoTest = SimulationTest;

// Every run here is at game parameter 1; the curves below hold another value at 0, so that a value
// read at the wrong game parameter shows.
constexpr float kGame = 1;
constexpr float kTolerance = 1e-3f;

TCurveAnimation AtGame(float v) {
    TCurveAnimation c(0.25f);
    c.AddKey(v);
    c.Keys[1].Time = kGame;
    c.Invalidate();
    return c;
}

/// From `from` at 0 s to `to` at 1 s (at game parameter 1).
TCurveAnimation Ramp(float from, float to) {
    TCurveAnimation c = AtGame(from);
    c.Keys[1].Points = {{0, {from, 0, 0}}, {1, {to, 0, 0}}};
    c.Keys[1].UpdateLength();
    c.Invalidate();
    return c;
}

TVec3 Minus(const TVec3& a, const TVec3& b) {
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}
float Dot(const TVec3& a, const TVec3& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}
TVec3 Cross(const TVec3& a, const TVec3& b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
float AngleBetween(const TVec3& a, const TVec3& b) {
    return std::acos(std::clamp(Dot(a, b) / (a.Length() * b.Length()), -1.0f, 1.0f));
}
bool Near(const TVec3& a, const TVec3& b) {
    return Minus(a, b).Length() < kTolerance;
}

std::vector<TGizmoSegment> Only(const std::vector<TGizmoSegment>& all, TGizmoKind kind, std::int32_t id) {
    std::vector<TGizmoSegment> out;
    for (const auto& s : all)
        if (s.Kind == kind && s.InstanceId == id) out.push_back(s);
    return out;
}

std::vector<TVec3> Ends(const std::vector<TGizmoSegment>& segments) {
    std::vector<TVec3> out;
    for (const auto& s : segments) out.insert(out.end(), {s.From, s.To});
    return out;
}

TVec3 Mean(const std::vector<TVec3>& points) {
    TVec3 sum;
    for (const auto& p : points) sum += p;
    return sum * (1.0f / static_cast<float>(points.size()));
}

/// The drawn bounds of a shape, and where a particle lies within them, read from the lines alone.
struct Bounds {
    float Low = 0, High = 0;
    void Expect(float v, const char* what) const {
        EXPECT_GE(v, Low - kTolerance) << what;
        EXPECT_LE(v, High + kTolerance) << what;
    }
};

/// Checks that every birth lies in the drawn shape and that the births come near its bounds, so the
/// shape is not merely larger than what is born.
using ShapeCheck = std::function<void(const std::vector<TGizmoSegment>&, const std::vector<TVec3>&)>;

void ExpectReaches(const std::vector<float>& values, const Bounds& b, const char* what) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const float slack = 0.1f * (b.High - b.Low) + kTolerance;
    EXPECT_LE(*low, b.Low + slack) << what << " reaches its lower bound";
    EXPECT_GE(*high, b.High - slack) << what << " reaches its upper bound";
}

// Apex: the point every line from the centre starts at; axis: from there through the mean of the
// rest (every ring and the ends of the lines are even about it).
void CheckCone(const std::vector<TGizmoSegment>& lines, const std::vector<TVec3>& births) {
    const auto ends = Ends(lines);
    std::map<std::tuple<float, float, float>, int> seen;
    for (const auto& p : ends) ++seen[{p.X, p.Y, p.Z}];
    const auto apexKey = std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) {
                             return a.second < b.second;
                         })->first;
    const TVec3 apex{std::get<0>(apexKey), std::get<1>(apexKey), std::get<2>(apexKey)};
    std::vector<TVec3> rest;
    for (const auto& p : ends)
        if (!Near(p, apex)) rest.push_back(p);
    const TVec3 axis = Minus(Mean(rest), apex);
    Bounds radius{1e9f, -1e9f}, spread{1e9f, -1e9f};
    for (const auto& p : rest) {
        const float r = Minus(p, apex).Length(), s = AngleBetween(Minus(p, apex), axis);
        radius = {std::min(radius.Low, r), std::max(radius.High, r)};
        spread = {std::min(spread.Low, s), std::max(spread.High, s)};
    }
    std::vector<float> radii, spreads;
    for (const auto& p : births) {
        radii.push_back(Minus(p, apex).Length());
        spreads.push_back(AngleBetween(Minus(p, apex), axis));
        radius.Expect(radii.back(), "distance from the apex");
        spread.Expect(spreads.back(), "angle from the axis");
    }
    ExpectReaches(radii, radius, "distance");
    ExpectReaches(spreads, spread, "angle");
}

// Centre: the mean of three great circles per radius.
void CheckSphere(const std::vector<TGizmoSegment>& lines, const std::vector<TVec3>& births) {
    const auto ends = Ends(lines);
    const TVec3 centre = Mean(ends);
    Bounds radius{1e9f, -1e9f};
    for (const auto& p : ends) {
        const float r = Minus(p, centre).Length();
        radius = {std::min(radius.Low, r), std::max(radius.High, r)};
    }
    std::vector<float> radii;
    for (const auto& p : births) {
        radii.push_back(Minus(p, centre).Length());
        radius.Expect(radii.back(), "distance from the centre");
    }
    ExpectReaches(radii, radius, "distance");
}

// A corner and the three edges from it span the box.
void CheckBox(const std::vector<TGizmoSegment>& lines, const std::vector<TVec3>& births) {
    ASSERT_EQ(lines.size(), 12u);
    const TVec3 corner = lines.front().From;
    std::vector<TVec3> edges;
    for (const auto& s : lines) {
        if (Near(s.From, corner))
            edges.push_back(Minus(s.To, corner));
        else if (Near(s.To, corner))
            edges.push_back(Minus(s.From, corner));
    }
    ASSERT_EQ(edges.size(), 3u);
    for (const auto& edge : edges) {
        std::vector<float> along;
        for (const auto& p : births) {
            along.push_back(Dot(Minus(p, corner), edge) / Dot(edge, edge));
            Bounds{0, 1}.Expect(along.back(), "place along an edge");
        }
        ExpectReaches(along, {0, 1}, "place along an edge");
    }
}

/// An emitter below a turned and moved plain node, itself turned and moved, feeding an appearance
/// placed by `appearanceParent` (the plain node, or the emitter).
struct Scene {
    DocumentBuilder B;
    TNodeListData* Holder = nullptr;

    template <class E> EmitterFeed<E, TFxBasicAppearance> Feed(bool appearanceBelowEmitter) {
        auto feed = B.AddFeed<E, TFxBasicAppearance>();
        Holder = B.AddPlain("Holder");
        SetTransform(*Holder->Node,
                     {{TranslationX, 4}, {TranslationZ, -3}, {RotationY, 35}, {RotationX, -20}});
        B.Parent(B.Root(), Holder);
        B.Parent(Holder, feed.EmitterInstance);
        B.Parent(appearanceBelowEmitter ? feed.EmitterInstance : Holder, feed.AppearanceInstance);
        SetTransform(feed.Emitter, {{TranslationY, 2}, {TranslationX, -1}, {RotationZ, 50}, {RotationX, 30}});
        feed.Emitter.Emitter.Frequency.Init(20000); // 200 births a step
        return feed;
    }
};

struct EmitterCase {
    std::string Name;
    TGizmoKind Kind;
    int Steps;
    bool AppearanceBelowEmitter;
    std::function<TEmitterData*(Scene&)> Build;
    ShapeCheck Check;
};

TEST_F(GizmoTest, EmitterShapesHoldTheParticlesBornAtTheMomentDrawn) {
    const std::vector<EmitterCase> cases{
        {"cone", TGizmoKind::ConeEmitter, 3, false,
         [](Scene& s) {
             auto feed = s.Feed<TFxConeEmitter>(false);
             feed.Emitter.Cone.MinRadius = AtGame(2);
             feed.Emitter.Cone.MaxRadius = AtGame(5);
             feed.Emitter.Cone.MinSpread = AtGame(10);
             feed.Emitter.Cone.MaxSpread = AtGame(40);
             return feed.EmitterInstance;
         },
         CheckCone},
        {"cone with its bounds reversed", TGizmoKind::ConeEmitter, 3, false,
         [](Scene& s) {
             auto feed = s.Feed<TFxConeEmitter>(false);
             feed.Emitter.Cone.MinRadius = AtGame(6);
             feed.Emitter.Cone.MaxRadius = AtGame(3);
             feed.Emitter.Cone.MinSpread = AtGame(120);
             feed.Emitter.Cone.MaxSpread = AtGame(70);
             return feed.EmitterInstance;
         },
         CheckCone},
        {"sphere", TGizmoKind::SphereEmitter, 3, false,
         [](Scene& s) {
             auto feed = s.Feed<TFxSphereEmitter>(false);
             feed.Emitter.Sphere.MinRadius = AtGame(1);
             feed.Emitter.Sphere.MaxRadius = AtGame(3);
             return feed.EmitterInstance;
         },
         CheckSphere},
        {"sphere growing over time", TGizmoKind::SphereEmitter, 40, false,
         [](Scene& s) {
             auto feed = s.Feed<TFxSphereEmitter>(false);
             feed.Emitter.Sphere.MinRadius = Ramp(1, 11);
             feed.Emitter.Sphere.MaxRadius = Ramp(2, 12);
             return feed.EmitterInstance;
         },
         CheckSphere},
        {"cube", TGizmoKind::CubeEmitter, 3, false,
         [](Scene& s) {
             auto feed = s.Feed<TFxCubeEmitter>(false);
             feed.Emitter.Cube.Width = AtGame(4);
             feed.Emitter.Cube.Height = AtGame(2);
             feed.Emitter.Cube.Depth = AtGame(6);
             return feed.EmitterInstance;
         },
         CheckBox},
        // The emitter is the common ancestor; its appearance's own turn and shift are taken back
        // with a reverse that is no inverse, which moves the births.
        {"cube feeding a turned and moved appearance below it", TGizmoKind::CubeEmitter, 3, true,
         [](Scene& s) {
             auto feed = s.Feed<TFxCubeEmitter>(true);
             feed.Emitter.Cube.Width = AtGame(4);
             feed.Emitter.Cube.Height = AtGame(2);
             feed.Emitter.Cube.Depth = AtGame(6);
             SetTransform(feed.Appearance, {{TranslationX, 5}, {TranslationY, 1}, {RotationY, 60}});
             return feed.EmitterInstance;
         },
         CheckBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        GameControlledParameter = kGame;
        Scene scene;
        const TEmitterData* emitter = c.Build(scene);
        SteppedEffect run(scene.B.Doc, 5);
        run.Step(c.Steps);
        std::vector<TVec3> births;
        for (const TParticle* p : run.Particles())
            if (p->Steps == 0) births.push_back(WorldPosition(*p));
        ASSERT_GE(births.size(), 100u);

        const float time = static_cast<float>(c.Steps) * SimulationStep;
        const auto gizmos = BuildGizmos(scene.B.Effect(), kGame, time);
        const auto shape = Only(gizmos, c.Kind, emitter->Id);
        ASSERT_FALSE(shape.empty());
        for (const auto& s : shape) EXPECT_EQ(s.Instance, emitter);
        c.Check(shape, births);
    }
}

TEST_F(GizmoTest, ShapesDrawnAtAnotherMomentOrGameParameterMissTheBirths) {
    // The growing sphere of the table above: drawn at 0 s, or at game parameter 0, it holds none of
    // the particles born at 0.4 s, so the check above tells the moment apart.
    GameControlledParameter = kGame;
    Scene scene;
    auto feed = scene.Feed<TFxSphereEmitter>(false);
    feed.Emitter.Sphere.MinRadius = Ramp(1, 11);
    feed.Emitter.Sphere.MaxRadius = Ramp(2, 12);
    SteppedEffect run(scene.B.Doc, 5);
    run.Step(40);
    const TParticle* born = run.Particles().back();
    const TVec3 p = WorldPosition(*born);
    for (const auto& [game, time] : {std::pair{kGame, 0.0f}, std::pair{0.0f, 0.4f}}) {
        const auto ends = Ends(Only(BuildGizmos(scene.B.Effect(), game, time), TGizmoKind::SphereEmitter,
                                    feed.EmitterInstance->Id));
        const TVec3 centre = Mean(ends);
        float high = 0;
        for (const auto& e : ends) high = std::max(high, Minus(e, centre).Length());
        EXPECT_GT(Minus(p, centre).Length(), high + 0.5f) << game << " " << time;
    }
}

TEST_F(GizmoTest, AxesStartWhereTheSimulationPutsTheInstance) {
    GameControlledParameter = kGame;
    Scene scene;
    auto feed = scene.Feed<TFxCubeEmitter>(false);
    feed.Emitter.Cube.Width = AtGame(4); // births on the emitter's own X axis
    SteppedEffect run(scene.B.Doc, 3);
    run.Step(2);
    const auto gizmos = BuildGizmos(scene.B.Effect(), kGame, 2 * SimulationStep);

    const auto axes = Only(gizmos, TGizmoKind::Axes, feed.EmitterInstance->Id);
    ASSERT_EQ(axes.size(), 3u);
    const TVec3 origin = axes[0].From;
    for (const auto& a : axes) EXPECT_TRUE(Near(a.From, origin));
    const TVec3 xAxis = Minus(axes[0].To, origin);
    // The births spread along X about the origin: the emitter's origin is the middle of the line.
    TVec3 sum;
    const auto particles = run.Particles();
    for (const TParticle* p : particles) {
        const TVec3 w = WorldPosition(*p);
        sum += w;
        EXPECT_LT(Cross(Minus(w, origin), xAxis).Length(), kTolerance * xAxis.Length());
    }
    const TVec3 middle = sum * (1.0f / static_cast<float>(particles.size()));
    EXPECT_LT(Minus(middle, origin).Length(), 0.25f);

    // The plain node holding the emitter has axes of its own, elsewhere.
    const auto holder = Only(gizmos, TGizmoKind::Axes, scene.Holder->Id);
    ASSERT_EQ(holder.size(), 3u);
    EXPECT_TRUE(Near(holder[0].From, {4, 0, -3}));
}

struct PushCase {
    std::string Name;
    std::function<TFxNode&(DocumentBuilder&)> Field;
    float Strength;
};

TEST_F(GizmoTest, ArrowsPointTheWayFieldsPushAndGrowWithStrength) {
    // A field turned on its own and below a turned parent: gravity turns with its own transform
    // only, air with the whole chain. The particle is at rest, so how it moves is the push.
    const std::vector<PushCase> cases{
        {"gravity",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& f = b.Node<TFxGravityField>("Field");
             f.Gravity.Gravity = AtGame(9);
             return f;
         },
         9},
        {"air",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& f = b.Node<TFxAirField>("Field");
             f.Air.Magnitude = AtGame(6);
             f.Air.Approach = AtGame(0.5f);
             return f;
         },
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        GameControlledParameter = kGame;
        DocumentBuilder b;
        auto feed = b.AddFeed<TFxCubeEmitter>();
        feed.Emitter.Emitter.InitialParticles = 1;
        TFxNode& field = c.Field(b);
        SetTransform(field, {{RotationZ, 70}, {TranslationX, 2}});
        TNodeListData* holder = b.AddPlain("Holder");
        SetTransform(*holder->Node, {{RotationX, 90}, {TranslationY, 5}});
        TNodeListData* instance = b.AddField(field, feed.AppearanceInstance);
        b.Parent(holder, instance);
        SteppedEffect run(b.Doc, 2);
        run.Step(5);
        const TVec3 before = WorldPosition(*run.Particles().front());
        run.Step();
        const TVec3 moved = Minus(WorldPosition(*run.Particles().front()), before);
        ASSERT_GT(moved.Length(), 0);

        TGizmoOptions options;
        options.ArrowLengthPerStrength = 0.5f;
        const auto arrow = Only(BuildGizmos(b.Effect(), kGame, 6 * SimulationStep, options),
                                TGizmoKind::DirectionalField, instance->Id);
        ASSERT_FALSE(arrow.empty());
        const auto shaft = *std::max_element(arrow.begin(), arrow.end(), [](const auto& x, const auto& y) {
            return Minus(x.To, x.From).Length() < Minus(y.To, y.From).Length();
        });
        const TVec3 along = Minus(shaft.To, shaft.From);
        EXPECT_LT(AngleBetween(along, moved), 1e-3f);
        EXPECT_NEAR(along.Length(), c.Strength * 0.5f, kTolerance);
    }
}

TEST_F(GizmoTest, FieldShapesSitOnTheFieldAndTakeItsProperties) {
    struct Case {
        std::string Name;
        TGizmoKind Kind;
        std::function<TFxNode&(DocumentBuilder&)> Field;
        float FarthestEnd; // from the field's origin
        std::size_t Lines;
    };
    const std::vector<Case> cases{
        {"radial: its radius", TGizmoKind::RadialField,
         [](DocumentBuilder& b) -> TFxNode& {
             auto& f = b.Node<TFxRadialField>("Field");
             f.Radial.Radius = AtGame(7);
             return f;
         },
         7, 3 * 32},
        // Not simulated at all: drawn from its properties alone, a plane 6 wide and 4 high.
        {"collide: its plane", TGizmoKind::CollideField,
         [](DocumentBuilder& b) -> TFxNode& {
             auto& f = b.Node<TFxCollideField>("Field");
             f.Collide.Width = AtGame(6);
             f.Collide.Height = AtGame(4);
             return f;
         },
         std::sqrt(3.0f * 3.0f + 2.0f * 2.0f), 4},
        {"turbulence: a box of the size asked for", TGizmoKind::TurbulenceField,
         [](DocumentBuilder& b) -> TFxNode& { return b.Node<TFxTurbulenceField>("Field"); }, std::sqrt(3.0f),
         12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        DocumentBuilder b;
        auto feed = b.AddFeed<TFxCubeEmitter>();
        TFxNode& field = c.Field(b);
        SetTransform(field, {{RotationY, 30}, {TranslationX, 2}, {TranslationZ, 1}});
        TNodeListData* instance = b.AddField(field, feed.AppearanceInstance);
        const auto gizmos = BuildGizmos(b.Effect(), kGame, 0.5f);
        const auto shape = Only(gizmos, c.Kind, instance->Id);
        ASSERT_EQ(shape.size(), c.Lines);
        const TVec3 origin = Only(gizmos, TGizmoKind::Axes, instance->Id).at(0).From;
        EXPECT_TRUE(Near(origin, {2, 0, 1}));
        float farthest = 0;
        for (const auto& e : Ends(shape)) farthest = std::max(farthest, Minus(e, origin).Length());
        EXPECT_NEAR(farthest, c.FarthestEnd, kTolerance);
    }
}

TEST_F(GizmoTest, RunningEffectShowsTheSameGizmosAsItsMomentBuiltFromTheDocument) {
    GameControlledParameter = kGame;
    DocumentBuilder b;
    auto cone = b.AddFeed<TFxConeEmitter>("Cone");
    cone.Emitter.Cone.MaxRadius = Ramp(1, 4);
    cone.Emitter.Cone.MaxSpread = AtGame(30);
    cone.Emitter.Emitter.InitialParticles = 1;
    auto sphere = b.AddFeed<TFxSphereEmitter>("Sphere");
    sphere.Emitter.Sphere.MaxRadius = AtGame(2);
    TNodeListData* holder = b.AddPlain("Holder");
    holder->Node->Basic.Transform.Components[TranslationY] = Ramp(0, 10);
    holder->Node->Basic.Transform.Components[RotationZ] = AtGame(40);
    holder->Node->Basic.Transform.Enabled = true;
    b.Parent(holder, cone.EmitterInstance);
    b.Parent(cone.EmitterInstance, cone.AppearanceInstance);
    // Field clocks start with the first particle (a step late): their properties stay constant here.
    auto& gravity = b.Node<TFxGravityField>("Gravity");
    gravity.Gravity.Gravity = AtGame(3);
    auto& radial = b.Node<TFxRadialField>("Radial");
    radial.Radial.Radius = AtGame(5);
    b.Parent(holder, b.AddField(gravity, cone.AppearanceInstance));
    b.AddField(radial, cone.AppearanceInstance);
    b.AddField(b.Node<TFxTurbulenceField>("Turbulence"), sphere.AppearanceInstance);

    SteppedEffect run(b.Doc, 1);
    EXPECT_TRUE(run.System.RunningGizmos(run.Fx, b.Effect()).empty()) << "not started yet";
    run.Step(30);
    const auto fromRun = run.System.RunningGizmos(run.Fx, b.Effect());
    const auto fromDocument = BuildGizmos(b.Effect(), kGame, 30 * SimulationStep);
    ASSERT_EQ(fromRun.size(), fromDocument.size());
    std::map<TGizmoKind, int> kinds;
    for (std::size_t i = 0; i < fromRun.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fromRun[i].From, fromDocument[i].From);
        EXPECT_EQ(fromRun[i].To, fromDocument[i].To);
        EXPECT_EQ(fromRun[i].Kind, fromDocument[i].Kind);
        EXPECT_EQ(fromRun[i].Instance, fromDocument[i].Instance);
        EXPECT_NE(fromRun[i].Instance, nullptr);
        ++kinds[fromRun[i].Kind];
    }
    for (TGizmoKind k : {TGizmoKind::ConeEmitter, TGizmoKind::SphereEmitter, TGizmoKind::DirectionalField,
                         TGizmoKind::RadialField, TGizmoKind::TurbulenceField, TGizmoKind::Axes})
        EXPECT_GT(kinds[k], 0) << static_cast<int>(k);
}

TEST_F(GizmoTest, ShapesOfWhatNoLongerRunsAreLeftOutButAxesStay) {
    DocumentBuilder b;
    auto feed = b.AddFeed<TFxSphereEmitter>();
    feed.Emitter.Basic.Lifespan = 1;
    auto& radial = b.Node<TFxRadialField>("Radial");
    radial.Basic.Lifespan = 2;
    TNodeListData* field = b.AddField(radial, feed.AppearanceInstance);
    struct Case {
        float Time;
        bool Emits, Acts;
    };
    for (const Case& c : {Case{0.5f, true, true}, Case{1.5f, false, true}, Case{2.5f, false, false}}) {
        SCOPED_TRACE(c.Time);
        const auto gizmos = BuildGizmos(b.Effect(), 0, c.Time);
        EXPECT_EQ(!Only(gizmos, TGizmoKind::SphereEmitter, feed.EmitterInstance->Id).empty(), c.Emits);
        EXPECT_EQ(!Only(gizmos, TGizmoKind::RadialField, field->Id).empty(), c.Acts);
        EXPECT_EQ(Only(gizmos, TGizmoKind::Axes, feed.EmitterInstance->Id).size(), 3u);
        EXPECT_EQ(Only(gizmos, TGizmoKind::Axes, field->Id).size(), 3u);
    }
}

// ---- Hit testing ----

/// The preview's default camera: 45 degrees vertical field of view, near plane 1, far 50000, the
/// eye 30 units up the Z axis looking down it; column after column.
TViewProjection DefaultCamera(float width, float height) {
    const double n = 1, f = 50000, aspect = width / height;
    const double s = 1 / std::tan(22.5 * 3.14159265358979323846 / 180);
    const auto v = [](double x) { return static_cast<float>(x); };
    const float a = v(s / aspect), b = v(s), c = v((f + n) / (n - f)), d = v(2 * f * n / (n - f));
    // Projection times a translation by -30 along Z.
    return {a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, -1, 0, 0, c * -30 + d, 30};
}

TGizmoSegment Line(TVec3 from, TVec3 to, std::int32_t id) {
    TGizmoSegment s;
    s.From = from;
    s.To = to;
    s.InstanceId = id;
    return s;
}

TEST_F(GizmoTest, HitTestingPicksTheLineNearestOnScreen) {
    constexpr float kWidth = 640, kHeight = 480;
    const TViewProjection camera = DefaultCamera(kWidth, kHeight);
    struct Case {
        std::string Name;
        std::vector<TGizmoSegment> Lines;
        float X, Y;
        std::int32_t Picked; // 0: none
    };
    const std::vector<Case> cases{
        {"the nearer of two crossing lines",
         {Line({-5, 0.2f, 0}, {5, 0.2f, 0}, 1), Line({-5, -0.2f, 0}, {5, -0.2f, 0}, 2)},
         400,
         243,
         2},
        {"the same the other way round",
         {Line({-5, 0.2f, 0}, {5, 0.2f, 0}, 1), Line({-5, -0.2f, 0}, {5, -0.2f, 0}, 2)},
         400,
         237,
         1},
        // Both cover the same pixels; the one closer to the eye is seen.
        {"of lines on top of each other, the one in front",
         {Line({-5, 0, -10}, {5, 0, -10}, 1), Line({-4, 0, 2}, {4, 0, 2}, 2),
          Line({-5, 0, -20}, {5, 0, -20}, 3)},
         330,
         240,
         2},
        {"nothing far from every line", {Line({-5, 0, 0}, {5, 0, 0}, 1)}, 320, 100, 0},
        {"nothing beyond a line's end", {Line({0, 0, 0}, {5, 0, 0}, 1)}, 300, 240, 0},
        // From in front of the eye to behind it: only the part in front is seen, at the right of the
        // centre; the part behind would turn over to the left and through the middle.
        {"nothing where a line behind the eye would turn over",
         {Line({5, 0, 0}, {5, 0, 60}, 1)},
         320,
         240,
         0},
        {"a line running behind the eye, where its front part is seen",
         {Line({5, 0, 0}, {5, 0, 60}, 1)},
         320 + 0.30f * 320,
         240,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto hit = HitTestGizmos(c.Lines, camera, kWidth, kHeight, c.X, c.Y, 8);
        EXPECT_EQ(hit ? hit->InstanceId : 0, c.Picked);
        if (hit) {
            EXPECT_EQ(c.Lines[hit->Segment].InstanceId, hit->InstanceId);
        }
    }
}

TEST_F(GizmoTest, HitTestingFindsAnEmittersShapeWhereItIsDrawn) {
    // A sphere of radius 3 around the origin, seen from the default camera: its outline at y = 0
    // lies about 3 / 30 x 1.207 x 320 / 1.333 pixels right of the centre.
    DocumentBuilder b;
    auto feed = b.AddFeed<TFxSphereEmitter>();
    feed.Emitter.Sphere.MaxRadius.Init(3);
    feed.Emitter.Sphere.MinRadius.Init(3);
    TGizmoOptions options;
    options.Shown[static_cast<std::size_t>(TGizmoKind::Axes)] = false;
    const auto gizmos = BuildGizmos(b.Effect(), 0, 0, options);
    const TViewProjection camera = DefaultCamera(640, 480);
    const float edge = 320 + 3.0f / 30.0f * 2.41421f * 320 / (640.0f / 480.0f);
    const auto hit = HitTestGizmos(gizmos, camera, 640, 480, edge + 2, 240, 5);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->Instance, feed.EmitterInstance);
    EXPECT_EQ(hit->Kind, TGizmoKind::SphereEmitter);
    EXPECT_FALSE(HitTestGizmos(gizmos, camera, 640, 480, 100, 100, 5).has_value());
}

} // namespace
} // namespace sparkloom::test

// ---- Selection ----

namespace sparkloom::test {
namespace {

/// Checks the line vertices against the segments: the segments the highlight holds come after all
/// the others, each group in its own order, with their ends, a colour no darker than their own, and
/// the alpha given for lit and unlit lines.
void ExpectDrawn(const std::vector<TGizmoSegment>& segments, const TGizmoHighlight& highlight,
                 const std::vector<std::int32_t>& lit, float litAlpha, float unlitAlpha) {
    const std::vector<float> vertices = GizmoLineVertices(segments, highlight);
    ASSERT_EQ(vertices.size(), segments.size() * 14);
    auto isLit = [&](const TGizmoSegment& s) { return std::find(lit.begin(), lit.end(), s.InstanceId) != lit.end(); };
    std::vector<const TGizmoSegment*> order;
    for (bool second : {false, true})
        for (const TGizmoSegment& s : segments)
            if (isLit(s) == second) order.push_back(&s);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TGizmoSegment& s = *order[i];
        const float* v = &vertices[i * 14];
        SCOPED_TRACE(testing::Message() << "line " << i << " of instance " << s.InstanceId);
        EXPECT_EQ((TVec3{v[0], v[1], v[2]}), s.From);
        EXPECT_EQ((TVec3{v[7], v[8], v[9]}), s.To);
        const float colour[3] = {s.Color.R, s.Color.G, s.Color.B};
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(v[3 + c], colour[c] - 1e-6f);
            EXPECT_EQ(v[3 + c], v[10 + c]);
        }
        EXPECT_FLOAT_EQ(v[6], isLit(s) ? litAlpha : unlitAlpha);
        EXPECT_EQ(v[6], v[13]);
    }
}

TEST_F(GizmoTest, TheSelectionIsDrawnLastOpaqueAndTheRestDimmer) {
    DocumentBuilder b;
    auto one = b.AddFeed<TFxSphereEmitter>("One");
    auto two = b.AddFeed<TFxConeEmitter>("Two");
    const auto gizmos = BuildGizmos(b.Effect(), 0, 0);
    const std::int32_t oneId = one.EmitterInstance->Id, twoId = two.EmitterInstance->Id;
    struct Case {
        const char* Name;
        TGizmoHighlight Highlight;
        std::vector<std::int32_t> Lit;
    };
    const Case cases[] = {
        {"nothing selected", {}, {}},
        {"an instance", {{oneId}, {}}, {oneId}},
        {"a node: its instances", {{}, {&two.Emitter}}, {twoId}},
        {"an instance of another effect's id", {{9999}, {}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectDrawn(gizmos, c.Highlight, c.Lit, 1.0f, c.Highlight.Empty() ? 0.7f : 0.35f);
    }
}

TEST_F(GizmoTest, TheSelectedInstancesParticlesArePublishedTintedAndNoOthers) {
    DocumentBuilder b;
    auto one = b.AddFeed<TFxSphereEmitter>("One");
    one.Emitter.Emitter.InitialParticles = 3;
    auto two = b.AddFeed<TFxSphereEmitter>("Two");
    two.Emitter.Emitter.InitialParticles = 5;
    SteppedEffect run(b.Doc, 1);
    // Records in the selection's tint (the appearances' colour is white).
    auto tinted = [&] {
        int n = 0;
        for (const auto& slot : run.System.LastPublished())
            for (const auto& kind : slot.Kinds)
                for (std::uint32_t i = 0; i < kind.Count; ++i)
                    if (kind.Record(i).Color[2] < 0.9f) ++n;
        return n;
    };
    run.Step();
    ASSERT_EQ(run.PublishedCount(), 8u);
    EXPECT_EQ(tinted(), 0);
    struct Case {
        const char* Name;
        std::vector<std::int32_t> Ids;
        int Tinted;
    };
    const Case cases[] = {
        {"an emitter", {one.EmitterInstance->Id}, 3},
        {"an appearance", {two.AppearanceInstance->Id}, 5},
        {"both", {one.AppearanceInstance->Id, two.EmitterInstance->Id}, 8},
        {"none", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        run.System.SetTintedInstances(run.Fx, c.Ids);
        run.Step();
        EXPECT_EQ(tinted(), c.Tinted);
    }
    // A paused view asks for the records again without a step.
    const std::uint32_t steps = run.Fx->Steps;
    const std::uint64_t published = run.System.Published();
    run.System.SetTintedInstances(run.Fx, {one.EmitterInstance->Id});
    run.System.Republish();
    EXPECT_EQ(tinted(), 3);
    EXPECT_EQ(run.Fx->Steps, steps);
    EXPECT_GT(run.System.Published(), published);
    EXPECT_EQ(run.PublishedCount(), 8u);
}

} // namespace
} // namespace sparkloom::test
