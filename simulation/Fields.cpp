/*
 * Works out what an appearance's fields do to the particles of one list in a step. PrepareFields
 * handles each field once, turning its strength into a vector in the appearance's space, and
 * ApplyFieldsTo adds the results to each particle. ApplyFields runs both and can draw the
 * turbulence directions in between. The records in ApproachValues hold for one step only, so
 * preparation must come first and use the same dt.
 */
#include "Fields.h"

#include <algorithm>

namespace sparkloom {

namespace {

TVec3 ThroughBlock(const TVec3& v, const TMatrix4& m) {
    return m.IsIdentity ? v : TransformDirection(v, m);
}

} // namespace

TFieldStep PrepareFields(TParticelPerEmitter& list, float dt) {
    TFieldStep step;
    // Field clocks therefore count only steps with particles: if the list is empty for ten steps,
    // a field's Time after the eleventh is one dt.
    if (list.Particles.Count() == 0) return step;
    const TBasicNode& app = *list.Emitter->AppearanceNode;
    std::size_t& n = step.Records;
    TVec3& gravitySum = step.GravitySum;
    bool& gravity = step.Gravity;
    bool& drift = step.Drift;
    for (auto& f : list.Fields) {
        ++f.Steps;
        f.Time = static_cast<float>(f.Steps) * dt;
        // A field still acts at exactly its Lifespan, whereas an emitter finishes on reaching it.
        if (f.Time > f.Node->Basic.Lifespan) {
            f.Expired = true;
            continue;
        }
        f.EvaluationTime = f.Time;
        const float time = f.Time;
        switch (f.Kind) {
        case TFieldKind::Gravity: {
            const auto& g = static_cast<const TFxGravityField&>(*f.Node);
            // Already multiplied by dt, so it is a change of velocity: gravity 10 at dt 0.1 gives
            // -1 per step.
            TVec3 v{0, -g.Gravity.Gravity.GetValue(time) * dt, 0};
            v = ThroughBlock(ThroughBlock(v, f.Basic->Local), app.ReverseWorld);
            gravitySum += v;
            gravity = true;
            break;
        }
        case TFieldKind::Air: {
            const auto& air = static_cast<const TFxAirField&>(*f.Node);
            const float a = air.Air.Approach.GetValue(time);
            const float m = air.Air.Magnitude.GetValue(time);
            list.ApproachValues[n++] = {
                ThroughBlock(ThroughBlock({0, m, 0}, f.Basic->Relative), app.ReverseWorld), 3 * a * dt,
                false};
            drift = true;
            break;
        }
        case TFieldKind::Turbulence: {
            const auto& turbulence = static_cast<const TFxTurbulenceField&>(*f.Node);
            const float a = turbulence.Turbulence.Approach.GetValue(time);
            const float m = 0.1f * turbulence.Turbulence.Magnitude.GetValue(time);
            // ApplyFieldsTo uses only the Y of this vector, as the strength of a kick in a random
            // direction.
            list.ApproachValues[n++] = {
                ThroughBlock(ThroughBlock({0, m, 0}, f.Basic->Relative), app.ReverseWorld), 2 * a * dt, true};
            ++step.RandomRecords;
            // Set so that Acts() holds for a list with turbulence alone; its drift sum stays zero.
            drift = true;
            break;
        }
        case TFieldKind::Radial:
            static_cast<const TFxRadialField&>(*f.Node).Radial.Approach.GetValue(time);
            // Takes a record but sets neither flag, so a list with only radial fields does not
            // act.
            list.ApproachValues[n++] = {};
            break;
        case TFieldKind::Other:
            break;
        }
    }
    // Done after the loop, since erasing inside it would invalidate the iteration.
    std::erase_if(list.Fields, [](const TFieldInstance& f) { return f.Expired; });
    return step;
}

namespace {

// A turbulence direction (not yet of unit length) from three numbers in 0..999.
TVec3 DirectionFrom(int r1, int r2, int r3) {
    // Centres the numbers on zero, from -500 to 499; 750 becomes 250.
    return {static_cast<float>(r1 - 500), static_cast<float>(r2 - 500), static_cast<float>(r3 - 500)};
}

TVec3 RandomDirection(TRandom& random) {
    // Separate declarators fix the order of the draws, which C++ leaves open for function
    // arguments.
    const int r1 = random.Next1000(), r2 = random.Next1000(), r3 = random.Next1000();
    return DirectionFrom(r1, r2, r3);
}

TVec3 Normalised(const TVec3& u) {
    return u * (1.0f / u.Length());
}

} // namespace

// Two turbulence fields and 30 particles take 60 kicks from 180 numbers. The step keeps a pointer
// into kicks, so the vector must stay alive and unresized until the walk ends.
void DrawKicksAhead(TRandom& random, const TParticelPerEmitter& list, TFieldStep& step,
                    std::vector<TVec3>& kicks) {
    const std::size_t count = step.RandomRecords * list.Particles.Count();
    if (count == 0) return;
    kicks.resize(count);
    // Three numbers a kick, drawn in one go: the same as drawing them kick by kick.
    thread_local std::vector<int> numbers;
    numbers.resize(3 * count);
    random.Fill1000(numbers.data(), numbers.size());
    for (std::size_t i = 0; i < count; ++i)
        kicks[i] = DirectionFrom(numbers[3 * i], numbers[3 * i + 1], numbers[3 * i + 2]);
    for (TVec3& u : kicks) u = Normalised(u);
    step.Kicks = kicks.data();
}

void ApplyFieldsTo(TRandom& random, const TParticelPerEmitter& list, TFieldStep& step, TParticle& p,
                   float dt) {
    // The effect grows with the particle's age in steps: an air Rate of 0.3 gives 0.3, 0.6, 0.9,
    // then full strength from the fourth step.
    const float k = static_cast<float>(p.Steps + 1);
    TVec3 d;
    for (std::size_t i = 0; i < step.Records; ++i) {
        const TApproachValues& record = list.ApproachValues[i];
        if (!record.Random) {
            d += record.Vector * std::min(1.0f, k * record.Rate);
        } else {
            // Advances the pointer shared by the whole walk, so each particle must be visited once
            // and in list order.
            const TVec3 u = step.Kicks != nullptr ? *step.Kicks++ : Normalised(RandomDirection(random));
            const float f = std::min(1.0f, k * record.Rate);
            p.Velocity += u * (f * record.Vector.Y) * dt;
        }
    }
    // Drift moves the position without entering the velocity, so it ends with its field, while
    // gravity and kicks persist in the velocity.
    if (step.Drift) p.Position += d * dt;
    if (step.Gravity) p.Velocity += step.GravitySum;
}

void ApplyFields(TRandom& random, TParticelPerEmitter& list, float dt, bool drawAhead) {
    TFieldStep step = PrepareFields(list, dt);
    if (!step.Acts()) return;
    std::vector<TVec3> kicks;
    if (drawAhead) DrawKicksAhead(random, list, step, kicks);
    for (TParticle& p : list.Particles.Items) ApplyFieldsTo(random, list, step, p, dt);
}

} // namespace sparkloom
