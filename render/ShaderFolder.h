#pragma once
// Where the preview and the command-line renderer find their shader files.

#include <QString>
#include <QStringList>

namespace sparkloom {

/// The six shader files the renderer compiles.
const QStringList& ShaderFileNames();
/// The folders searched, in order: "shader" below the current folder first, so that a modder may try
/// shaders of their own, then the shader folder of a build or an install, found from the folder of
/// the running executable (beside it, one folder up, or in ../share/sparkloom).
QStringList ShaderFolderCandidates();
/// The first candidate that holds every shader file; the first candidate when none does, so that the
/// renderer names the files it misses there.
QString FindShaderFolder(const QStringList& candidates = ShaderFolderCandidates());

} // namespace sparkloom
