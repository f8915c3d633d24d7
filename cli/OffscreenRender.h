#pragma once
// The render command's drawing: an off-screen OpenGL 3.3 surface, the preview's renderer and camera,
// and the PNG written from it. Built only where Qt is found.

#include "Commands.h"
#include "ParticleSystem.h"

namespace sparkloom::cli {

/// Steps the system and draws what the options ask for into WxH frames as the preview would: the
/// buffer published by step options.Steps, written to options.Out, or every frame of options.Frames*,
/// each to a file of its own or all into one sheet. No thread runs, so each published buffer is read
/// directly: it holds exactly what simulate --dump-steps prints for that step. Returns the exit
/// status; failures are reported on io.Err.
int RenderFrames(TParticleSystem& system, const TRenderOptions& options, TStreams io);

} // namespace sparkloom::cli
