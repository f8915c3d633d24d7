/*
 * Checks an effect document for settings that would make it show nothing, look wrong or break in
 * the game, and returns a list of findings with a message and a hint. ExamineDocument drives it:
 * it first walks the effects, which also collects the nodes in use, and then the nodes, so the
 * second pass depends on the sets filled by the first. The checks are free functions that append
 * through one TReport, which takes the severity from the rule table. Questions such as "is alpha
 * ever above 0" are answered by sampling an animation at the few times where its extremes can lie,
 * and emission by replaying the emitter's steps up to the first birth.
 */
#include "EffectDoctor.h"

#include "Emitters.h"
#include "NameHash.h"
#include "SimulationTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <functional>
#include <set>
#include <type_traits>
#include <unordered_set>
#include <variant>

namespace sparkloom {

namespace {

// Serves as the neutral start for minimum and maximum searches, as the direction for nextafter and
// as the life span of endless emitters.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// An emitter whose curves loop is followed this many steps (600 s) before it counts as silent: its
// values never settle, so nothing shorter proves that it never emits.
constexpr std::int64_t kFollowedSteps = 60000;

// The ids are the keys that the checks pass to TReport::Add, which finds the severity here. An id
// changed here must change at its Add calls too, or its findings fall back to Error.
const std::vector<TDoctorRule> kRules = {
    {"effect-without-emitters", TFindingSeverity::Error, "an effect with no emitter instance shows nothing"},
    {"instance-outside-tree", TFindingSeverity::Error, "an instance the effect's tree does not hold"},
    {"instance-without-node", TFindingSeverity::Error, "an instance whose node is not in the library"},
    {"emitter-without-appearance", TFindingSeverity::Error, "an emitter instance linked to no appearance"},
    {"appearance-unfed", TFindingSeverity::Warning, "an appearance instance no emitter feeds"},
    {"field-unlinked", TFindingSeverity::Warning, "a field instance no appearance is linked to"},
    {"emitter-emits-nothing", TFindingSeverity::Error,
     "an emitter whose life span, maximum, frequency and initial particles let it create no particle"},
    {"particles-die-at-birth", TFindingSeverity::Error, "an emitter whose particles live 0 s or less"},
    {"appearance-invisible", TFindingSeverity::Error,
     "an appearance whose alpha or size is 0 over the whole life at every game parameter"},
    {"texture-missing", TFindingSeverity::Warning, "a texture name no selected texture library holds"},
    {"field-never-acts", TFindingSeverity::Warning, "a field whose life span ends before the first step"},
    {"sub-effect-missing", TFindingSeverity::Warning,
     "a particle appearance naming an effect not in the file"},
    {"particle-appearance-starts-nothing", TFindingSeverity::Warning,
     "a particle appearance that names no effect to start"},
    {"nan-value", TFindingSeverity::Error, "a value that is not a number"},
    {"infinite-value", TFindingSeverity::Warning, "an infinite value where only a finite one works"},
    {"keys-out-of-order", TFindingSeverity::Warning, "keys, values or curve points out of time order"},
    {"name-hash-collision", TFindingSeverity::Error, "two names with the same name hash"},
    {"name-unsafe", TFindingSeverity::Warning, "a name the game's ini files cannot carry"},
    {"not-previewed", TFindingSeverity::Note, "a node the game uses that this editor does not show"},
    {"unused-node", TFindingSeverity::Note, "a node no effect uses"},
};

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// %g keeps six significant digits, so the float nearest to 0.01 reads as "0.01" in a message
// instead of a long tail of digits.
std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// Ten characters and the terminator fit the buffer; the zero padding keeps short hashes at eight
// digits.
std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Folds only ASCII letters and leaves other bytes as they are, so the result does not depend on
// the locale. Both sides of a texture comparison must go through it.
std::string Lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Keeps a reference, so the vector must outlive the report. Findings stay in the order in which
// the checks add them.
class TReport {
public:
    explicit TReport(std::vector<TDoctorFinding>& out) : out_(out) {}

