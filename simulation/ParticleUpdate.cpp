#include "ParticleUpdate.h"

#include "ParticleSystem.h"

#include <cmath>

namespace sparkloom {

namespace {

// The value read from a Life that means "lives for ever": t becomes the age in seconds.
constexpr double kEndlessLife = 3.4028234664e38;

void SetRow(float (&row)[3], const TVec3& v) {
    row[0] = v.X;
    row[1] = v.Y;
    row[2] = v.Z;
}

// The values every basic appearance (and the dust appearance, with its own record) writes.
// sizeAndAspect is false for the kinds that write their own size and aspect afterwards: evaluating
// those animations would only fill caches.
void WriteAppearanceValues(const TParticle& p, TRenderData& r, const TBasicAppearanceProperties& app, float t,
                           bool motionBlur, bool sizeAndAspect) {
    // Without frame rectangles every frame value shows the whole image.
    const bool framed = p.Texture != nullptr && !p.Texture->Frames.empty();
    r.Frame = framed ? FrameLookup(p.Texture, app.TexFrame.GetValue(t)) : TTexCoords{};
    if (sizeAndAspect) {
        r.Size = 2 * app.Size.GetValue(t);
        r.Aspect = app.HToVAspect.GetValue(t);
    }
    r.Width = 0.0f;
    if (motionBlur) {
        r.Width = 1.0f;
        SetRow(r.Row1, p.Velocity);
    }
    const TColor3 c = app.Color.GetValue(t);
    r.Color[0] = c.R;
    r.Color[1] = c.G;
    r.Color[2] = c.B;
    r.Rotation = -app.Rotate.GetValue(t);
    r.Alpha = app.Alpha.GetValue(t);
}

} // namespace

TMatrix3 PerpendicularRotation(const TVec3& d) {
    TVec3 axis{d.Y, -d.X, 0};
    if (axis.X == 0 && axis.Y == 0 && axis.Z == 0) return Identity3();
    const float dz = std::isnan(d.Z) ? 1.0f : std::fmin(d.Z, 1.0f);
    const double angle = std::acos(static_cast<double>(dz));
    const float len = axis.Length();
    const double x = axis.X / len, y = axis.Y / len, z = axis.Z / len;
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    TMatrix3 r{};
    r[0][0] = static_cast<float>(x * x * k + c);
    r[1][1] = static_cast<float>(y * y * k + c);
    r[2][2] = static_cast<float>(z * z * k + c);
    r[0][1] = static_cast<float>(x * y * k - z * s);
    r[0][2] = static_cast<float>(x * z * k + y * s);
    r[1][0] = static_cast<float>(x * y * k + z * s);
    r[1][2] = static_cast<float>(y * z * k - x * s);
    r[2][0] = static_cast<float>(x * z * k - y * s);
    r[2][1] = static_cast<float>(y * z * k + x * s);
    return r;
}

namespace {

TAppearanceKind KindOf(const TParticle& p) {
    // The kind is decided once per run; the casts that follow it rely on it.
    return p.Emitter != nullptr ? p.Emitter->AppearanceKind : AppearanceKindOf(p.Appearance);
}

} // namespace

void UpdateParticle(TParticleSystem& system, TParticle& p, float dt) {
    if (p.Dead) return;
    const TAppearanceKind kind = KindOf(p);
    TExecutedEffect* effect = p.Emitter != nullptr ? p.Emitter->Effect : nullptr;
    const auto* particleApp =
        kind == TAppearanceKind::Particle ? static_cast<const TFxParticleAppearance*>(p.Appearance) : nullptr;
    if (dt != 0) {
        ++p.Steps;
    } else if (particleApp != nullptr && !particleApp->ParticleApp.LifeName.empty() && effect != nullptr) {
        p.LifeEffect =
            system.SpawnSubEffect(particleApp->ParticleApp.LifeName, effect->Library, p.Position, &p, effect);
    }
    p.Age = static_cast<float>(p.Steps) * dt;
    p.EmitterTime += dt;

    if (p.Age >= p.Life) {
        p.Dead = true;
        if (particleApp != nullptr && !particleApp->ParticleApp.DeathName.empty() && effect != nullptr)
            system.SpawnSubEffect(particleApp->ParticleApp.DeathName, effect->Library, p.Position, nullptr,
                                  effect);
        return;
    }

    if (kind != TAppearanceKind::Beam || p.Linked) p.Position += p.Velocity * dt;
    p.LinkedAtStep = p.Linked;
}

TVec3 WorldPosition(const TParticle& p) {
    const TMatrix4& world = p.AppearanceNode->World;
    return world.IsIdentity ? p.Position : TransformPoint(p.Position, world);
}

void WriteRenderData(const TParticle& p, TRenderData& r) {
    r = TRenderData{};
    const TAppearanceKind kind = KindOf(p);
    const TMatrix4& world = p.AppearanceNode->World;
    SetRow(r.Position, world.IsIdentity ? p.Position : TransformPoint(p.Position, world));

    const bool basicFamily = kind == TAppearanceKind::Basic || kind == TAppearanceKind::Perpendicular ||
                             kind == TAppearanceKind::Rectangular || kind == TAppearanceKind::Beam;
    if (kind == TAppearanceKind::Perpendicular) {
        const TMatrix3 turn = PerpendicularRotation(p.Direction);
        const TMatrix3 rows = world.IsIdentity ? turn : Multiply3(turn, To3(world));
        for (int j = 0; j < 3; ++j) {
            r.Row0[j] = rows[0][j];
            r.Row1[j] = rows[1][j];
            r.Row2[j] = rows[2][j];
        }
    } else if (basicFamily) {
        SetRow(r.Row0, world.IsIdentity ? p.Direction : TransformDirection(p.Direction, world));
    }

    const float t = static_cast<double>(p.Life) >= kEndlessLife ? p.Age : p.Age / p.Life;
    if (basicFamily) {
        const auto& basic = static_cast<const TFxBasicAppearance&>(*p.Appearance);
        const bool ownSize = kind == TAppearanceKind::Beam || kind == TAppearanceKind::Rectangular;
        WriteAppearanceValues(p, r, basic.BasicApp, t, basic.BasicApp.MotionBlur, !ownSize);
        if (kind == TAppearanceKind::Perpendicular) {
            r.Size *= 0.5f;
        } else if (kind == TAppearanceKind::Beam) {
            const auto& beam = static_cast<const TFLBeamAppearance&>(basic);
            r.Aspect = p.LinkedAtStep ? 1.0f : p.BirthFrequency * p.Age;
            r.Size = 2 * beam.Rect.Scale.GetValue(t);
            r.Width = beam.Rect.Width.GetValue(t) * 0.5f;
        } else if (kind == TAppearanceKind::Rectangular) {
            const auto& rect = static_cast<const TFxRectangularAppearance&>(basic);
            r.Width = rect.Rect.Width.GetValue(t);
            r.Aspect = rect.Rect.Length.GetValue(t);
            r.Size = 2 * rect.Rect.Scale.GetValue(t);
            r.Rotation = rect.Rect.CenterOnPos ? 0.0f : 1.0f;
        }
    } else if (kind == TAppearanceKind::Dust) {
        const auto& dust = static_cast<const TFLDustAppearance&>(*p.Appearance);
        WriteAppearanceValues(p, r, dust.BasicApp, t, dust.BasicApp.MotionBlur, true);
    }
}

} // namespace sparkloom
