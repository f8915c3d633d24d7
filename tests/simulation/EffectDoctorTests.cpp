// The effect doctor: each rule on a small document that shows its fault, quiet on a sound one, and
// its verdict on emitters against what the simulation really creates.

#include "EffectDoctor.h"
#include "NameHash.h"
#include "StepHarness.h"
#include "SystemTestSupport.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace sparkloom::test {
namespace {

// Builds small documents in memory, hands them to ExamineDocument and compares the names of the
// rules that fire, so an unexpected finding fails a test just as a missing one does. Most tests
// walk a table of cases, each of which changes one thing in a fresh document. The emitter test
// also steps the same document through the simulation, which holds the doctor's verdict to what
// really happens. The remaining tests cover sub-effects, names and their hashes, examining a
// single effect, and the text that tells where a finding is.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sorted, with duplicates kept: two silent emitters give the same rule twice. A list compared with
// this result directly must therefore be in alphabetical order.
std::vector<std::string> Rules(const std::vector<TDoctorFinding>& findings) {
    std::vector<std::string> rules;
    for (const auto& f : findings) rules.push_back(f.Rule);
    std::sort(rules.begin(), rules.end());
    return rules;
}

// Returns the first match as a pointer into the caller's vector, or null. The vector must outlive
// the pointer, so keep the findings in a local variable before calling this.
const TDoctorFinding* Find(const std::vector<TDoctorFinding>& findings, const std::string& rule) {
    for (const auto& f : findings)
        if (f.Rule == rule) return &f;
    return nullptr;
}

/// An effect that shows what it should: an emitter creating 100 particles a second into an
/// appearance drawing texture "Flare", moved by a gravity field.
struct SoundEffect {
    // The order of these members matters, since they are initialised in the order of declaration:
    // the builder must exist before it can add the feed and the gravity node, and GravityInstance
    // is linked to the feed's appearance instance.
    DocumentBuilder B;
    EmitterFeed<TFxCubeEmitter, TFxBasicAppearance> Feed = B.AddFeed();
    TFxGravityField& Gravity = B.Node<TFxGravityField>("Gravity");
    TNodeListData* GravityInstance = B.AddField(Gravity, Feed.AppearanceInstance);
    SoundEffect() {
        Feed.Emitter.Emitter.Frequency.Init(100);
        Feed.Appearance.BasicApp.TexName = "Flare";
    }
    std::vector<TDoctorFinding> Examine(bool withTextures = true) {
        TDoctorOptions options;
        // "flare" is in lower case here while the appearance asks for "Flare", so a quiet result
        // also shows that texture names match whatever their case. Left unset, the option means
        // that no libraries are known.
        if (withTextures) options.TextureNames = std::vector<std::string>{"flare", "Other"};
        return ExamineDocument(B.Doc, options);
    }
};

// Replaces the values of the animation's first key. Each entry is a time and a value, kept in the
// order given, so a caller can also pass times that run backwards.
TFloatAnimation Values(std::vector<TTimeValue1s> values) {
    TFloatAnimation a;
    a.Keys[0].Values = std::move(values);
    return a;
}

// Two keys on the game parameter, at 0 and 1, each a constant.
template <class Animation> Animation GameKeys(float atZero, float atOne) {
    Animation a(atZero);
    // The two animation kinds add keys differently. A curve's AddKey takes the constant itself,
    // while the other kind gets an empty call and then a single value at time 0. Both return the
    // index of the new key, which is needed to set its time below.
    const int k = [&] {
        if constexpr (std::is_same_v<Animation, TCurveAnimation>)
            return a.AddKey(atOne);
        else {
            const int i = a.AddKey();
            a.Keys[static_cast<std::size_t>(i)].Values = {{0, atOne}};
            return i;
        }
    }();
    a.Keys[static_cast<std::size_t>(k)].Time = 1;
    return a;
}

// The baseline for the fault table: were the untouched effect not quiet, its findings would show
// up in the cases there and hide what each fault causes.
TEST(EffectDoctorTest, SoundEffectAndTheExampleShapesAreQuiet) {
    SoundEffect fx;
    EXPECT_EQ(Rules(fx.Examine()), std::vector<std::string>{});
    // Without libraries no texture counts as missing.
    EXPECT_EQ(Rules(fx.Examine(false)), std::vector<std::string>{});
}

TEST(EffectDoctorTest, EachFaultFindsItsRule) {
    struct Case {
        const char* name;
        std::function<void(SoundEffect&)> fault;
        std::vector<std::string> rules; // the rule of the fault first, then what follows from it
        std::string node, property;     // of the first rule's finding
    };
    // Some faults bring others with them. Clearing the emitter's appearance leaves that appearance
    // without a source, and removing the emitter's instance also leaves its node in the document
    // with no effect using it. The field's life span of 0.005 is over before the first step at
    // 0.01.
    const Case cases[] = {
        {"an emitter linked to nothing, and so an appearance fed by nothing",
         [](SoundEffect& fx) { fx.Feed.EmitterInstance->Appearance = nullptr; },
         {"emitter-without-appearance", "appearance-unfed"},
         "Emitter",
         ""},
        {"a field no appearance uses",
         [](SoundEffect& fx) { RemoveFieldLink(fx.Feed.AppearanceInstance, fx.GravityInstance); },
         {"field-unlinked"},
         "Gravity",
         ""},
        {"no emitter at all",
         [](SoundEffect& fx) { RemoveInstance(fx.B.Effect(), fx.Feed.EmitterInstance); },
         {"effect-without-emitters", "appearance-unfed", "unused-node"},
         "",
         ""},
        {"an instance whose node is missing",
         [](SoundEffect& fx) { CreateInstance(fx.B.Effect(), nullptr, 50); },
         {"instance-without-node"},
         "",
         ""},
        {"an instance the tree lost",
         [](SoundEffect& fx) { fx.GravityInstance->TreeNode->Detach(); },
         {"instance-outside-tree"},
         "Gravity",
         ""},
        {"a texture no library holds",
         [](SoundEffect& fx) { fx.Feed.Appearance.BasicApp.TexName = "Flame"; },
         {"texture-missing"},
         "Appearance",
         "BasicApp_TexName"},
        {"a field that expires before the first step",
         [](SoundEffect& fx) { fx.Gravity.Basic.Lifespan = 0.005f; },
         {"field-never-acts"},
         "Gravity",
         "Node_Lifespan"},
        {"particles that die as they are born",
         [](SoundEffect& fx) { fx.Feed.Emitter.Emitter.InitLifeSpan.Init(0); },
         {"particles-die-at-birth"},
         "Emitter",
         "Emitter_InitLifeSpan"},
        {"alpha 0",
         [](SoundEffect& fx) { fx.Feed.Appearance.BasicApp.Alpha.Init(0); },
         {"appearance-invisible"},
         "Appearance",
         "BasicApp_Alpha"},
        {"size 0",
         [](SoundEffect& fx) { fx.Feed.Appearance.BasicApp.Size.Init(0); },
         {"appearance-invisible"},
         "Appearance",
         "BasicApp_Size"},
        {"a value that is not a number",
         [](SoundEffect& fx) { fx.Feed.Appearance.BasicApp.Color.Keys[0].Values[0].Value[1] = kNaN; },
         {"nan-value"},
         "Appearance",
         "BasicApp_Color"},
        {"an infinite size",
         [](SoundEffect& fx) {
             fx.Feed.Appearance.BasicApp.Size.Init(std::numeric_limits<float>::infinity());
         },
         {"infinite-value"},
         "Appearance",
         "BasicApp_Size"},
        {"a life span of minus infinity emits nothing",
         [](SoundEffect& fx) { fx.Feed.Emitter.Basic.Lifespan = -std::numeric_limits<float>::infinity(); },
         {"infinite-value", "emitter-emits-nothing"},
         "Emitter",
         "Node_Lifespan"},
        {"curve values out of time order",
         [](SoundEffect& fx) {
             // The second value lies at 0.2, before the first at 0.5. Both alphas are above 0, so
             // the order is the only fault.
             fx.Feed.Appearance.BasicApp.Alpha = Values({{0.5f, 1}, {0.2f, 0.5f}});
         },
         {"keys-out-of-order"},
         "Appearance",
         "BasicApp_Alpha"},
        {"game keys out of order",
         [](SoundEffect& fx) {
             auto& gravity = fx.Gravity.Gravity.Gravity;
             gravity = GameKeys<TCurveAnimation>(1, 2);
             // GameKeys puts its keys at 0 and 1. Moving the first to 2 leaves them in the order
             // 2, 1.
             gravity.Keys[0].Time = 2;
         },
         {"keys-out-of-order"},
         "Gravity",
         "GravityField_Gravity"},
        {"a transform component's points out of order",
         [](SoundEffect& fx) {
             auto& x = fx.Gravity.Basic.Transform.Components[TranslationX].Keys[0];
             // The points run from time 1 back to 0.5. They are written straight into the key, so
             // UpdateLength has to follow.
             x.Points = {{1, {0, 0, 0}}, {0.5f, {1, 0, 0}}};
             x.UpdateLength();
         },
         {"keys-out-of-order"},
         "Gravity",
         "Node_Transform"},
        {"two nodes of one name",
         [](SoundEffect& fx) { fx.Gravity.Basic.Name = "Appearance"; },
         {"name-hash-collision"},
         "Appearance",
         ""},
        {"a node no effect uses",
         [](SoundEffect& fx) { fx.B.Node<TFxAirField>("Wind"); },
         {"unused-node"},
         "Wind",
         ""},
        {"a mesh the preview cannot draw",
         [](SoundEffect& fx) {
             auto& mesh = fx.B.Node<TFxMeshAppearance>("Hull");
             // The emitter now feeds the mesh, which leaves the original appearance with no
             // emitter. That is where the second expected rule comes from.
             fx.Feed.EmitterInstance->Appearance =
                 static_cast<TAppearanceData*>(AddInstance(fx.B.Effect(), &mesh));
         },
         {"not-previewed", "appearance-unfed"},
         "Hull",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the faults change the document in place and would
        // otherwise add up.
        SoundEffect fx;
        c.fault(fx);
        const auto findings = fx.Examine();
        std::vector<std::string> expected = c.rules;
        // The table lists the main rule first, whereas Rules returns them sorted, so a sorted copy
        // is compared and c.rules.front() still names the main one.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Rules(findings), expected);
        const TDoctorFinding* f = Find(findings, c.rules.front());
        // Stops the whole test, including the cases left in the table, because the checks below
        // dereference the finding.
        ASSERT_NE(f, nullptr);
        // The severity carried by a finding has to agree with the one in the rule's own entry.
        EXPECT_EQ(FindDoctorRule(f->Rule)->Severity, f->Severity);
        EXPECT_FALSE(f->Message.empty());
        EXPECT_FALSE(f->Hint.empty());
        EXPECT_EQ(f->Node, c.node);
        EXPECT_EQ(f->Property, c.property);
    }
}

TEST(EffectDoctorTest, AnInstanceWithoutANodeThatHoldsOthersIsAGroup) {
    // Real files hang their instances below a node-less instance besides the root.
    SoundEffect fx;
    // The same kind of instance as in the "instance-without-node" case above. The one difference
    // is that it gets a child on the next line, and that alone must silence the rule.
    TNodeListData* group = CreateInstance(fx.B.Effect(), nullptr, 50);
    fx.B.Parent(group, fx.Feed.EmitterInstance);
    EXPECT_EQ(Rules(fx.Examine()), std::vector<std::string>{});
}

// Emitter settings and whether the simulation creates any particle with them, in the steps of its
// life (at most 400). The doctor must say "emits nothing" exactly when the simulation creates none.
TEST(EffectDoctorTest, EmitsNothingExactlyWhenTheSimulationCreatesNoParticle) {
    struct Case {
        const char* name;
        float lifespan;
        int initial;
        TCurveAnimation maximum, frequency;
        // Doubles as the expected verdict: null means that particles appear, and a name means none
        // do and tells which property is to blame.
        const char* property; // of the finding, or null when it emits
    };
    const float forever = kForever;
    // With steps of 0.01 s, a frequency of 100 adds 1 particle per step, and the running total has
    // to pass 1 before anything is created. A life of 0.02 ends at the second step with a total of
    // exactly 1, so nothing appears; a life of 0.03 allows a second step and a total of 2.
    // Likewise one particle a second stays below 1 within a life of 1.0 but passes it within 1.02.
    // In the last case the maximum has dropped to 0 by the first step, while a frequency of 50 has
    // only gathered 0.5.
    const Case cases[] = {
        {"life span 0 ends before the initial particles", 0, 5, TCurveAnimation(10), TCurveAnimation(0),
         "Node_Lifespan"},
        {"the first step's time reaches a life span of one step", 0.01f, 5, TCurveAnimation(10),
         TCurveAnimation(0), "Node_Lifespan"},
        {"two steps of life bring the initial particles", 0.02f, 5, TCurveAnimation(10), TCurveAnimation(0),
         nullptr},
        {"a maximum of 0 lets no frequency through", forever, 0, TCurveAnimation(0), TCurveAnimation(100),
         "Emitter_MaxParticles"},
        {"a maximum of 0.9 is floored to 0", forever, 0, TCurveAnimation(0.9f), TCurveAnimation(100),
         "Emitter_MaxParticles"},
        {"initial particles ignore the maximum", forever, 3, TCurveAnimation(0), TCurveAnimation(0), nullptr},
        {"a negative maximum sets no limit", forever, 0, TCurveAnimation(-1), TCurveAnimation(100), nullptr},
        {"a maximum that is not a number allows none", forever, 0, TCurveAnimation(kNaN),
         TCurveAnimation(100), "Emitter_MaxParticles"},
        {"frequency 0", forever, 0, TCurveAnimation(10), TCurveAnimation(0), "Emitter_Frequency"},
        {"negative frequency", forever, 0, TCurveAnimation(10), TCurveAnimation(-100), "Emitter_Frequency"},
        {"frequency that is not a number", forever, 0, TCurveAnimation(10), TCurveAnimation(kNaN),
         "Emitter_Frequency"},
        {"100 a second reach exactly 1 at the first step, which is not enough", 0.02f, 0, TCurveAnimation(10),
         TCurveAnimation(100), "Emitter_Frequency"},
        {"a third step passes 1", 0.03f, 0, TCurveAnimation(10), TCurveAnimation(100), nullptr},
        {"one a second for one second", 1.0f, 0, TCurveAnimation(10), TCurveAnimation(1),
         "Emitter_Frequency"},
        {"one a second for a little longer", 1.02f, 0, TCurveAnimation(10), TCurveAnimation(1), nullptr},
        {"half a particle a second, for ever", forever, 0, TCurveAnimation(10), TCurveAnimation(0.5f),
         nullptr},
        {"a frequency that starts after the life span", 0.5f, 0, TCurveAnimation(10),
         systest::StepCurve(0, 1, 50, 0.1f), "Emitter_Frequency"},
        {"a frequency that starts later, for ever", forever, 0, TCurveAnimation(10),
         systest::StepCurve(0, 1, 50, 0.1f), nullptr},
        {"a maximum that closes before the frequency fills up", forever, 0,
         systest::StepCurve(5, 0.005f, 0, 0.001f), TCurveAnimation(50), "Emitter_MaxParticles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder b;
        auto feed = b.AddFeed();
        TBasicEmitterProperties& e = feed.Emitter.Emitter;
        feed.Emitter.Basic.Lifespan = c.lifespan;
        e.InitialParticles = c.initial;
        e.MaxParticles = c.maximum;
        e.Frequency = c.frequency;

        const auto findings = ExamineDocument(b.Doc);
        const TDoctorFinding* f = Find(findings, "emitter-emits-nothing");
        // Compares presence with presence, so a finding too many fails as well as one too few. It
        // also ensures that c.property is not null where it is compared below.
        ASSERT_EQ(f != nullptr, c.property != nullptr);
        if (f != nullptr) {
            EXPECT_EQ(f->Property, c.property);
        }

        SteppedEffect run(b.Doc);
        // Long enough for the slowest case that emits: at half a particle a second the total
        // passes 1 just after 2 s, or about 200 steps, and 400 steps cover 4 s.
        run.Step(400);
        // The simulation is held to the same table entry as the doctor, so when both checks pass
        // the two agree with each other.
        EXPECT_EQ(run.Emitter().Spawned == 0, c.property != nullptr) << run.Emitter().Spawned << " created";
    }
}

// A rule that says something is never emitted or never seen may fire only if that holds at each
// game key and at each moment a particle can reach. One key or one moment with a usable value is
// enough to keep it quiet.
TEST(EffectDoctorTest, ValuesCountAtEveryGameParameter) {
    struct Case {
        const char* name;
        std::function<void(EmitterFeed<TFxCubeEmitter, TFxBasicAppearance>&)> set;
        std::vector<std::string> rules;
    };
    using Feed = EmitterFeed<TFxCubeEmitter, TFxBasicAppearance>;
    const Case cases[] = {
        {"emits at game parameter 1 only",
         [](Feed& f) { f.Emitter.Emitter.Frequency = GameKeys<TCurveAnimation>(0, 100); },
         {}},
        {"emits at no game parameter",
         [](Feed& f) { f.Emitter.Emitter.Frequency = GameKeys<TCurveAnimation>(0, 0); },
         {"emitter-emits-nothing"}},
        {"room only at game parameter 1",
         [](Feed& f) { f.Emitter.Emitter.MaxParticles = GameKeys<TCurveAnimation>(0, 10); },
         {}},
        {"seen at game parameter 1 only",
         [](Feed& f) { f.Appearance.BasicApp.Alpha = GameKeys<TFloatAnimation>(0, 1); },
         {}},
        {"alpha 0 at both game keys",
         [](Feed& f) { f.Appearance.BasicApp.Alpha = GameKeys<TFloatAnimation>(0, 0); },
         {"appearance-invisible"}},
        {"alpha below 0", [](Feed& f) { f.Appearance.BasicApp.Alpha.Init(-1); }, {"appearance-invisible"}},
        {"alpha 0 at birth and death, seen between",
         [](Feed& f) {
             // Both ends are 0, but alpha is 1 halfway through. A check that looked only at the
             // first and last values would wrongly call this invisible.
             f.Appearance.BasicApp.Alpha = Values({{0, 0}, {0.5f, 1}, {1, 0}});
         },
         {}},
        {"alpha 0 at every value",
         [](Feed& f) {
             // The same ends as in the case before, with nothing between them, so alpha is 0
             // throughout.
             f.Appearance.BasicApp.Alpha = Values({{0, 0}, {1, 0}});
         },
         {"appearance-invisible"}},
        {"alpha seen only past the first second, by endless particles",
         [](Feed& f) {
             f.Emitter.Emitter.InitLifeSpan.Init(kForever);
             // The only visible value lies at time 2. The endless life span set above is what lets
             // particles get that far.
             f.Appearance.BasicApp.Alpha = Values({{0, 0}, {1, 0}, {2, 1}});
         },
         {}},
        {"a negative size is drawn mirrored", [](Feed& f) { f.Appearance.BasicApp.Size.Init(-1); }, {}},
        {"a particle life that ends at birth at every game parameter",
         [](Feed& f) { f.Emitter.Emitter.InitLifeSpan = GameKeys<TCurveAnimation>(0, -1); },
         {"particles-die-at-birth"}},
        {"a particle life that grows at every loop",
         [](Feed& f) {
             auto& key = f.Emitter.Emitter.InitLifeSpan.Keys[0];
             // The span is 0 at time 0 only. Judging the curve by its first point would report
             // particles that die at birth, although those born later do live.
             key.Points = {{0, {0, 0, 0}}, {1, {0.5f, 0, 0}}};
             key.Loop = TLoop::Oscillate;
             key.UpdateLength();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder b;
        auto feed = b.AddFeed();
        // Set before the case is applied, so a case can replace the frequency, and the others have
        // an emitter that works.
        feed.Emitter.Emitter.Frequency.Init(100);
        c.set(feed);
        // c.rules is compared unsorted, which holds because no case lists more than one rule. A
        // case with several would have to list them alphabetically.
        EXPECT_EQ(Rules(ExamineDocument(b.Doc)), c.rules);
    }
}

// A size of 0 hides an appearance only if its kind is drawn with that property. The table
// therefore zeroes properties that count and ones that do not: a rectangle goes by its length and
// ignores the basic size, while a beam goes by its width and ignores its length.
TEST(EffectDoctorTest, EachAppearanceKindIsSizedByWhatItsShaderScales) {
    struct Case {
        const char* name;
        // Adds an appearance with one property set to 0 and returns a reference to it; the node
        // itself stays in the builder's document.
        std::function<TFxNode&(DocumentBuilder&)> make;
        const char* property; // whose 0 hides it, or null when that 0 does not matter
    };
    const Case cases[] = {
        {"basic, size",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& a = b.Node<TFxBasicAppearance>("A");
             a.BasicApp.Size.Init(0);
             return a;
         },
         "BasicApp_Size"},
        {"rectangle, its basic size unused",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& a = b.Node<TFxRectangularAppearance>("A");
             a.BasicApp.Size.Init(0);
             return a;
         },
         nullptr},
        {"rectangle, length",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& a = b.Node<TFxRectangularAppearance>("A");
             a.Rect.Length.Init(0);
             return a;
         },
         "RectApp_Length"},
        {"perpendicular, size",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& a = b.Node<TFxPerpAppearance>("A");
             a.BasicApp.Size.Init(0);
             return a;
         },
         "BasicApp_Size"},
        {"perpendicular, its scale unused",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& a = b.Node<TFxPerpAppearance>("A");
             a.Rect.Scale.Init(0);
             return a;
         },
         nullptr},
        {"beam, width",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& a = b.Node<TFLBeamAppearance>("A");
             a.Rect.Width.Init(0);
             return a;
         },
         "RectApp_Width"},
        {"beam, its length unused",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& a = b.Node<TFLBeamAppearance>("A");
             a.Rect.Length.Init(0);
             return a;
         },
         nullptr},
        {"dust, size",
         [](DocumentBuilder& b) -> TFxNode& {
             auto& a = b.Node<TFLDustAppearance>("A");
             a.BasicApp.Size.Init(0);
             return a;
         },
         "BasicApp_Size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder b;
        TFxNode& app = c.make(b);
        auto& emitter = b.Node<TFxCubeEmitter>("E");
        emitter.Emitter.Frequency.Init(100);
        // AddInstance returns the general instance type. The cast relies on the node being an
        // emitter, and the one on the next line on the node being an appearance.
        auto* e = static_cast<TEmitterData*>(AddInstance(b.Effect(), &emitter));
        // Links the emitter to the appearance, as AddFeed does in the other tests. Here the
        // appearance's type varies by case, so the pair is put together by hand.
        e->Appearance = static_cast<TAppearanceData*>(AddInstance(b.Effect(), &app));
        const auto findings = ExamineDocument(b.Doc);
        const TDoctorFinding* f = Find(findings, "appearance-invisible");
        // Looks for this one rule only, so other findings on the hand-built document do not affect
        // the result.
        ASSERT_EQ(f != nullptr, c.property != nullptr) << Rules(findings).size();
        if (f != nullptr) {
            EXPECT_EQ(f->Property, c.property);
        }
    }
}

