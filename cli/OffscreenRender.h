#pragma once
// The render command's drawing: an off-screen OpenGL 3.3 surface, the preview's renderer and camera,
// and the PNG written from it. Built only where Qt is found.

#include "Commands.h"
#include "ParticleSystem.h"

namespace sparkloom::cli {

/// Uploads the pending textures, draws the buffer into a WxH frame as the preview would and writes
/// it to options.Out. Returns the exit status; failures are reported on io.Err.
int DrawOffscreen(const TRenderBuffer& buffer, TTextureCache& textures, const TRenderOptions& options,
                  TStreams io);

} // namespace sparkloom::cli