    // The place arrives by value with its effect, node, instance or property already set; Add
    // fills in the other four fields and moves it into the list.
    void Add(std::string_view rule, TDoctorFinding place, std::string message, std::string hint) {
        const TDoctorRule* r = FindDoctorRule(rule);
        // An id that the table does not hold still yields a finding, at the highest severity,
        // rather than being dropped.
        place.Severity = r != nullptr ? r->Severity : TFindingSeverity::Error;
        place.Rule = std::string(rule);
        place.Message = std::move(message);
        place.Hint = std::move(hint);
        out_.push_back(std::move(place));
    }

private:
    std::vector<TDoctorFinding>& out_;
};

TDoctorFinding AtNode(const TFxNode& node, std::string property = {}) {
    TDoctorFinding f;
    f.Node = node.Name();
    f.Property = std::move(property);
    return f;
}

// An instance without a node leaves Node empty, and FindingPlace then names it by effect and
// instance number alone.
TDoctorFinding AtInstance(const TEffect& effect, const TNodeListData& instance) {
    TDoctorFinding f;
    f.Effect = effect.Name;
    if (instance.Node != nullptr) f.Node = instance.Node->Name();
    f.Instance = instance.Id;
    return f;
}

// ---- Where animated values can go ----

// A float or colour key's values and a curve key's points are linear between their times and
// constant past the last, so their extremes over [0, inf) lie at 0, at a time, just below one (keys
// out of order jump there), or past the last time.
template <class Items> void AddTimes(const Items& items, std::vector<float>& times) {
    // Times of 0 or less add nothing because Finish puts in the start itself, and infinite or NaN
    // times would spoil the sort and the last time.
    for (const auto& item : items)
        if (std::isfinite(item.Time) && item.Time > 0) {
            times.push_back(item.Time);
            // A point at 2 gives the samples 2 and the largest float below 2, so a jump at 2 is
            // seen from both sides.
            times.push_back(std::nextafter(item.Time, -kInfinity));
        }
}

// Adds the start and one sample past the last time, where the value is constant. Point times of 2
// with start 0 give 0, just below 2, 2 and 3; with no times at all the result is 0 and 1, so it is
// never empty.
std::vector<float> Finish(std::vector<float> times, float start) {
    float last = start;
    for (float t : times) last = std::max(last, t);
    times.push_back(start);
    times.push_back(last + 1);
    std::sort(times.begin(), times.end());
    // unique removes only neighbouring equals, so the sort has to come first.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Merges the point times of all outer keys into one list, so the same samples can be used at each
// game parameter.
template <class Animation> std::vector<float> CurveParameters(const Animation& a) {
    std::vector<float> times;
    for (const auto& key : a.Keys) {
        // Curve keys hold Points and the other animations hold Values. The choice must be made at
        // compile time, since the branch not taken would not compile.
        if constexpr (std::is_same_v<Animation, TCurveAnimation>)
            AddTimes(key.Points, times);
        else
            AddTimes(key.Values, times);
    }
    return Finish(std::move(times), 0);
}

// The game parameters over the span of the outer keys, which the game's script moves the parameter
// through: the keys' times and just below them, and 0, below which the first key holds.
template <class Keys> void AddGameTimes(const Keys& keys, std::vector<float>& times, float& lo, float& hi) {
    // lo and hi only widen, so calls for several animations in a row build up their common span.
    // The caller starts them at plus and minus infinity.
    for (const auto& key : keys)
        if (std::isfinite(key.Time)) {
            lo = std::min(lo, key.Time);
            hi = std::max(hi, key.Time);
            times.push_back(key.Time);
            times.push_back(std::nextafter(key.Time, -kInfinity));
        }
}

// Without a finite key time the span is still inverted (hi below lo), and the single parameter 0
// stands for the whole range.
std::vector<float> WithinSpan(std::vector<float> times, float lo, float hi) {
    if (hi < lo) return {0};
    // A span across 0 needs 0 itself and the smallest float above it, since the value can change
    // there even though no key lies at 0.
    if (lo < 0 && hi > 0) {
        times.push_back(0);
        times.push_back(std::nextafter(0.0f, kInfinity));
    }
    // Drops the sample just below the earliest key, which the game parameter never reaches. Keys
    // at 0 and 1 leave 0, just below 1, and 1.
    std::erase_if(times, [&](float t) { return t < lo || t > hi; });
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Takes several animations so that values used together are sampled at the same parameters:
// CheckEmission passes frequency and maximum and gets the key times of both.
template <class... Animations> std::vector<float> GameParameters(const Animations&... animations) {
    std::vector<float> times;
    float lo = kInfinity, hi = -kInfinity;
    (AddGameTimes(animations.Keys, times, lo, hi), ...);
    return WithinSpan(std::move(times), lo, hi);
}

// Starts as an empty, inverted span that the first ordinary value sets at both ends. A single NaN
// makes both questions answer no, so such an animation is reported by CheckNumbers and not as
// invisible or dead.
struct TValueSpan {
    float Lowest = kInfinity;
    float Highest = -kInfinity;
    bool NotANumber = false;
    bool AlwaysAtMost(float v) const { return !NotANumber && Highest <= v; }
    bool AlwaysZero() const { return !NotANumber && Lowest == 0 && Highest == 0; }
};

// A key whose loop adds its last point's value at every period grows without end.
void AddDrift(const TCurveAnimation& curve, TValueSpan& span) {
    for (const auto& key : curve.Keys) {
        // Loop is compared as a plain number because the test is for a range of values, 0x20 up to
        // but not including 0x30.
        const auto loop = static_cast<std::uint16_t>(key.Loop);
        // A looping key needs two points and a positive length to have a period. The negated
        // comparison also skips a NaN length.
        if (key.Points.size() < 2 || !(key.Length > 0) || loop < 0x20 || loop >= 0x30) continue;
        const float step = key.Points.back().Value[0];
        // Only the end towards which the curve drifts is opened. A curve that falls from 0 gets an
        // endless lower end but still counts as at most 0.
        if (step > 0) span.Highest = kInfinity;
        if (step < 0) span.Lowest = -kInfinity;
    }
}

/// Every value the animation takes over curve parameters from 0 on, at every game parameter.
template <class Animation> TValueSpan SpanOf(const Animation& a) {
    TValueSpan span;
    // GameParameters and CurveParameters each return at least one sample, so the span has seen a
    // value even for an animation without keys.
    for (float g : GameParameters(a))
        for (float p : CurveParameters(a)) {
            const float v = a.ValueAt(p, g);
            if (std::isnan(v)) span.NotANumber = true;
            // With this argument order std::min and std::max keep the old bound when v is NaN, so
            // the span still describes the ordinary values.
            span.Lowest = std::min(span.Lowest, v);
            span.Highest = std::max(span.Highest, v);
        }
    // Sampling stops just past the last point and cannot show growth over later periods, so drift
    // is added separately, for curves only.
    if constexpr (std::is_same_v<Animation, TCurveAnimation>) AddDrift(a, span);
    return span;
}

// ---- Emission ----

enum class TEmission { Emits, Never, NotSeen };

// Never is the default, so the early returns in FollowEmitter need to set only what differs.
// NotSeen means that the followed steps ran out while a curve was still looping or had points
// further on.
struct TEmissionTrace {
    TEmission Result = TEmission::Never;
    bool Room = false; // the maximum let a particle be born at some step
};

// Uses the same two-point and length conditions as AddDrift but accepts all loop values from 0x10
// up, because a repeating curve never settles whether it drifts or not.
bool Loops(const TCurveAnimation& curve) {
    for (const auto& key : curve.Keys)
        if (key.Points.size() >= 2 && key.Length > 0 && static_cast<std::uint16_t>(key.Loop) >= 0x10)
            return true;
    return false;
}

// Returns 0 for a curve without usable points. Infinite times are left out so that the step count
// derived from this stays finite.
float LastPointTime(const TCurveAnimation& curve) {
    float last = 0;
    for (const auto& key : curve.Keys)
        for (const auto& point : key.Points)
            if (std::isfinite(point.Time)) last = std::max(last, point.Time);
    return last;
}

// UpdateEmitter's decisions up to the first birth, at game parameter g: the step's time ends the
// emitter once it reaches the life span; the initial particles come at the first step whatever the
// maximum; the frequency fills the accumulator only while the maximum leaves room (no particle lives
// yet, so room means a maximum of 1 or more), and a particle is born once it passes 1. The jitter
// only ever drains the accumulator after a birth, and Emitter_EmitCount decides nothing here.
TEmissionTrace FollowEmitter(const TBasicEmitterProperties& p, float lifespan, float g) {
    TEmissionTrace trace;
    // The number of steps after which both curves are past their last points; the 2 extra steps
    // cover rounding. Constant curves give 2, and a last point at 1 s gives a little over 100.
    const double settleSteps =
        std::ceil(static_cast<double>(std::max(LastPointTime(p.Frequency), LastPointTime(p.MaxParticles))) /
                  static_cast<double>(SimulationStep)) +
        2;
    // settleSteps is compared while it is still a double, so the cast below sees only values up to
    // 60000; a point time near the float limit would not fit the integer.
    const bool settles = !Loops(p.Frequency) && !Loops(p.MaxParticles) && settleSteps <= kFollowedSteps;
    const std::int64_t steps = settles ? static_cast<std::int64_t>(settleSteps) : kFollowedSteps;
    double accumulator = 0;
    for (std::int64_t k = 1; k <= steps; ++k) {
        // The time is computed from the step number and not summed up, so rounding errors do not
        // pile up over 60000 steps.
        const float time = static_cast<float>(k) * SimulationStep;
        // Tested before any birth, so even initial particles need a life span longer than one
        // step.
        if (time >= lifespan) return trace;
        if (k == 1 && p.InitialParticles > 0) return {TEmission::Emits, true};
        // A step without room leaves the accumulator as it is: it neither fills nor loses what
        // earlier steps added.
        if (ParticleCap(p.MaxParticles.ValueAt(time, g)) == 0) continue;
        trace.Room = true;
        accumulator += static_cast<double>(SimulationStep * p.Frequency.ValueAt(time, g));
        // The test is strict. At a frequency of 50 each step adds 0.5, so the second step reaches
        // exactly 1.0 and the birth waits for the third.
        if (accumulator > 1.0) return {TEmission::Emits, true};
    }
    // The followed steps showed no birth, but later ones might differ, so the result is left open
    // instead of being reported as never.
    if (!settles) {
        trace.Result = TEmission::NotSeen;
        return trace;
    }
    // Both curves hold their last values from here on: the accumulator grows by the same amount at
    // every step, and the birth comes when it passes 1, if the life span lasts that long.
    const float time = static_cast<float>(steps + 1) * SimulationStep;
    // One sample beyond the followed steps stands for all later ones, so a maximum without room
    // here rules out a birth for good.
    if (ParticleCap(p.MaxParticles.ValueAt(time, g)) == 0) return trace;
    trace.Room = true;
    const double rate = static_cast<double>(SimulationStep * p.Frequency.ValueAt(time, g));
    // A rate of 0, a negative rate or NaN can never bring the accumulator past 1. A NaN
    // accumulator would only carry on into the birth time.
    if (!(rate > 0) || std::isnan(accumulator)) return trace;
    // Floor plus 1 gives the first step at which the sum is above 1 and not merely equal to it.
    // With a frequency of 50 and an accumulator of 1.0 after 2 steps, floor(0 / 0.5) + 1 is 1, so
    // the birth comes at step 3, or 0.03 s.
    const double more = std::floor((1.0 - accumulator) / rate) + 1;
    const double birth = (static_cast<double>(steps) + more) * static_cast<double>(SimulationStep);
    // The birth must come strictly before the end of the life span, as in the loop above. An
    // infinite life span accepts any finite birth time.
    if (birth < static_cast<double>(lifespan)) trace.Result = TEmission::Emits;
    return trace;
}

// Reports at most one finding. A single game parameter at which the emitter emits clears it, so
// the emits-nothing messages come only after all sampled parameters have failed.
void CheckEmission(const TBasicEmitter& emitter, bool startedByParticles, TReport& report) {
    const TBasicEmitterProperties& p = emitter.Emitter;
    // An effect that particles start for their life takes the particle's life as its emitters' span.
    const float lifespan = startedByParticles ? kInfinity : emitter.Basic.Lifespan;
    bool room = false, unseen = false;
    for (float g : GameParameters(p.Frequency, p.MaxParticles)) {
        const TEmissionTrace trace = FollowEmitter(p, lifespan, g);
        if (trace.Result == TEmission::Emits) {
            // Asked only of an emitter that does emit, so a silent one is not also blamed for
            // short-lived particles.
            if (SpanOf(p.InitLifeSpan).AlwaysAtMost(0))
                report.Add("particles-die-at-birth", AtNode(emitter, prop::Emitter_InitLifeSpan.Name),
                           "its particles live 0 s or less and die as they are born",
                           "set Emitter_InitLifeSpan to the seconds a particle should live");
            return;
        }
        // Room at one parameter is enough to point the message at the frequency instead of the
        // maximum.
        room = room || trace.Room;
        unseen = unseen || trace.Result == TEmission::NotSeen;
    }
    // When at least one trace was left open, the message claims no more than the 600 s that were
    // followed.
    const std::string within = unseen ? "in its first 600 s" : "within its life span";
    // The causes are tried from the most basic on: life span, then maximum, then frequency. The
    // negated comparison also sends a NaN life span here, and a life span equal to one step counts
    // as too short.
    if (!(SimulationStep < lifespan))
        report.Add("emitter-emits-nothing", AtNode(emitter, prop::Node_Lifespan.Name),
                   "emits nothing: its life span of " + Number(lifespan) + " s ends before the first step (" +
                       Number(SimulationStep) + " s)",
                   "set Node_Lifespan above " + Number(SimulationStep) +
                       ", or to inf for an endless emitter");
    else if (!room)
        report.Add("emitter-emits-nothing", AtNode(emitter, prop::Emitter_MaxParticles.Name),
                   "emits nothing: its maximum stays below 1 particle and it has no initial particles",
                   "raise Emitter_MaxParticles to 1 or more, or set Emitter_InitialParticles");
    else
        report.Add("emitter-emits-nothing", AtNode(emitter, prop::Emitter_Frequency.Name),
                   "emits nothing: its frequency never adds up to one particle " + within +
                       " and it has no initial particles",
                   "raise Emitter_Frequency, or set Emitter_InitialParticles");
}

// ---- Appearances ----

void CheckVisible(const TFxNode& node, TReport& report) {
    const TBasicAppearanceProperties* app = nullptr;
    // Each size is paired with its property, so a finding can name the value that has to change.
    std::vector<std::pair<const TPropertyInfo*, const TFloatAnimation*>> sizes;
    if (auto* basic = dynamic_cast<const TFxBasicAppearance*>(&node)) {
        app = &basic->BasicApp;
        // Null for a basic appearance that is not rectangular; the first branch below handles that
        // case before rect is used.
        auto* rect = dynamic_cast<const TFxRectangularAppearance*>(&node);
        // What the record writer and the shaders scale each kind's quad by.
        if (rect == nullptr || dynamic_cast<const TFxPerpAppearance*>(&node) != nullptr)
            sizes = {{&prop::BasicApp_Size, &app->Size}};
        else if (dynamic_cast<const TFLBeamAppearance*>(&node) != nullptr)
            sizes = {{&prop::RectApp_Scale, &rect->Rect.Scale}, {&prop::RectApp_Width, &rect->Rect.Width}};
        else
            sizes = {{&prop::RectApp_Scale, &rect->Rect.Scale},
                     {&prop::RectApp_Width, &rect->Rect.Width},
                     {&prop::RectApp_Length, &rect->Rect.Length}};
    } else if (auto* dust = dynamic_cast<const TFLDustAppearance*>(&node)) {
        // This kind does not derive from TFxBasicAppearance but carries the same property block,
        // so it needs a cast of its own.
        app = &dust->BasicApp;
        sizes = {{&prop::BasicApp_Size, &app->Size}};
    }
    // Fields, emitters and appearances of other kinds end here without a finding.
    if (app == nullptr) return;
    // Alpha counts as invisible at 0 or below, while a size must be exactly 0: a negative size
    // gives no finding.
    if (SpanOf(app->Alpha).AlwaysAtMost(0))
        report.Add("appearance-invisible", AtNode(node, prop::BasicApp_Alpha.Name),
                   "its particles are never seen: alpha is 0 or less over their whole life at every game "
                   "parameter",
                   "raise BasicApp_Alpha above 0 for some part of the life");
    // The sizes multiply, so one that stays at 0 is enough to hide the quad. Each is judged alone
    // and may add its own finding.
    for (const auto& [info, size] : sizes)
        if (SpanOf(*size).AlwaysZero())
            report.Add("appearance-invisible", AtNode(node, info->Name),
                       std::string("its particles are never seen: ") + info->Name +
                           " is 0 over their whole life at every game parameter",
                       std::string("give ") + info->Name + " a value other than 0");
}

void CheckTexture(const TFxNode& node, const std::function<bool(const std::string&)>& holds, TReport& report) {
    auto* app = dynamic_cast<const TFxBasicAppearance*>(&node);
    // An appearance without a texture name asks for no texture, so there is nothing to look up.
    if (app == nullptr || app->BasicApp.TexName.empty()) return;
    if (holds(app->BasicApp.TexName)) return;
    report.Add("texture-missing", AtNode(node, prop::BasicApp_TexName.Name),
               "no selected texture library holds the texture " + Quoted(app->BasicApp.TexName) +
                   ": it draws untextured",
               "correct the name, or select the texture library that holds it");
}

// effects holds the names of the whole document, even when a single effect is examined, so a
// reference to an effect outside the scope is not reported as missing.
void CheckParticleAppearance(const TFxNode& node, const std::set<std::string>& effects, TReport& report) {
    auto* app = dynamic_cast<const TFxParticleAppearance*>(&node);
    if (app == nullptr) return;
    const TParticleAppearanceProperties& p = app->ParticleApp;
    // One name is enough. With just one given, the empty one is passed over in the loop below.
    if (p.LifeName.empty() && p.DeathName.empty()) {
        report.Add("particle-appearance-starts-nothing", AtNode(node),
                   "its particles are not drawn and start no effect in life or death",
                   "name an effect in ParticleApp_LifeName or ParticleApp_DeathName");
        return;
    }
    for (const auto& [info, name] : {std::pair{&prop::ParticleApp_LifeName, &p.LifeName},
                                     std::pair{&prop::ParticleApp_DeathName, &p.DeathName}})
        if (!name->empty() && effects.count(*name) == 0)
            report.Add("sub-effect-missing", AtNode(node, info->Name),
                       "names the effect " + Quoted(*name) +
                           ", which this file does not hold: the preview "
                           "starts nothing",
                       "correct the name, or add the effect to this file");
}

// Unlike the test for emitters, a life span equal to the step still passes, because a field
// expires only once its clock is past the span.
void CheckFieldLife(const TFxNode& node, TReport& report) {
    if (node.Family() != TNodeFamily::Field) return;
    // A field expires once its clock, at 0.01 s after the first step, is past its life span.
    if (SimulationStep > node.Basic.Lifespan)
        report.Add("field-never-acts", AtNode(node, prop::Node_Lifespan.Name),
                   "never acts: its life span of " + Number(node.Basic.Lifespan) +
                       " s ends before the first step",
                   "set Node_Lifespan to the seconds it should act, or inf");
}

void CheckPreviewed(const TFxNode& node, TReport& report) {
    // Stays null for kinds the preview handles, and then nothing is reported.
    const char* what = nullptr;
    if (dynamic_cast<const TFLDustField*>(&node) != nullptr)
        what = "the preview runs no dust field emitter";
    else if (dynamic_cast<const TFxMeshAppearance*>(&node) != nullptr)
        what = "the preview draws no meshes";
    else if (dynamic_cast<const TFxCollideField*>(&node) != nullptr ||
             dynamic_cast<const TFLBeamField*>(&node) != nullptr)
        what = "the preview does not apply this kind of field";
    if (what != nullptr)
        report.Add("not-previewed", AtNode(node),
                   std::string(what) + ": the game may show what the editor does not",
                   "check it in the game");
}

// ---- Numbers ----

struct TNumberFaults {
    bool NotANumber = false;
    bool Infinite = false;
    // Faults accumulate over a whole property. The allowance covers positive infinity only: minus
    // infinity is a fault everywhere.
    void See(float v, bool infinityAllowed = false) {
        NotANumber = NotANumber || std::isnan(v);
        Infinite = Infinite || (std::isinf(v) && !(infinityAllowed && v > 0));
    }
};

template <class Animation>
void SeeNumbers(const Animation& a, bool valuesMayBeInfinite, TNumberFaults& faults) {
    for (const auto& key : a.Keys) {
        // Times are checked without the allowance, since even an endless life span needs finite
        // key times.
        faults.See(key.Time);
        if constexpr (std::is_same_v<Animation, TFloatAnimation>) {
            for (const auto& v : key.Values) {
                faults.See(v.Time);
                faults.See(v.Value, valuesMayBeInfinite);
            }
        } else if constexpr (std::is_same_v<Animation, TColorAnimation>) {
            for (const auto& v : key.Values) {
                faults.See(v.Time);
                for (float c : v.Value) faults.See(c);
            }
        } else {
            // Only the key's value and the first number of each point may be infinite; the other
            // two numbers of a point must be finite.
            faults.See(key.Value, valuesMayBeInfinite);
            for (const auto& point : key.Points) {
                faults.See(point.Time);
                faults.See(point.Value[0], valuesMayBeInfinite);
                faults.See(point.Value[1]);
                faults.See(point.Value[2]);
            }
        }
    }
}

// Equal times count as ordered. A NaN time compares false and passes here, and is left to the
// nan-value rule. Lists of no or one item are in order.
template <class Items> bool InOrder(const Items& items) {
    for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i].Time < items[i - 1].Time) return false;
    return true;
}

// Whether the outer keys and every key's values or points run forward in time.
template <class Animation> std::string OrderFault(const Animation& a) {
    // Returns the first fault found, so a property gets one order message even when several of its
    // keys are out of order.
    if (!InOrder(a.Keys)) return "its keys on the game parameter are out of time order";
    for (std::size_t k = 0; k < a.Keys.size(); ++k) {
        bool ordered = true;
        if constexpr (std::is_same_v<Animation, TCurveAnimation>)
            ordered = InOrder(a.Keys[k].Points);
        else
            ordered = InOrder(a.Keys[k].Values);
        // Keys are counted from 1 in messages: index 0 is reported as key 1.
        if (!ordered) return "the values of its key " + std::to_string(k + 1) + " are out of time order";
    }
    return {};
}

// Goes through the node's own property list, so a property of a handled type is covered as soon as
// the node lists it. The fields are reached through pointers but only read.
void CheckNumbers(TFxNode& node, TReport& report) {
    for (const TPropertySlot& slot : node.Properties()) {
        const TPropertyInfo& info = *slot.Info;
        // Endless life spans, particle lives and maxima are how real files say "for ever".
        const bool infinityAllowed = &info == &prop::Node_Lifespan || &info == &prop::Emitter_InitLifeSpan ||
                                     &info == &prop::Emitter_MaxParticles;
        // Fresh for each property, which can therefore yield up to three findings: NaN, infinite
        // and out of order.
        TNumberFaults faults;
        std::string order;
        std::visit(
            [&](auto* field) {
                using T = std::remove_pointer_t<decltype(field)>;
                // The branches are chosen by the field's type at compile time. Field types not
                // named here, such as texts, pass without a check.
                if constexpr (std::is_same_v<T, float>) {
                    faults.See(*field, infinityAllowed);
                } else if constexpr (std::is_same_v<T, TFloatAnimation> ||
                                     std::is_same_v<T, TColorAnimation> ||
                                     std::is_same_v<T, TCurveAnimation>) {
                    SeeNumbers(*field, infinityAllowed, faults);
                    order = OrderFault(*field);
                } else if constexpr (std::is_same_v<T, TTransformAnimation>) {
                    for (std::size_t c = 0; c < field->Components.size(); ++c) {
                        SeeNumbers(field->Components[c], false, faults);
                        // Numbers are checked in all components, but only the first component out
                        // of order is named in the message.
                        if (order.empty())
                            if (std::string fault = OrderFault(field->Components[c]); !fault.empty())
                                order = std::string(kTransformComponentNames[c]) + ": " + fault;
                    }
                }
            },
            slot.Field);
        if (faults.NotANumber)
            report.Add("nan-value", AtNode(node, info.Name),
                       "holds a value that is not a number, which spreads to every particle it touches",
                       "enter a number");
        if (faults.Infinite)
            report.Add("infinite-value", AtNode(node, info.Name),
                       "holds an infinite value, which no particle can take", "enter a finite number");
        if (!order.empty())
            report.Add("keys-out-of-order", AtNode(node, info.Name),
                       order + ", so the value jumps where the keys cross", "sort them by time");
    }
}

// ---- Names ----

// The game's ini files name effects (and its tools nodes) in lines of "key = value, value ; comment"
// under "[section]" heads; a name with one of these characters ends up cut or split there.
std::string NameFault(std::string_view name) {
    // Must come first, because front() and back() are undefined on an empty view.
    if (name.empty()) return "is empty";
    if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t')
        return "starts or ends with a space, which an ini line loses";
    // The bytes are read as unsigned: as signed chars, those from 0x80 up would be negative and be
    // taken for control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return "holds a control character, which ends or breaks an ini line";
        if (c == ';') return "holds ';', which starts a comment in an ini line";
        if (c == '=') return "holds '=', which splits an ini line into key and value";
        if (c == '[' || c == ']') return "holds '[' or ']', which an ini file reads as a section head";
        if (c == ',') return "holds ',', which separates the values of an ini line";
        if (c >= 0x80) return "holds a character outside ASCII, which the game reads in its own code page";
    }
    // An empty text means that the name has no fault.
    return {};
}

void CheckName(TDoctorFinding place, std::string_view kind, std::string_view name, TReport& report) {
    if (const std::string fault = NameFault(name); !fault.empty())
        report.Add("name-unsafe", std::move(place), std::string(kind) + " name " + Quoted(name) + " " + fault,
                   "use letters, digits, '_', '.' and '-'");
}

// Names by their hash, each with whether the examination covers it, in document order.
struct TNamed {
    std::string Name;
    bool InScope = false;
};
using THashGroups = std::map<std::uint32_t, std::vector<std::size_t>>;

// Indexes go in ascending, so the front of each group is the first of its names in document order;
// CheckHash relies on that.
THashGroups GroupByHash(const std::vector<TNamed>& names) {
    THashGroups groups;
    for (std::size_t i = 0; i < names.size(); ++i) groups[NameHash(names[i].Name)].push_back(i);
    return groups;
}

// Each name after the first of its hash meets the first; the first meets the second only when the
// second is not examined itself, so that every pair is told once.
void CheckHash(TDoctorFinding place, std::string_view kind, const std::vector<TNamed>& names,
               std::size_t index, const THashGroups& groups, TReport& report) {
    const std::uint32_t hash = NameHash(names[index].Name);
    // groups must be built from the same names, or at() throws because the hash is not there.
    const std::vector<std::size_t>& group = groups.at(hash);
    if (group.size() < 2) return;
    std::size_t other = group.front();
    // If indexes 0, 3 and 5 share a hash and all are examined, 3 and 5 each report against 0, and
    // 0 stays silent. If 3 is out of scope, 0 reports against 3 itself, as nothing else would tell
    // of that pair.
    if (other == index) {
        other = group[1];
        if (names[other].InScope) return;
    }
    const std::string& name = names[index].Name;
    const std::string& owner = names[other].Name;
    const std::string message = owner == name
                                    ? "two " + std::string(kind) + "s are named " + Quoted(name)
                                    : std::string(kind) + " name " + Quoted(name) +
                                          " has the same name hash (" + Hex(hash) + ") as " + Quoted(owner);
    report.Add("name-hash-collision", std::move(place), message + ": the game finds only one of them",
               "rename one of them");
}

// ---- Effects ----

void CheckStructure(const TEffect& effect, TReport& report) {
    TDoctorFinding place;
    place.Effect = effect.Name;
    if (effect.Emitters.Empty())
        report.Add("effect-without-emitters", place, "the effect holds no emitter, so it shows nothing",
                   "add an emitter and link it to an appearance");

    std::unordered_set<const TNodeListData*> inTree;
    // Walks the tree with an explicit stack, so a deep tree does not use up the call stack.
    std::vector<const TEffectTreeNode*> pending{effect.Tree.get()};
    while (!pending.empty()) {
        const TEffectTreeNode* at = pending.back();
        pending.pop_back();
        // An instance met a second time is not descended into again, which keeps shared or
        // repeated entries from being walked twice.
        for (const TEffectTreeNode* c = at->FirstChild; c != nullptr; c = c->Next)
            if (inTree.insert(c->Data).second) pending.push_back(c);
    }
    // fed may also hold null, from emitters without an appearance. That does no harm, because it
    // is only asked about real instances.
    std::unordered_set<const TNodeListData*> fed, linked;
    for (const auto& e : effect.Emitters) fed.insert(e->Appearance);
    for (const auto& a : effect.Appearances) linked.insert(a->Fields.begin(), a->Fields.end());
    const TNodeListData* root = FindRootInstance(effect);

    for (const TNodeListData* i : effect.AllInstances()) {
        const TDoctorFinding at = AtInstance(effect, *i);
        // Presence is judged by walking down from the root and not by the instance's own TreeNode,
        // so a branch that is detached from the root counts as outside.
        if (inTree.count(i) == 0)
            report.Add("instance-outside-tree", at,
                       "instance " + std::to_string(i->Id) +
                           " is not in the effect's tree: nothing places it",
                       "hang it below the root in the effect structure");
        // Real files hang their instances below a second instance without a node, as a group; one
        // that holds nothing stands for a node that is missing.
        if (i->Node == nullptr && i != root && i->TreeNode != nullptr && i->TreeNode->FirstChild == nullptr)
            report.Add("instance-without-node", at,
                       "instance " + std::to_string(i->Id) + " refers to a node the library does not hold",
                       "remove the instance, or add the node it needs");
    }
    for (const auto& e : effect.Emitters)
        if (e->Appearance == nullptr)
            report.Add("emitter-without-appearance", AtInstance(effect, *e),
                       "the emitter is linked to no appearance, so its particles are never made",
                       "link it to an appearance");
    for (const auto& a : effect.Appearances)
        if (fed.count(a.get()) == 0)
            report.Add("appearance-unfed", AtInstance(effect, *a),
                       "no emitter feeds the appearance, so it draws nothing",
                       "link an emitter to it, or remove it");
    for (const auto& f : effect.Fields)
        if (linked.count(f.get()) == 0)
            report.Add("field-unlinked", AtInstance(effect, *f),
                       "no appearance is linked to the field, so it moves nothing",
                       "link an appearance to it, or remove it");
}

} // namespace