TEST(EffectDoctorTest, ParticleAppearancesAndTheEffectsTheyStart) {
    DocumentBuilder b;
    auto feed = b.AddFeed<TFxCubeEmitter, TFxParticleAppearance>();
    feed.Emitter.Emitter.Frequency.Init(100);
    // The life effect's emitter lives as long as the particle that starts it, not its own life span.
    TEffect& life = b.AddEffect("Trail");
    auto& trailEmitter = b.Node<TFxCubeEmitter>("TrailEmitter");
    // A life span of 0 would normally end the emitter before its one initial particle, as the
    // emitter table above shows. This makes the finding depend purely on how the effect is
    // started.
    trailEmitter.Basic.Lifespan = 0;
    trailEmitter.Emitter.InitialParticles = 1;
    auto* te = static_cast<TEmitterData*>(AddInstance(life, &trailEmitter));
    te->Appearance =
        static_cast<TAppearanceData*>(AddInstance(life, &b.Node<TFxBasicAppearance>("TrailLook")));

    auto& p = feed.Appearance.ParticleApp;
    // Started on its own, the life effect's emitter would emit nothing.
    EXPECT_EQ(Rules(ExamineDocument(b.Doc)),
              (std::vector<std::string>{"emitter-emits-nothing", "particle-appearance-starts-nothing"}));
    // One name settles both findings: the particle appearance now starts something, and the
    // trail's emitter takes its life from the particle.
    p.LifeName = "Trail";
    EXPECT_EQ(Rules(ExamineDocument(b.Doc)), std::vector<std::string>{});
    // The document has no effect called "Boom". The life name is still set, so the missing effect
    // is the only thing left to report.
    p.DeathName = "Boom";
    const auto findings = ExamineDocument(b.Doc);
    ASSERT_EQ(Rules(findings), std::vector<std::string>{"sub-effect-missing"});
    EXPECT_EQ(findings[0].Property, "ParticleApp_DeathName");
    // A death effect runs on its emitters' own life spans.
    p.LifeName.clear();
    // The same effect, now started by a particle's death, is back on its own life span of 0, and
    // so its emitter is reported again.
    p.DeathName = "Trail";
    EXPECT_EQ(Rules(ExamineDocument(b.Doc)), std::vector<std::string>{"emitter-emits-nothing"});
}

