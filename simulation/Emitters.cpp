/*
 * Turns an emitter's settings into new particles, step by step. UpdateEmitter advances the clock,
 * adds the births due by frequency to a one-time initial burst and lets the host trim the total.
 * For each birth it then draws a position and direction from the emitter's shape and carries them
 * through BirthMatrix into the appearance's space. All draws come from the context's one random
 * generator, so changing their number or order changes every later result.
 */
#include "Emitters.h"

#include "ParticleUpdate.h"
#include "PortableMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sparkloom {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct TShape {
    TVec3 Position;
    TVec3 Direction;
};

// The dimensions are full widths: with draws in [-0.5, 0.5), a Width of 4 gives X from -2 up to 2.
// The direction is +Y wherever the particle starts.
TShape CubeShape(TRandom& random, const TCubeEmitterProperties& cube, float time) {
    TVec3 p{cube.Width.GetValue(time), cube.Height.GetValue(time), cube.Depth.GetValue(time)};
    // Only dimensions that are not zero consume a random number.
    if (p.X != 0) p.X *= random.RandSigned();
    if (p.Y != 0) p.Y *= random.RandSigned();
    if (p.Z != 0) p.Z *= random.RandSigned();
    return {p, {0, 1, 0}};
}

TShape SphereShape(TRandom& random, const TSphereEmitterProperties& sphere, float time) {
    TVec3 d;
    d.X = random.RandSigned();
    d.Y = random.RandSigned();
    d.Z = random.RandSigned();
    d = d * (1.0f / d.Length());
    float r = random.Rand01() * sphere.MaxRadius.GetValue(time);
    const float minimum = sphere.MinRadius.GetValue(time);
    // Short distances are raised to the minimum, not spread over the range. With radii 2 and 10, a
    // draw of 0.1 gives 1 and becomes 2, so about a fifth of the particles start exactly on the
    // inner sphere.
    if (minimum > r) r = minimum;
    return {d * r, d};
}

// Makes three draws whatever the values: radius, spread, azimuth. The spread is in degrees from
// +Y, so 0 points straight up, and 90 with azimuth 0 gives (0, 0, 1).
TShape ConeShape(TRandom& random, const TConeEmitterProperties& cone, float time) {
    float rmin = cone.MinRadius.GetValue(time), rmax = cone.MaxRadius.GetValue(time);
    if (rmax < rmin) std::swap(rmin, rmax);
    float r = random.Rand01() * rmax;
    if (r < rmin) r = rmin;
    float smin = cone.MinSpread.GetValue(time), smax = cone.MaxSpread.GetValue(time);
    if (smax < smin) std::swap(smin, smax);
    float s = random.Rand01() * smax;
    if (s < smin) s = smin;
    const float az = random.Rand01() * (2 * kPi);
    const float h = s * kPi / 180.0f;
    const TVec3 dir{Sin(az) * Sin(h), Cos(h), Cos(az) * Sin(h)};
    return {dir * r, dir};
}

} // namespace

