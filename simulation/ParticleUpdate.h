#pragma once
// One step of one particle (age, death, movement), and its render record: world position,
// orientation and the appearance's values at the particle's normalized age.

#include "StepContext.h"

namespace sparkloom {

/// dt is the simulation step, or 0 for the call right after birth. A particle of a particle
/// appearance asks the context's host for its life effect at birth and its death effect when it dies.
void UpdateParticle(const TStepContext& context, TParticle& particle, float dt);
/// Writes the records the particles of one emitter's list are drawn with after their last step. Only
/// published particles need one, so they are written when publishing, straight into the render
/// buffer; what the list's particles share (appearance, kind, world matrix, texture) is looked up once.
class TParticleRecordWriter {
public:
    explicit TParticleRecordWriter(const TEmitterInstance& emitter);
    void Write(const TParticle& particle, TRenderData& record) const;
    /// Whether the records are drawn in the selection's tint.
    void SetTinted(bool tinted) { tinted_ = tinted; }

private:
    /// The appearance's values at a normalised age. Particles born in one step share their age and
    /// life, and lie next to each other: the values of one are those of the next.
    struct TAgeValues {
        TTexCoords Frame;
        float Size = 0, Aspect = 0, Rotation = 0, Alpha = 0;
        TColor3 Color;
        float Scale = 0, Width = 0, Length = 0; // rectangles and beams
    };
    const TAgeValues& ValuesAt(float t) const;

    TAppearanceKind kind_;
    const TMatrix4& world_;
    TMatrix3 block_{};
    bool framed_;
    bool basicFamily_ = false;
    const TParticleTexture* texture_;
    const TBasicAppearanceProperties* app_ = nullptr; // the basic family and dust
    const TRectangularAppearanceProperties* rect_ = nullptr;
    bool tinted_ = false;
    mutable TAgeValues values_;
    mutable std::uint32_t valuesAge_ = 0; // the bits of the age values_ holds
    mutable bool valuesKnown_ = false;
};

/// The colour the selected instances' particles are drawn towards.
inline constexpr float kSelectionTint[3] = {1.0f, 0.55f, 0.1f};

/// One particle's record, as TParticleRecordWriter writes it.
void WriteRenderData(const TParticle& particle, TRenderData& record);
inline TRenderData RenderDataOf(const TParticle& particle) {
    TRenderData r;
    WriteRenderData(particle, r);
    return r;
}
/// Where the particle is drawn: its position through its appearance's world matrix.
TVec3 WorldPosition(const TParticle& particle);
/// The rotation turning +Z onto a direction, as the perpendicular appearance uses it.
TMatrix3 PerpendicularRotation(const TVec3& direction);

} // namespace sparkloom