TEST(EffectDoctorTest, NamesTheGameCannotCarryOrTellApart) {
    // Spaces at either end, separators, brackets, a tab and a byte outside ASCII are refused. The
    // list further down shows that a space inside a name, round brackets, dots, dashes,
    // underscores and # are fine.
    for (const std::string name :
         {"", " Glow", "Glow ", "Glow;1", "a=b", "[Glow]", "a,b", "tab\there", "Gl\xF6w"}) {
        SCOPED_TRACE(name);
        SoundEffect fx;
        fx.Gravity.Basic.Name = name;
        const auto findings = fx.Examine();
        // Exactly one finding: instances refer to the node itself rather than to its name, so
        // renaming it breaks no link and sets off no other rule.
        EXPECT_EQ(Rules(findings), std::vector<std::string>{"name-unsafe"});
    }
    for (const std::string name : {"Glow", "br_missile01_impact_smoke.app#1.app", "Glow (2)", "a-b_c.d"}) {
        SoundEffect fx;
        fx.Gravity.Basic.Name = name;
        EXPECT_EQ(Rules(fx.Examine()), std::vector<std::string>{}) << name;
    }
    SoundEffect fx;
    fx.B.Effect().Name = "fx;old";
    const auto findings = fx.Examine();
    ASSERT_EQ(Rules(findings), std::vector<std::string>{"name-unsafe"});
    EXPECT_EQ(findings[0].Effect, "fx;old");
    // An effect's own name is at fault here, so the finding names the effect and leaves the node
    // empty.
    EXPECT_TRUE(findings[0].Node.empty());
}

