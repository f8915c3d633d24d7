#pragma once
// The commands of sparkloom-cli, callable in process so tests can drive them. Each returns the
// exit status: 0 success, 1 an input had problems, 2 a usage error.

#include "ParticleSystem.h"
#include "PreviewStore.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace sparkloom::cli {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

struct TStreams {
    std::ostream& Out;
    std::ostream& Err;
};

int Info(const std::vector<std::string>& files, TStreams io);
int Validate(const std::vector<std::string>& paths, TStreams io);
int Dump(const std::string& file, TStreams io);
int Import(const std::string& jsonFile, const std::string& outFile, TStreams io);
int Roundtrip(const std::string& in, const std::string& out, TStreams io);
/// Copies effects of from (all when effects is empty) with the nodes they use into into, written
/// atomically to out (into itself when empty), by the editor's paste rules: an instance points to an
/// equal node of the same name or to a copy; taken effect names get a number. An effect name from
/// has not writes nothing.
int Merge(const std::string& from, const std::string& into, const std::vector<std::string>& effects,
          const std::string& out, TStreams io);
int Hash(const std::vector<std::string>& texts, TStreams io);
int Eval(const std::string& file, const std::string& node, const std::string& property, float param,
         float game, TStreams io);

struct TSimulateOptions {
    std::string File;
    std::string Effect;
    int Steps = 100;
    unsigned Seed = kRepeatableSeed;
    float Game = 0;
    std::vector<std::string> TextureLibraries;
    std::vector<int> DumpSteps;
    bool Stats = false;
    /// Live particles at most, and births per emitter and step (the editor's defaults).
    std::size_t ParticleBudget = kDefaultParticleBudget;
    std::size_t BirthsPerEmitterStep = kDefaultBirthsPerEmitterStep;
};
/// Runs an effect synchronously with the simulation thread's own code, step after step.
int Simulate(const TSimulateOptions& options, TStreams io);

struct TRenderOptions {
    std::string File;
    std::string Effect;
    int Steps = 0;
    std::string Out;
    int Width = 640;
    int Height = 480;
    std::vector<std::string> TextureLibraries;
    unsigned Seed = kRepeatableSeed;
    float Game = 0;
    /// Pitch, yaw (degrees), pan x, pan y and zoom, as the preview's camera takes them; the zoom the
    /// preview starts with.
    float Camera[5] = {0, 0, 0, 0, static_cast<float>(kDefaultCameraZoom)};
    /// With FramesEvery above 0: a frame after steps FramesFrom, FramesFrom + FramesEvery, ... up to
    /// FramesTo, all in one run; each written to Out with "_" and the step number (four digits or more)
    /// before its extension, or, with SheetColumns above 0, all in one picture of SheetColumns x
    /// SheetRows frames, row after row.
    int FramesFrom = 0;
    int FramesTo = 0;
    int FramesEvery = 0;
    int SheetColumns = 0;
    int SheetRows = 0;
};
/// "fire.png" and step 100 give "fire_0100.png".
std::string FrameFileName(const std::string& out, int step);
/// Runs an effect like Simulate and draws the render buffer published by its last step with the
/// preview's renderer and camera into an off-screen OpenGL 3.3 surface, written as a PNG file. An
/// output folder that does not exist is reported before anything is run.
int Render(const TRenderOptions& options, TStreams io);

struct TLintOptions {
    std::vector<std::string> Files;
    /// Only this effect and the nodes it uses; empty for every effect and node.
    std::string Effect;
    /// Texture libraries whose textures count as present; none leaves texture names unchecked.
    std::vector<std::string> TextureLibraries;
    bool Json = false;
};
/// Runs the effect doctor over each file: one line per finding, or JSON. Exit status 0 when nothing
/// is found, 1 when anything is, or when a file cannot be read.
int Lint(const TLintOptions& options, TStreams io);

/// Parses the arguments, UTF-8 text on every system, and runs the command. File names are printed as
/// UTF-8 with '/' between their parts.
int Run(int argc, char** argv, TStreams io);

} // namespace sparkloom::cli
