/*
 * Ages and moves one particle per call, and turns a particle's state into the record it is drawn
 * from. UpdateParticle leaves Age, Dead and LinkedAtStep behind, and TParticleRecordWriter later
 * reads that state without changing it. A writer serves one emitter instance: its constructor
 * settles the casts that follow from the appearance kind, and its Write calls share the values of
 * the last evaluated age.
 */
#include "ParticleUpdate.h"

#include "PortableMath.h"
#include "TextureLibrary.h"

#include <bit>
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

} // namespace

// Turns by acos(d.Z) about (Y, -X, 0), which is square to both +Z and d. Vectors are rows, so the
// last row is where +Z goes: a d of (1, 0, 0) gives the axis (0, -1, 0), a quarter turn and the
// last row (1, 0, 0). d must have unit length.
TMatrix3 PerpendicularRotation(const TVec3& d) {
    TVec3 axis{d.Y, -d.X, 0};
    if (axis.X == 0 && axis.Y == 0 && axis.Z == 0) return Identity3();
    // Rounding can leave a unit vector's Z just above 1, where the arc cosine is undefined.
    const float dz = std::isnan(d.Z) ? 1.0f : std::fmin(d.Z, 1.0f);
    const double angle = Acos(static_cast<double>(dz));
    const float len = axis.Length();
    const double x = axis.X / len, y = axis.Y / len, z = axis.Z / len;
    const double c = Cos(angle), s = Sin(angle), k = 1 - c;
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

void UpdateParticle(const TStepContext& context, TParticle& p, float dt) {
    if (p.Dead) return;
    // The kind is decided once per run; the cast below follows it.
    const TEmitterInstance& emitter = *p.Emitter;
    const TAppearanceKind kind = emitter.AppearanceKind;
    TExecutedEffect* effect = emitter.Effect;
    const auto* particleApp = kind == TAppearanceKind::Particle
                                  ? static_cast<const TFxParticleAppearance*>(emitter.Appearance)
                                  : nullptr;
    if (dt != 0) {
        ++p.Steps;
    } else if (particleApp != nullptr && !particleApp->ParticleApp.LifeName.empty() && effect != nullptr) {
        // Kept so that FollowParticle can repoint the effect when the particle's address changes.
        p.LifeEffect = context.Host.SpawnSubEffect(particleApp->ParticleApp.LifeName, effect->Library,
                                                   p.Position, &p, effect);
    }
    // Derived from the step count, so rounding errors do not add up; the birth call gives 0.
    p.Age = static_cast<float>(p.Steps) * dt;

    // With dt 0.01 a Life of 0.025 ends at step 3, and a Life of 0 ends in the birth call.
    // Returning before the move leaves the death effect at the previous step's position.
    if (p.Age >= p.Life) {
        p.Dead = true;
        if (particleApp != nullptr && !particleApp->ParticleApp.DeathName.empty() && effect != nullptr)
            context.Host.SpawnSubEffect(particleApp->ParticleApp.DeathName, effect->Library, p.Position,
                                        nullptr, effect);
        return;
    }

    // A beam particle stays where it was born until Linked is set.
    if (kind != TAppearanceKind::Beam || p.Linked) p.Position += p.Velocity * dt;
    p.LinkedAtStep = p.Linked;
}

TVec3 WorldPosition(const TParticle& p) {
    const TMatrix4& world = p.Emitter->AppearanceNode->World;
    return world.IsIdentity ? p.Position : TransformPoint(p.Position, world);
}

// Keeps a reference to the node's matrix and pointers to the emitter's data, so the writer must
// not outlive them.
TParticleRecordWriter::TParticleRecordWriter(const TEmitterInstance& emitter)
    : kind_(emitter.AppearanceKind), world_(emitter.AppearanceNode->World),
      framed_(emitter.Texture != nullptr && !emitter.Texture->Frames.empty()), texture_(emitter.Texture) {
    basicFamily_ = kind_ == TAppearanceKind::Basic || kind_ == TAppearanceKind::Perpendicular ||
                   kind_ == TAppearanceKind::Rectangular || kind_ == TAppearanceKind::Beam;
    if (basicFamily_) {
        app_ = &static_cast<const TFxBasicAppearance*>(emitter.Appearance)->BasicApp;
        if (kind_ != TAppearanceKind::Basic)
            rect_ = &static_cast<const TFxRectangularAppearance*>(emitter.Appearance)->Rect;
    } else if (kind_ == TAppearanceKind::Dust) {
        app_ = &static_cast<const TFLDustAppearance*>(emitter.Appearance)->BasicApp;
    }
    if (!world_.IsIdentity) block_ = To3(world_);
}

const TParticleRecordWriter::TAgeValues& TParticleRecordWriter::ValuesAt(float t) const {
    const auto bits = std::bit_cast<std::uint32_t>(t);
    // Comparing bits lets even a NaN age match itself. The flag is needed because valuesAge_
    // starts at 0, which is also the bits of a newborn's age.
    if (valuesKnown_ && bits == valuesAge_) return values_;
    const TBasicAppearanceProperties& app = *app_;
    TAgeValues& v = values_;
    // Without frame rectangles every frame value shows the whole image.
    v.Frame = framed_ ? FrameLookup(texture_, app.TexFrame.GetValue(t)) : TTexCoords{};
    // Rectangles and beams have sizes of their own: evaluating the basic ones would only fill caches.
    if (rect_ == nullptr || kind_ == TAppearanceKind::Perpendicular) {
        v.Size = app.Size.GetValue(t);
        v.Aspect = app.HToVAspect.GetValue(t);
    }
    v.Color = app.Color.GetValue(t);
    v.Rotation = app.Rotate.GetValue(t);
    v.Alpha = app.Alpha.GetValue(t);
    if (kind_ == TAppearanceKind::Beam) {
        v.Scale = rect_->Scale.GetValue(t);
        v.Width = rect_->Width.GetValue(t);
    } else if (kind_ == TAppearanceKind::Rectangular) {
        v.Width = rect_->Width.GetValue(t);
        v.Length = rect_->Length.GetValue(t);
        v.Scale = rect_->Scale.GetValue(t);
    }
    valuesAge_ = bits;
    valuesKnown_ = true;
    return v;
}

void TParticleRecordWriter::Write(const TParticle& p, TRenderData& r) const {
    r = TRenderData{};
    SetRow(r.Position, world_.IsIdentity ? p.Position : TransformPoint(p.Position, world_));
    if (kind_ == TAppearanceKind::Perpendicular) {
        const TMatrix3 turn = PerpendicularRotation(p.Direction);
        const TMatrix3 rows = world_.IsIdentity ? turn : Multiply3(turn, block_);
        for (int j = 0; j < 3; ++j) {
            r.Row0[j] = rows[0][j];
            r.Row1[j] = rows[1][j];
            r.Row2[j] = rows[2][j];
        }
    } else if (basicFamily_) {
        SetRow(r.Row0, world_.IsIdentity ? p.Direction : TransformDirection(p.Direction, world_));
    }
    // Particle and Other appearances end here with only a position set; ValuesAt needs app_.
    if (app_ == nullptr) return;

    // An Age of 0.5 in a Life of 2 gives 0.25.
    const float t = static_cast<double>(p.Life) >= kEndlessLife ? p.Age : p.Age / p.Life;
    const TAgeValues& v = ValuesAt(t);
    r.Frame = v.Frame;
    if (rect_ == nullptr || kind_ == TAppearanceKind::Perpendicular) {
        r.Size = 2 * v.Size;
        r.Aspect = v.Aspect;
    }
    // Width is the blur flag here; beams and rectangles overwrite it below, so this must come
    // first.
    r.Width = 0.0f;
    if (app_->MotionBlur) {
        r.Width = 1.0f;
        SetRow(r.Row1, p.Velocity);
    }
    r.Color[0] = v.Color.R;
    r.Color[1] = v.Color.G;
    r.Color[2] = v.Color.B;
    r.Rotation = -v.Rotation;
    r.Alpha = v.Alpha;

    if (kind_ == TAppearanceKind::Perpendicular) {
        // Undoes the doubling above: a Size of 3 became 6 and is 3 again.
        r.Size *= 0.5f;
    } else if (kind_ == TAppearanceKind::Beam) {
        // Grows with age until linked: BirthFrequency 10 at Age 0.05 gives 0.5.
        r.Aspect = p.LinkedAtStep ? 1.0f : p.BirthFrequency * p.Age;
        r.Size = 2 * v.Scale;
        r.Width = v.Width * 0.5f;
    } else if (kind_ == TAppearanceKind::Rectangular) {
        r.Width = v.Width;
        r.Aspect = v.Length;
        r.Size = 2 * v.Scale;
        r.Rotation = rect_->CenterOnPos ? 0.0f : 1.0f;
    }
    // Comes after the colour is set and leaves Alpha alone: white becomes (1, 0.685, 0.37).
    if (tinted_)
        for (int i = 0; i < 3; ++i) r.Color[i] = r.Color[i] * 0.3f + kSelectionTint[i] * 0.7f;
}

// Builds a writer for a single record, so nothing is reused between calls and no tint applies.
void WriteRenderData(const TParticle& p, TRenderData& r) {
    TParticleRecordWriter(*p.Emitter).Write(p, r);
}

} // namespace sparkloom