// Two different names with one name hash (found by a search over random names).
std::pair<std::string, std::string> CollidingNames() {
    return {"O7PS3fmo", "M2k9WPxO"};
}

TEST(EffectDoctorTest, NameHashCollisionsAreToldOnceAndWithinOneEffect) {
    const auto [first, second] = CollidingNames();
    // Everything below depends on this pair colliding. If NameHash changes, the test stops here
    // instead of failing in a puzzling way further on.
    ASSERT_EQ(NameHash(first), NameHash(second));
    SoundEffect fx;
    fx.Gravity.Basic.Name = second;
    TFxNode& other = fx.B.Node<TFxAirField>(first); // used by no effect, and first in the library after
    // Moves the last node to the front and shifts the rest back by one: a, b, c, other becomes
    // other, a, b, c. The list holds pointers, so the references to the nodes stay valid.
    std::rotate(fx.B.Doc.Nodes.begin(), fx.B.Doc.Nodes.end() - 1, fx.B.Doc.Nodes.end());
    ASSERT_EQ(fx.B.Doc.Nodes.front().get(), &other);

    auto findings = fx.Examine();
    EXPECT_EQ(Rules(findings), (std::vector<std::string>{"name-hash-collision", "unused-node"}));
    // Of the two nodes, the finding names the one that comes later in the library, which is the
    // gravity field after the rotation.
    EXPECT_EQ(Find(findings, "name-hash-collision")->Node, second);

    // Within the effect the used node meets the unused one, though the unused one comes first.
    TDoctorOptions options;
    // Limiting the examination to one effect drops the "unused-node" finding, but the collision
    // still counts, since it involves a node that the effect uses.
    options.Effect = &fx.B.Effect();
    findings = ExamineDocument(fx.B.Doc, options);
    ASSERT_EQ(Rules(findings), std::vector<std::string>{"name-hash-collision"});
    EXPECT_EQ(findings[0].Node, second);

    // Effects meet effects.
    DocumentBuilder b;
    b.Effect().Name = first;
    b.AddEffect(second);
    // One initial particle each keeps both emitters from being reported as silent, and the prefix
    // "B" keeps the second feed's node names apart from the first's. The clash of effect names is
    // then all there is to find.
    b.AddFeed("", 0).Emitter.Emitter.InitialParticles = 1;
    b.AddFeed("B", 1).Emitter.Emitter.InitialParticles = 1;
    findings = ExamineDocument(b.Doc);
    ASSERT_EQ(Rules(findings), std::vector<std::string>{"name-hash-collision"});
    EXPECT_EQ(findings[0].Effect, second);
}

