#pragma once
// One step of one particle (age, death, movement), and its render record: world position,
// orientation and the appearance's values at the particle's normalized age.

#include "SimulationTypes.h"

namespace sparkloom {

class TParticleSystem;

/// dt is the simulation step, or 0 for the call right after birth.
void UpdateParticle(TParticleSystem& system, TParticle& particle, float dt);
/// The record the particle is drawn with after its last step. Only published particles need one, so
/// it is written when publishing, straight into the render buffer.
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