const char* SeverityName(TFindingSeverity severity) {
    switch (severity) {
    case TFindingSeverity::Error:
        return "error";
    case TFindingSeverity::Warning:
        return "warning";
    case TFindingSeverity::Note:
        return "note";
    }
    // Reached only by a value outside the enumeration; the answer matches the fallback severity in
    // TReport::Add.
    return "error";
}

const std::vector<TDoctorRule>& DoctorRules() {
    return kRules;
}

// The pointer leads into the constant table and can be kept. Null means an unknown id.
const TDoctorRule* FindDoctorRule(std::string_view id) {
    for (const TDoctorRule& r : kRules)
        if (id == r.Id) return &r;
    return nullptr;
}

std::vector<TDoctorFinding> ExamineDocument(const TEffectLibrary& document, const TDoctorOptions& options) {
    std::vector<TDoctorFinding> findings;
    TReport report(findings);

    // Covers all effects whatever the scope, for CheckParticleAppearance.
    std::set<std::string> effectNames;
    for (const TEffect& e : document.Effects) effectNames.insert(e.Name);
    // Effects that particles start for their life: their emitters live as long as the particle.
    std::set<std::string> lifeEffects;
    // Only the life names matter here: an effect started at a particle's death keeps its emitters'
    // own life spans.
    for (const auto& n : document.Nodes)
        if (auto* p = dynamic_cast<const TFxParticleAppearance*>(n.get());
            p != nullptr && !p->ParticleApp.LifeName.empty())
            lifeEffects.insert(p->ParticleApp.LifeName);

    std::vector<TNamed> effectNamed;
    for (const TEffect& e : document.Effects)
        effectNamed.push_back({e.Name, options.Effect == nullptr || options.Effect == &e});
    // Groups all names and not just the examined ones, so an examined effect that collides with
    // one outside the scope is still reported.
    const THashGroups effectGroups = GroupByHash(effectNamed);
    // used holds the nodes of examined effects and decides the scope of the node pass;
    // startedByParticles and anywhere are filled from all effects.
    std::set<const TFxNode*> used, startedByParticles, anywhere;
    for (std::size_t k = 0; k < document.Effects.size(); ++k) {
        const TEffect& e = document.Effects[k];
        for (const TNodeListData* i : e.AllInstances()) {
            anywhere.insert(i->Node);
            if (i->Node == nullptr) continue;
            if (effectNamed[k].InScope) used.insert(i->Node);
            // One such effect is enough: a node shared with an ordinary effect is then examined
            // with an endless life span.
            if (lifeEffects.count(e.Name) != 0) startedByParticles.insert(i->Node);
        }
        // The skip comes after the loop over the instances, because the sets need the effects
        // outside the scope too.
        if (!effectNamed[k].InScope) continue;
        TDoctorFinding place;
        place.Effect = e.Name;
        CheckName(place, "effect", e.Name, report);
        CheckHash(place, "effect", effectNamed, k, effectGroups, report);
        CheckStructure(e, report);
    }

    // Has to follow the loop over the effects, since used is complete only then.
    std::vector<TNamed> nodeNamed;
    for (const auto& n : document.Nodes)
        nodeNamed.push_back({n->Name(), options.Effect == nullptr || used.count(n.get()) != 0});
    const THashGroups nodeGroups = GroupByHash(nodeNamed);
    std::set<std::string> textures;
    if (options.TextureNames)
        for (const std::string& t : *options.TextureNames) textures.insert(Lowered(t));
    // A caller's own lookup takes precedence over the list of names. With neither, holds stays
    // empty and textures are not checked.
    std::function<bool(const std::string&)> holds = options.HasTexture;
    // The lambda refers to the local set, so it must not outlive this call.
    if (!holds && options.TextureNames)
        holds = [&textures](const std::string& name) { return textures.count(Lowered(name)) != 0; };

    for (std::size_t k = 0; k < document.Nodes.size(); ++k) {
        TFxNode* n = document.Nodes[k].get();
        if (!nodeNamed[k].InScope) continue;
        if (auto* emitter = dynamic_cast<const TBasicEmitter*>(n))
            CheckEmission(*emitter, startedByParticles.count(n) != 0, report);
        CheckVisible(*n, report);
        if (holds) CheckTexture(*n, holds, report);
        CheckFieldLife(*n, report);
        CheckParticleAppearance(*n, effectNames, report);
        CheckNumbers(*n, report);
        CheckHash(AtNode(*n), "node", nodeNamed, k, nodeGroups, report);
        CheckName(AtNode(*n), "node", n->Name(), report);
        CheckPreviewed(*n, report);
        // Asked only when the whole document is examined, since the scope of a single effect holds
        // just the nodes that it uses.
        if (options.Effect == nullptr && anywhere.count(n) == 0)
            report.Add("unused-node", AtNode(*n), "no effect uses the node",
                       "add it to an effect, or delete it");
    }
    // Findings about effects come first, then those about nodes, each in document order.
    return findings;
}

// Joins the parts that are set, in a fixed order, as in: effect "Fire", node "Smoke", instance 7.
// A finding with no place gives an empty text.
std::string FindingPlace(const TDoctorFinding& f) {
    std::string place;
    auto part = [&](const std::string& text) {
        if (!place.empty()) place += ", ";
        place += text;
    };
    if (!f.Effect.empty()) part("effect " + Quoted(f.Effect));
    if (!f.Node.empty()) part("node " + Quoted(f.Node));
    // Tests whether a number is present and not its value, so instance 0 is still named.
    if (f.Instance) part("instance " + std::to_string(*f.Instance));
    if (!f.Property.empty()) part(f.Property);
    return place;
}

} // namespace sparkloom