TEST(EffectDoctorTest, OneEffectReportsItselfAndTheNodesItUses) {
    DocumentBuilder b;
    auto quiet = b.AddFeed("Quiet"); // emits nothing, in "Main"
    b.AddEffect("Other");
    auto loud = b.AddFeed("Loud", 1);       // also emits nothing, in "Other"
    loud.Appearance.BasicApp.Alpha.Init(0); // and is never seen
    b.Node<TFxAirField>("Spare");
    (void)quiet;

    TDoctorOptions options;
    // Index 1 is "Other". The silent emitter in "Main" and the spare node must both stay out of
    // the result.
    options.Effect = &b.Effect(1);
    const auto findings = ExamineDocument(b.Doc, options);
    EXPECT_EQ(Rules(findings), (std::vector<std::string>{"appearance-invisible", "emitter-emits-nothing"}));
    // rfind with position 0 matches only at the start of the string, so this checks that each
    // node's name begins with "Loud".
    for (const auto& f : findings) EXPECT_EQ(f.Node.rfind("Loud", 0), 0u) << f.Node;

    // The whole document adds what the single effect left out: the second silent emitter, which
    // repeats its rule, and the spare node.
    EXPECT_EQ(Rules(ExamineDocument(b.Doc)),
              (std::vector<std::string>{"appearance-invisible", "emitter-emits-nothing",
                                        "emitter-emits-nothing", "unused-node"}));
}

// The parts come in a fixed order, namely effect, node, instance and property, and empty ones are
// left out along with their commas. Setting the node later therefore puts it before the instance.
TEST(EffectDoctorTest, FindingPlaceNamesWhatApplies) {
    TDoctorFinding f;
    f.Effect = "fx";
    f.Instance = 3;
    EXPECT_EQ(FindingPlace(f), "effect \"fx\", instance 3");
    f.Node = "Glow";
    f.Property = "BasicApp_Alpha";
    EXPECT_EQ(FindingPlace(f), "effect \"fx\", node \"Glow\", instance 3, BasicApp_Alpha");
}

} // namespace
} // namespace sparkloom::test