std::uint32_t ParticleCap(float v) {
    const double f = std::floor(static_cast<double>(v));
    // Tested first, because a NaN fails both comparisons below and would reach the cast.
    if (std::isnan(f)) return 0;
    if (f >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    if (f < -2147483648.0) return std::numeric_limits<std::uint32_t>::max();
    // Going through a signed 64-bit number makes the wrap well defined: 2.7 gives 2, and -0.5 is
    // floored to -1 and gives 4294967295.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(f));
}

// The result may point into the emitter's nodes or at scratch, so it is good only while both live.
// In the product the emitter's matrix acts first.
const TMatrix4* BirthMatrix(const TEmitterInstance& e, TMatrix4& scratch) {
    const TMatrix4& E = e.EmitterNode->Relative;
    const TMatrix4& A = e.AppearanceNode->ReverseRelative;
    if (E.IsIdentity) return A.IsIdentity ? nullptr : &A;
    if (A.IsIdentity) return &E;
    scratch = Multiply4(E, A);
    return &scratch;
}

TVec3 EmitterWorldOrigin(const TEmitterInstance& e) {
    TMatrix4 both;
    const TMatrix4* into = BirthMatrix(e, both);
    const TVec3 local = into != nullptr ? TransformPoint({}, *into) : TVec3{};
    const TMatrix4& world = e.AppearanceNode->World;
    return world.IsIdentity ? local : TransformPoint(local, world);
}

void UpdateEmitter(const TStepContext& context, TEmitterInstance& e, float dt) {
    TRandom& random = context.Random;
    const TBasicEmitterProperties& props = e.Emitter->Emitter;
    ++e.Steps;
    // Computed from the step count, so rounding errors do not add up; it presumes the same dt in
    // every step.
    e.Time = static_cast<float>(e.Steps) * dt;
    if (e.Time >= e.Lifespan) {
        e.Finished = true;
        return;
    }
    const float time = e.Time;
    const std::uint32_t maximum = ParticleCap(props.MaxParticles.GetValue(time));
    std::uint64_t count = 0;
    // While the list is full the accumulator stands still, so no backlog bursts out once room
    // appears.
    if (maximum > e.List->Particles.Count()) {
        e.LastEmitCount = std::max(0.0f, props.EmitCount.GetValue(time));
        e.LastFrequency = props.Frequency.GetValue(time);
        e.Accumulator += static_cast<double>(dt * e.LastFrequency);
        if (e.Accumulator > 1.0) {
            const double g = std::floor(e.Accumulator);
            count = static_cast<std::uint64_t>(std::min<double>(maximum, g));
            // Whatever is not born stays for later steps, less a random quarter at most that
            // varies the timing. With dt 0.125 and frequency 20, the first step reaches 2.5,
            // yields two births and keeps between 0.25 and 0.5.
            e.Accumulator -= static_cast<double>(count) + 0.25 * random.Rand01();
        }
    }
    // The burst is added outside the MaxParticles test, and it counts as done even if the host
    // then grants fewer.
    if (!e.InitialDone) {
        count += static_cast<std::uint64_t>(std::max(0, props.InitialParticles));
        e.InitialDone = true;
    }
    // Past the particle budget no more are born (the random draws above stay as they were).
    count = context.Host.GrantBirths(count);
    if (count == 0) return;
    const float sub = static_cast<float>(static_cast<double>(dt) * (1.0 / static_cast<double>(count)));

    auto* cube = dynamic_cast<TFxCubeEmitter*>(e.Emitter);
    auto* sphere = dynamic_cast<TFxSphereEmitter*>(e.Emitter);
    auto* cone = dynamic_cast<TFxConeEmitter*>(e.Emitter);
    auto* beam = dynamic_cast<TFLBeamAppearance*>(e.Appearance);
    const bool drawable = dynamic_cast<TFxParticleAppearance*>(e.Appearance) == nullptr &&
                          dynamic_cast<TFxMeshAppearance*>(e.Appearance) == nullptr;
    // Declared outside the loop because into may point at it.
    TMatrix4 both;
    const TMatrix4* into = BirthMatrix(e, both);

    for (std::uint64_t i = 0; i < count; ++i) {
        TShape shape = cube     ? CubeShape(random, cube->Cube, time)
                       : sphere ? SphereShape(random, sphere->Sphere, time)
                       : cone   ? ConeShape(random, cone->Cone, time)
                                : TShape{};
        TParticle* p = context.Host.NewParticle(*e.List);
        e.CurrentPressure = props.Pressure.GetValue(time);
        const float pressure = e.CurrentPressure;
        // Velocity turns round through the pressure itself, so Direction needs the sign
        // separately: +Y at pressure -3 gives velocity (0, -3, 0) and Direction (0, -1, 0).
        const float sign = pressure < 0 ? -1.0f : 1.0f;
        TVec3 position = shape.Position, dir = shape.Direction;
        if (into != nullptr) {
            position = TransformPoint(position, *into);
            if (pressure != 0) dir = TransformDirection(dir, *into);
        }
        p->Direction = dir * sign;
        if (sphere != nullptr && pressure == 0) p->Direction = {0, 1, 0};
        p->Life = props.InitLifeSpan.GetValue(time);

        if (beam != nullptr) {
            p->BirthFrequency = e.LastFrequency;
            // The particle before this one, now no longer the newest.
            auto& items = e.List->Particles.Items;
            // NewParticle has already appended p, so the one before it is second from the end.
            if (items.size() > 1) items[items.size() - 2].Linked = true;
        }
        p->Velocity = dir * pressure;
        // Spreads the births over the step: with dt 0.1 and four births, the last starts 0.075 of
        // its velocity further on.
        if (count > 1) position += p->Velocity * (static_cast<float>(i) * sub);
        p->Position = position;
        p->Age = 0;
        p->Steps = 0;
        p->Dead = false;
        p->Linked = false;
        p->Emitter = &e;
        p->Drawable = drawable;
        ++e.Spawned;
        UpdateParticle(context, *p, 0);
    }
}

} // namespace sparkloom
