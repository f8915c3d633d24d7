/*
 * Carries out the commands of a command-line tool for .ale effect files, each as a function that
 * writes to the streams it is given and returns an exit code. Run parses the arguments, checks
 * those that need more than a type, and hands over to the one command named. A shared loader tells
 * a file that cannot be loaded from one that loads with problems; several commands finish their
 * work on the latter and still return kExitProblems. Simulating and drawing start from the same
 * helper, which returns a particle system with the effect queued. The game parameter is a shared
 * variable, so it is stored before anything is evaluated.
 */
#include "Commands.h"

#include "ALEFile.h"
#include "AtomicFile.h"
#include "EffectDoctor.h"
#include "JsonInterchange.h"
#include "NameHash.h"
#ifdef SPARKLOOM_WITH_RENDER
#include "ImageDecoder.h"
#include "OffscreenRender.h"
#endif
#include "ParticleSystem.h"
#include "SystemFiles.h"
#include "TextureLibraryInfo.h"
#include "ValueCodec.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string_view>

namespace sparkloom::cli {

namespace fs = std::filesystem;

namespace {

void PrintIssues(const TLoadIssues& issues, std::ostream& out, const std::string& prefix) {
    for (const auto& issue : issues) out << prefix << FormatIssue(issue) << '\n';
}

// Used on file extensions, so that ".TXM" and ".txm" count as the same. The characters pass as
// unsigned char because std::tolower is undefined for negative values, which the bytes of UTF-8
// text can be where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A number for plain text: any quotes in FormatSingle's result are taken out. Simulate calls
// FormatSingle directly for its JSON, where quotes have to stay.
std::string Number(float v) {
    std::string s = FormatSingle(v);
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return s;
}

// File names arrive and leave as UTF-8 text; what is printed names them with '/' on every system.
fs::path ArgumentPath(const std::string& argument) {
    return PathFromUtf8(argument);
}
std::string Shown(const std::string& argument) {
    return PathToUtf8(PathFromUtf8(argument));
}

// Counts one link for each emitter that has an appearance and one for each field of each
// appearance. Two emitters of which one has no appearance, and one appearance with three fields,
// give 1 + 3 = 4.
int LinkTotal(const TEffect& effect) {
    int links = 0;
    for (const auto& e : effect.Emitters) links += e->Appearance != nullptr;
    for (const auto& a : effect.Appearances) links += static_cast<int>(a->Fields.size());
    return links;
}

// Loads a file for a command; prints the failure and returns false when it cannot be loaded.
bool Load(const std::string& file, TEffectLibrary& doc, TLoadIssues& issues, std::ostream& err) {
    // Two results are kept apart: Ok is false when there is no document to work on, while issues
    // are problems found in a document that did load. The caller prints the issues and decides
    // what they mean for its exit code.
    TALELoadResult r = LoadALE(ArgumentPath(file), doc);
    if (!r.Ok) {
        err << r.Error << '\n';
        return false;
    }
    // Replaces what the caller's list held, so a list reused over several files would hold the
    // last file's issues. It is left alone when the load fails.
    issues = std::move(r.Issues);
    return true;
}

// Returns one line per problem, and an empty list for a library without any; Validate counts files
// by that. A file that cannot be read gives the reader's error as its single problem.
std::vector<std::string> ValidateTextureLibrary(const fs::path& file) {
    TUTFFile utf;
    if (!utf.LoadFromFile(file)) return {utf.LastError()};
    // A library is only vouched for when every image decodes as the preview would decode it.
    TImageCheck decode;
#ifdef SPARKLOOM_WITH_RENDER
    // The picture itself is dropped: the check hands back just the error text. Without the
    // renderer no decoder is built in and decode stays an empty function, so the inspection is
    // given nothing to decode images with.
    decode = [](std::span<const std::uint8_t> image) {
        std::string error;
        Decode(image, false, &error);
        return error;
    };
#endif
    std::vector<std::string> problems;
    for (const auto& issue : InspectTextureLibrary(utf, decode).Issues)
        problems.push_back(FormatIssue(issue));
    return problems;
}

// The counterpart of ValidateTextureLibrary with the same kind of result. It calls LoadALE
// directly instead of Load, because Validate prints the failure as a problem under the file's name
// and not on the error stream.
std::vector<std::string> ValidateEffectFile(const fs::path& file) {
    TEffectLibrary doc;
    TALELoadResult r = LoadALE(file, doc);
    if (!r.Ok) return {r.Error};
    std::vector<std::string> problems;
    for (const auto& issue : r.Issues) problems.push_back(FormatIssue(issue));
    return problems;
}

// Opens the texture libraries of a run and queues the effect on the system. Returns false (the
// reason printed) when the effect does not exist; a library that cannot be read is reported and
// sets status to kExitProblems, and the run goes on without it.
// Loads the file and queues its effect on a new particle system; null after printing why not.
std::unique_ptr<TParticleSystem> StartRun(const std::string& file, const std::string& effect,
                                          const std::vector<std::string>& libraries, float game,
                                          unsigned seed, int& status, std::ostream& err) {
    TEffectLibrary doc;
    TLoadIssues issues;
    if (!Load(file, doc, issues, err)) return nullptr;
    // The name must match exactly, case included; of several effects with the same name the first
    // is taken.
    auto found = std::find_if(doc.Effects.begin(), doc.Effects.end(),
                              [&](const TEffect& e) { return e.Name == effect; });
    if (found == doc.Effects.end()) {
        err << Shown(file) << ": no effect named \"" << effect << "\"\n";
        return nullptr;
    }
    auto system = std::make_unique<TParticleSystem>(seed);
    for (const auto& lib : libraries) {
        std::string error;
        // A library that fails does not end the run. Status is written only here and otherwise
        // left as it was, so the caller has to start it at kExitOk.
        if (!system->Textures().AddTextureLibrary(ArgumentPath(lib), &error)) {
            err << error << '\n';
            status = kExitProblems;
        }
    }
    // Stored before the effect is set up and before the caller's first step, so that the whole run
    // has the same game parameter.
    GameControlledParameter.store(game);
    TExecutedEffect* running = system->CreatePreviewEffect();
    // The effect is given by its index in the document, which is the distance of the found entry
    // from the first. The document is local and ends with this call, so callers work with the
    // returned system alone.
    system->SetPreviewEffect(running, doc, static_cast<int>(found - doc.Effects.begin()));
    system->QueueStart(running);
    return system;
}

// "WxH" with both sides in 1 .. 16384.
bool ParseSize(const std::string& text, int& width, int& height) {
    unsigned w = 0, h = 0;
    char x = 0, rest = 0;
    // The fourth conversion is there to catch leftovers: "640x480" fills three values, while
    // "640x480p" fills four and is refused, as is "640x" with two. The sides are checked as
    // unsigned before they are narrowed to int, and the outputs are written only when the whole
    // text is good.
    if (std::sscanf(text.c_str(), "%u%c%u%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X')) return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// "FROM:TO:EVERY", each a step number as --steps takes one (a whole number from 0 to the largest
// int), FROM <= TO and EVERY >= 1. Returns what is wrong, or nothing.
std::string ParseFrames(const std::string& text, int& from, int& to, int& every) {
    // The numbers are collected here first, so from, to and every keep their values when anything
    // is wrong. For "100:600:100" the loop cuts off "100", then "600", and takes the remaining
    // "100" as the third.
    int numbers[3] = {};
    std::string_view rest = text;
    for (int k = 0; k < 3; ++k) {
        // The third number takes everything that is left instead of looking for a colon. In
        // "1:2:3:4" it is therefore "3:4", where from_chars stops at the colon and the text is
        // refused as not a whole number.
        const std::size_t colon = k < 2 ? rest.find(':') : rest.size();
        if (colon == std::string_view::npos) return "too few numbers";
        const std::string_view part = rest.substr(0, colon);
        // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" are refused. It does
        // read a minus sign, which is why a negative number is reported as out of range and not as
        // malformed.
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), numbers[k]);
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && numbers[k] < 0))
            return std::string(part) + " is out of range: steps go from 0 to " +
                   std::to_string(std::numeric_limits<int>::max());
        if (ec != std::errc() || end != part.data() + part.size())
            return "\"" + std::string(part) + "\" is not a whole number";
        // Steps over the number and its colon. The third number has no colon after it, so colon +
        // 1 would be one more than is left; the min keeps remove_prefix within the text.
        rest.remove_prefix(std::min(rest.size(), colon + 1));
    }
    // FROM equal to TO passes and asks for one frame. EVERY of at least 1 also matters to Run,
    // which divides by it when it counts the frames of a sheet.
    if (numbers[0] > numbers[1]) return "FROM is after TO";
    if (numbers[2] < 1) return "EVERY must be 1 or more";
    from = numbers[0];
    to = numbers[1];
    every = numbers[2];
    return {};
}

// "PITCH,YAW,PANX,PANY,ZOOM": five finite numbers.
bool ParseCamera(const std::string& text, float (&camera)[5]) {
    std::stringstream list(text);
    int n = 0;
    for (std::string item; std::getline(list, item, ',');) {
        // A sixth item is refused before it is read, which keeps camera[n++] inside the array.
        if (n == 5) return false;
        std::size_t used = 0;
        float v = 0;
        try {
            // stof throws on text that does not start with a number and on values outside the
            // range of float; both count as a malformed list. It also reads "nan" and "inf", which
            // is why the result is tested for being finite.
            v = std::stof(item, &used);
        } catch (const std::exception&) {
            return false;
        }
        while (used < item.size() && std::isspace(static_cast<unsigned char>(item[used]))) ++used;
        // Blanks after a number are allowed, and stof itself skips those in front, so "0, 0
        // ,0,0,-30" is accepted; anything else left over, as in "30deg", is not.
        if (used != item.size() || !std::isfinite(v)) return false;
        camera[n++] = v;
    }
    return n == 5;
}

} // namespace

// One file that cannot be loaded does not stop the rest: its error is printed and the loop goes
// on, but the exit code stays kExitProblems from then on. Problems in a file that did load set the
// same code.
int Info(const std::vector<std::string>& files, TStreams io) {
    int status = kExitOk;
    for (const auto& file : files) {
        TEffectLibrary doc;
        TLoadIssues issues;
        if (!Load(file, doc, issues, io.Err)) {
            status = kExitProblems;
            continue;
        }
        io.Out << Shown(file) << '\n';
        io.Out << "  node library version " << Number(doc.NodeLibraryVersion) << ", effect library version "
               << Number(doc.EffectLibraryVersion) << '\n';
        // A map, so the types are printed in alphabetical order and not in the order in which the
        // nodes appear in the file.
        std::map<std::string, int> byType;
        for (const auto& n : doc.Nodes) ++byType[n->TypeName()];
        io.Out << "  " << doc.Nodes.size() << " nodes\n";
        for (const auto& [type, count] : byType) io.Out << "    " << type << ": " << count << '\n';
        io.Out << "  " << doc.Effects.size() << " effects\n";
        for (const auto& e : doc.Effects)
            io.Out << "    " << e.Name << ": " << e.InstanceCount() << " instances, " << LinkTotal(e)
                   << " links\n";
        io.Out << "  " << issues.size() << " problems\n";
        PrintIssues(issues, io.Out, "    ");
        if (!issues.empty()) status = kExitProblems;
    }
    return status;
}

// First gathers the files, then sorts them, then checks them one by one. A missing path does not
// stop the others: it is reported on the error stream and left out of the summary's file count,
// yet it makes the result kExitProblems. An empty folder gives "0 files, 0 ok, 0 with problems"
// and kExitOk.
int Validate(const std::vector<std::string>& paths, TStreams io) {
    std::vector<fs::path> files;
    int missing = 0;
    // Applies to what is found in folders. A file named on the command line is checked whatever
    // its extension, and anything but .txm is then read as an effect file.
    auto wanted = [](const fs::path& p) {
        const std::string ext = Lower(PathToUtf8(p.extension()));
        return ext == ".ale" || ext == ".txm";
    };
    for (const auto& argument : paths) {
        const fs::path path = ArgumentPath(argument);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            for (auto it = fs::recursive_directory_iterator(path, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file() && wanted(it->path())) files.push_back(it->path());
        } else if (fs::exists(path, ec)) {
            files.push_back(path);
        } else {
            io.Err << "No such file or folder: \"" << PathToUtf8(path) << "\"\n";
            ++missing;
        }
    }
    // In the order of the names as printed, which is the same on every system.
    std::vector<std::pair<std::string, fs::path>> listed;
    // The printed name is the first of the pair, so it decides the order. A file reached twice,
    // say by its folder and by its own name, appears twice and is counted twice.
    for (const auto& file : files) listed.emplace_back(PathToUtf8(file), file);
    std::sort(listed.begin(), listed.end());
    int ok = 0, bad = 0;
    for (const auto& [name, file] : listed) {
        std::vector<std::string> problems;
        // An exception while checking a file becomes that file's one problem, so the files after
        // it are still checked and the totals still add up.
        try {
            problems = Lower(PathToUtf8(file.extension())) == ".txm" ? ValidateTextureLibrary(file)
                                                                     : ValidateEffectFile(file);
        } catch (const std::exception& e) {
            problems = {e.what()};
        }
        if (problems.empty()) {
            io.Out << name << ": ok\n";
            ++ok;
        } else {
            io.Out << name << ": " << problems.size() << " problems\n";
            for (const auto& p : problems) io.Out << "  " << p << '\n';
            ++bad;
        }
    }
    io.Out << files.size() << " files, " << ok << " ok, " << bad << " with problems\n";
    return bad > 0 || missing > 0 ? kExitProblems : kExitOk;
}

// Only the JSON goes to the output stream, so it can be piped into another program or back into
// Import. The load problems go to the error stream and show in the exit code, although the
// document is written in full.
int Dump(const std::string& file, TStreams io) {
    TEffectLibrary doc;
    TLoadIssues issues;
    if (!Load(file, doc, issues, io.Err)) return kExitProblems;
    io.Out << DocumentToJson(doc);
    PrintIssues(issues, io.Err, Shown(file) + ": ");
    return issues.empty() ? kExitOk : kExitProblems;
}

int Import(const std::string& jsonFile, const std::string& outFile, TStreams io) {
    TLoadIssues issues;
    try {
        const auto bytes = ReadWholeFile(ArgumentPath(jsonFile));
        TEffectLibrary doc;
        DocumentFromJson(std::string(bytes.begin(), bytes.end()), doc, issues);
        // Printed before the save, so the problems are seen even when writing the file then
        // throws. They do not prevent the save: the file is written and the result is still
        // kExitProblems.
        PrintIssues(issues, io.Err, Shown(jsonFile) + ": ");
        SaveALE(ArgumentPath(outFile), doc);
    } catch (const TJsonError& e) {
        // A JSON error is printed behind the name of the JSON file. The handler below prints other
        // exceptions as they are, since they may come from reading the one file or writing the
        // other.
        io.Err << Shown(jsonFile) << ": " << e.what() << '\n';
        return kExitProblems;
    } catch (const std::exception& e) {
        io.Err << e.what() << '\n';
        return kExitProblems;
    }
    return issues.empty() ? kExitOk : kExitProblems;
}

int Roundtrip(const std::string& in, const std::string& out, TStreams io) {
    TEffectLibrary doc;
    TLoadIssues issues;
    if (!Load(in, doc, issues, io.Err)) return kExitProblems;
    // As in Import, problems are reported first and the document is saved regardless, so
    // kExitProblems can mean either that nothing was saved or that the file read had problems.
    PrintIssues(issues, io.Err, Shown(in) + ": ");
    try {
        SaveALE(ArgumentPath(out), doc);
    } catch (const std::exception& e) {
        io.Err << Shown(out) << ": " << e.what() << '\n';
        return kExitProblems;
    }
    return issues.empty() ? kExitOk : kExitProblems;
}

int Hash(const std::vector<std::string>& texts, TStreams io) {
    for (const auto& t : texts) {
        // Each line has the hash in decimal, then in hex padded to eight digits, then the text: a
        // hash of 255 would print as 255 and 0x000000FF. The hex form takes 11 characters with its
        // terminator, so the 16 of the buffer are enough.
        const std::uint32_t h = NameHash(t);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", h);
        io.Out << h << ' ' << hex << ' ' << t << '\n';
    }
    return kExitOk;
}

// Finds the node, then the property among the node's slots, and prints its value as one line of
// numbers separated by blanks. A file or node that is not there gives kExitProblems; a property
// the node does not have, or one that holds text, gives kExitUsage. Load problems are neither
// printed nor reflected in the exit code here.
int Eval(const std::string& file, const std::string& nodeName, const std::string& property, float param,
         float game, TStreams io) {
    TEffectLibrary doc;
    TLoadIssues issues;
    if (!Load(file, doc, issues, io.Err)) return kExitProblems;
    TFxNode* node = FindNodeByName(doc, nodeName);
    if (node == nullptr) {
        io.Err << Shown(file) << ": no node named \"" << nodeName << "\"\n";
        return kExitProblems;
    }
    // Kept in a variable because slot is an iterator into this list and is used until the value
    // has been read.
    TPropertyList slots = node->Properties();
    auto slot = std::find_if(slots.begin(), slots.end(),
                             [&](const TPropertySlot& s) { return property == s.Info->Name; });
    if (slot == slots.end()) {
        io.Err << "node \"" << nodeName << "\" (" << node->TypeName() << ") has no property \"" << property
               << "\"\n";
        return kExitUsage;
    }
    GameControlledParameter.store(game);
    std::vector<float> values;
    bool numeric = true;
    // Field is a variant of pointers into the node. Each type becomes a list of floats, so that
    // one loop can print them all: a flag gives 0 or 1, a pair two numbers, a colour three, a
    // transform its matrix row after row. The tests are if constexpr because a branch compiles
    // only for its own type. A type added to the variant lands in the last branch and needs a
    // GetValue(param) that returns one number.
    std::visit(
        [&](auto* f) {
            using T = std::remove_pointer_t<decltype(f)>;
            if constexpr (std::is_same_v<T, bool>)
                values = {*f ? 1.0f : 0.0f};
            else if constexpr (std::is_same_v<T, std::int32_t>)
                values = {static_cast<float>(*f)};
            else if constexpr (std::is_same_v<T, float>)
                values = {*f};
            else if constexpr (std::is_same_v<T, std::string>)
                numeric = false;
            else if constexpr (std::is_same_v<T, TIntegerPair>)
                values = {static_cast<float>(f->First), static_cast<float>(f->Second)};
            else if constexpr (std::is_same_v<T, TTransformAnimation>) {
                // A transform not in force counts as the identity.
                const TMatrix4 m = f->Enabled ? f->GetMatrix(param) : Identity4();
                for (const auto& row : m.M) values.insert(values.end(), row.begin(), row.end());
            } else if constexpr (std::is_same_v<T, TColorAnimation>) {
                const TColor3 c = f->GetValue(param);
                values = {c.R, c.G, c.B};
            } else
                values = {f->GetValue(param)};
        },
        slot->Field);
    if (!numeric) {
        io.Err << "property \"" << property << "\" holds text, not a number\n";
        return kExitUsage;
    }
    for (std::size_t i = 0; i < values.size(); ++i) io.Out << (i ? " " : "") << Number(values[i]);
    io.Out << '\n';
    return kExitOk;
}

// Steps the system and measures each step, and gathers the render records of the chosen steps as
// JSON text, printed after the last step. A texture library that could not be read still shows in
// the exit code, while reaching the particle budget does not.
int Simulate(const TSimulateOptions& options, TStreams io) {
    int status = kExitOk;
    const auto run = StartRun(options.File, options.Effect, options.TextureLibraries, options.Game,
                              options.Seed, status, io.Err);
    if (!run) return kExitProblems;
    TParticleSystem& system = *run;
    system.SetParticleBudget(options.ParticleBudget, options.BirthsPerEmitterStep);

    // When steps are dumped the output stream belongs to the JSON, so the statistics move to the
    // error stream; otherwise they would break the JSON apart.
    std::ostream& stats = options.DumpSteps.empty() ? io.Out : io.Err;
    std::string dump;
    double totalMs = 0;
    std::uint64_t stepped = 0;
    std::size_t peak = 0;
    int firstRefusal = 0;
    for (int step = 1; step <= options.Steps; ++step) {
        const auto start = std::chrono::steady_clock::now();
        // Only this call lies between the two clock readings; counting, printing and dumping are
        // not part of the time per step.
        system.RunIteration();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const std::size_t live = system.LiveParticleCount();
        totalMs += ms;
        // The sum of the live counts after every step, for the throughput in the summary. Three
        // steps that leave 100, 200 and 300 particles and take 6 ms together give 600 / 0.006 =
        // 100,000 particles per second.
        stepped += live;
        peak = std::max(peak, live);
        const std::uint64_t refused = system.RefusedBirths();
        // Remembers the first step at which refused births were seen. Steps count from 1, so 0 can
        // stand for none.
        if (refused > 0 && firstRefusal == 0) firstRefusal = step;
        if (options.Stats) {
            char line[200];
            std::snprintf(line, sizeof line, "step %d: %zu particles, %zu effects, %.3f ms", step, live,
                          system.RunningEffectCount(), ms);
            stats << line;
            if (refused > 0) stats << ", budget reached: " << refused << " births refused";
            stats << '\n';
        }
        // A membership test, so the order and repeats of the requested steps do not matter: the
        // dump follows the run, with each step once. A step beyond the last one is not reached and
        // is simply absent.
        if (std::find(options.DumpSteps.begin(), options.DumpSteps.end(), step) == options.DumpSteps.end())
            continue;
        // The text is empty only before the first dumped step, which therefore writes the opening
        // of the document; later steps write the comma that separates them from the one before.
        dump += dump.empty() ? "{\"steps\": [\n" : ",\n";
        dump += "  {\"step\": " + std::to_string(step) + ", \"entries\": [";
        bool firstEntry = true;
        for (const auto& entry : system.LastPublished()) {
            dump += firstEntry ? "\n" : ",\n";
            firstEntry = false;
            dump += "    {\"textureHash\": " + std::to_string(entry.Texture ? entry.Texture->NameHash : 0) +
                    ", \"kinds\": [";
            // Every kind gets its list, even an empty one, so the position in "kinds" tells which
            // kind the records belong to.
            for (int k = 0; k < kRenderKinds; ++k) {
                const auto& kind = entry.Kinds[static_cast<std::size_t>(k)];
                dump += k ? ", [" : "[";
                for (std::uint32_t i = 0; i < kind.Count; ++i) {
                    const TRenderData record = kind.Record(i);
                    // The record is printed as 32 floats in the order they have in memory, so
                    // TRenderData has to span at least 128 bytes, and a change to its layout
                    // changes the dump.
                    const float* f = reinterpret_cast<const float*>(&record);
                    dump += i ? ",\n      [" : "\n      [";
                    for (int j = 0; j < 32; ++j) dump += (j ? ", " : "") + FormatSingle(f[j]);
                    dump += "]";
                }
                dump += "]";
            }
            dump += "]}";
        }
        dump += "]}";
    }
    // Closes the list opened at the first dumped step. If none of the requested steps was reached,
    // the opening is written here, so the output is still valid JSON with an empty list.
    if (!options.DumpSteps.empty()) io.Out << (dump.empty() ? "{\"steps\": [" : dump) << "\n]}\n";
    if (options.Stats) {
        char line[200];
        // With no steps, or with times too short for the clock, the total is 0; both divisions are
        // guarded so that the summary shows 0 instead of inf or nan.
        const double perSecond = totalMs > 0 ? static_cast<double>(stepped) / (totalMs / 1000.0) : 0;
        std::snprintf(line, sizeof line,
                      "%d steps, %.3f ms per step, peak %zu particles, %.0f particles stepped per second\n",
                      options.Steps, options.Steps > 0 ? totalMs / options.Steps : 0.0, peak, perSecond);
        stats << line;
        if (firstRefusal > 0)
            stats << "particle budget reached at step " << firstRefusal << ": at most "
                  << options.ParticleBudget << " live particles and " << options.BirthsPerEmitterStep
                  << " births per emitter and step; the effect made fewer than its emitters ask for\n";
    }
    return status;
}

// Puts the step between the stem and the extension, in the same folder: "out/fx.png" at step 100
// becomes "out/fx_0100.png". Four digits are a minimum, which makes names sort in step order up to
// 9999; step 12345 gives "fx_12345.png".
std::string FrameFileName(const std::string& out, int step) {
    const fs::path path = ArgumentPath(out);
    char number[16];
    std::snprintf(number, sizeof number, "%04d", step);
    fs::path name = path.stem();
    name += "_" + std::string(number);
    name += path.extension();
    return PathToUtf8(path.parent_path() / name);
}

int Render(const TRenderOptions& options, TStreams io) {
    // Known before anything is drawn: a long run of frames would otherwise only end in this error.
    const fs::path folder = ArgumentPath(options.Out).parent_path();
    std::error_code ec;
    // A name without a folder has an empty parent path and means the current folder, so it is not
    // tested.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        io.Err << "render: cannot write " << Shown(options.Out) << ": there is no folder \""
               << PathToUtf8(folder) << "\"\n";
        return kExitProblems;
    }
#ifdef SPARKLOOM_WITH_RENDER
    int status = kExitOk;
    const auto run = StartRun(options.File, options.Effect, options.TextureLibraries, options.Game,
                              options.Seed, status, io.Err);
    if (!run) return kExitProblems;
    const int drawn = RenderFrames(*run, options, io);
    // A failure to draw takes precedence. If the drawing went well, status still reports a texture
    // library that StartRun could not read.
    return drawn != kExitOk ? drawn : status;
#else
    io.Err << "render: this build of sparkloom-cli has no renderer (Qt 6 was not found when it was built); "
              "cannot draw "
           << Shown(options.File) << '\n';
    return kExitProblems;
#endif
}

namespace {

// The names of the textures the libraries hold, as the texture lookup finds them; false after
// printing why a library could not be read.
bool ListTextures(const std::vector<std::string>& libraries, std::vector<std::string>& names,
                  std::ostream& err) {
    bool ok = true;
    for (const auto& lib : libraries) {
        TUTFFile utf;
        bool loaded = false;
        try {
            // Reading can fail in two ways, by an exception or by returning false with a message
            // in LastError. Both skip this library and go on, so names holds the textures of the
            // libraries that could be read even when the result is false.
            loaded = utf.LoadFromFile(ArgumentPath(lib));
        } catch (const std::exception& e) {
            err << Shown(lib) << ": " << e.what() << '\n';
            ok = false;
            continue;
        }
        if (!loaded) {
            err << utf.LastError() << '\n';
            ok = false;
            continue;
        }
        for (const auto& texture : InspectTextureLibrary(utf).Textures) names.push_back(texture.Name);
    }
    return ok;
}

nlohmann::ordered_json FindingJson(const TDoctorFinding& f) {
    // A field that is empty becomes null, so a reader of the JSON can tell "does not apply" from
    // text. The document's text is converted from Latin-1 because the JSON library throws on
    // strings that are not valid UTF-8 when it writes them out.
    auto text = [](const std::string& s) {
        return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Latin1ToUtf8(s));
    };
    return {{"severity", SeverityName(f.Severity)},
            {"rule", f.Rule},
            {"effect", text(f.Effect)},
            {"node", text(f.Node)},
            {"instance", f.Instance ? nlohmann::ordered_json(*f.Instance) : nlohmann::ordered_json(nullptr)},
            {"property", text(f.Property)},
            {"message", Latin1ToUtf8(f.Message)},
            {"hint", Latin1ToUtf8(f.Hint)}};
}

} // namespace

// Examines the files one after the other and either prints each finding as a line or collects it
// for a single JSON object at the end. Any finding, whatever its severity, gives kExitProblems, as
// does an unreadable file or library, or an effect name that was found in no file.
int Lint(const TLintOptions& options, TStreams io) {
    int status = kExitOk;
    TDoctorOptions doctor;
    if (!options.TextureLibraries.empty()) {
        // The list is optional: left unset when no library is given, and set, even if it stays
        // empty, when one is. That keeps "nothing known about textures" apart from "no textures
        // present".
        doctor.TextureNames.emplace();
        if (!ListTextures(options.TextureLibraries, *doctor.TextureNames, io.Err)) status = kExitProblems;
    }
    auto files = nlohmann::ordered_json::array();
    bool effectFound = false;
    for (const auto& file : options.Files) {
        nlohmann::ordered_json entry{{"file", Shown(file)}};
        TEffectLibrary doc;
        TLoadIssues issues;
        // The load error is caught in a string because it is needed twice: as printed on the error
        // stream, and without its final newline in the file's JSON entry.
        std::ostringstream why;
        if (!Load(file, doc, issues, why)) {
            io.Err << why.str();
            entry["error"] = why.str().substr(0, why.str().find_last_not_of('\n') + 1);
            files.push_back(entry);
            status = kExitProblems;
            continue;
        }
        // The pointer leads into the document of the current turn, which is gone by the next one,
        // so it is cleared for each file before it may be set again. Null stands for no particular
        // effect.
        doctor.Effect = nullptr;
        if (!options.Effect.empty()) {
            auto found = std::find_if(doc.Effects.begin(), doc.Effects.end(),
                                      [&](const TEffect& e) { return e.Name == options.Effect; });
            // Of several files, only those holding the effect are examined.
            if (found == doc.Effects.end()) continue;
            doctor.Effect = &*found;
            effectFound = true;
        }
        const auto findings = ExamineDocument(doc, doctor);
        if (!findings.empty()) status = kExitProblems;
        auto list = nlohmann::ordered_json::array();
        for (const auto& f : findings) {
            if (options.Json)
                list.push_back(FindingJson(f));
            else
                io.Out << Shown(file) << ": " << SeverityName(f.Severity) << ": " << FindingPlace(f) << ": "
                       << f.Message << " (hint: " << f.Hint << ") [" << f.Rule << "]\n";
        }
        entry["findings"] = std::move(list);
        // Added whether or not there were findings, so a file without any is listed with an empty
        // array. A file that does not hold the requested effect was skipped above and is not
        // listed.
        files.push_back(std::move(entry));
    }
    if (!options.Effect.empty() && !effectFound) {
        io.Err << "lint: no file holds an effect named \"" << options.Effect << "\"\n";
        status = kExitProblems;
    }
    if (options.Json) io.Out << nlohmann::ordered_json{{"files", files}}.dump(2) << '\n';
    return status;
}

// Declares the subcommands, parses, checks what the parser cannot, and calls the command. The
// options write straight into the variables declared here, which must outlive the parse. Several
// subcommands share file, files and out, which works because exactly one subcommand is accepted
// per call. An option that is not given leaves its variable at its initial value.
int Run(int argc, char** argv, TStreams io) {
    CLI::App app{"sparkloom-cli: read, check, convert and evaluate Freelancer .ale effect files"};
    app.require_subcommand(1);
    // Options start with '-' on every system: an absolute path such as /tmp/a.ale is a path.
    app.allow_windows_style_options(false);
    std::vector<std::string> files, texts;
    std::string file, out, node, property;
    float param = 0, game = 0;

    auto* info = app.add_subcommand("info", "versions, node counts, effects and problems of each file");
    info->add_option("FILE", files, "effect files")->required();
    auto* validate = app.add_subcommand("validate", "check every .ale and .txm file (folders recursively)");
    validate->add_option("PATH", files, "files or folders")->required();
    auto* dump = app.add_subcommand("dump", "the document as JSON");
    dump->add_option("FILE", file, "effect file")->required();
    auto* import = app.add_subcommand("import", "JSON back into an .ale file");
    import->add_option("JSON", file, "JSON file")->required();
    import->add_option("OUT", out, "effect file to write")->required();
    auto* roundtrip = app.add_subcommand("roundtrip", "load and save");
    roundtrip->add_option("IN", file, "effect file to read")->required();
    roundtrip->add_option("OUT", out, "effect file to write")->required();
    std::string into;
    std::vector<std::string> effectNames;
    auto* merge = app.add_subcommand("merge", "copy effects with their nodes from one file into another");
    merge->add_option("FROM", file, "effect file to copy from")->required();
    merge->add_option("INTO", into, "effect file to copy into (written unless --out)")->required();
    merge->add_option("--effect", effectNames, "effect name (repeatable; default every effect)");
    merge->add_option("--out", out, "write the result here instead of INTO");
    auto* hash = app.add_subcommand("hash", "the game's name hash of each text");
    hash->add_option("TEXT", texts, "texts")->required();
    auto* eval = app.add_subcommand("eval", "a property's value at a curve and game parameter");
    eval->add_option("FILE", file, "effect file")->required();
    eval->add_option("--node", node, "node name")->required();
    eval->add_option("--property", property, "property name, e.g. BasicApp_Size")->required();
    eval->add_option("--param", param, "curve parameter");
    eval->add_option("--game", game, "game-controlled parameter");

    TSimulateOptions sim;
    std::string dumpSteps;
    auto* simulate =
        app.add_subcommand("simulate", "run an effect step by step with the simulation's own code");
    simulate->add_option("FILE", sim.File, "effect file")->required();
    simulate->add_option("--effect", sim.Effect, "effect name")->required();
    simulate->add_option("--steps", sim.Steps, "number of 0.01 s steps")->check(CLI::NonNegativeNumber);
    simulate->add_option("--seed", sim.Seed, "seed of the random source");
    simulate->add_option("--game", sim.Game, "game-controlled parameter");
    simulate->add_option("--txm", sim.TextureLibraries, "texture library (repeatable)");
    simulate->add_option("--dump-steps", dumpSteps,
                         "steps after which to print the render buffer, e.g. 1,10,100");
    simulate->add_flag("--stats", sim.Stats, "one line per step and a summary");
    simulate->add_option("--particle-budget", sim.ParticleBudget, "live particles at most (default 2000000)");
    simulate->add_option("--births-per-step", sim.BirthsPerEmitterStep,
                         "particles one emitter may create in one step (default 200000)");

    TRenderOptions draw;
    std::string size, camera;
    auto* render =
        app.add_subcommand("render", "draw an effect after N steps with the preview's renderer into a PNG");
    render->add_option("FILE", draw.File, "effect file")->required();
    render->add_option("--effect", draw.Effect, "effect name")->required();
    std::string frames, sheet;
    auto* steps =
        render->add_option("--steps", draw.Steps, "number of 0.01 s steps")->check(CLI::NonNegativeNumber);
    auto* framesOption = render->add_option(
        "--frames", frames,
        "A:B:K: a frame after every K-th step from A to B, in one run (instead of --steps)");
    framesOption->excludes(steps);
    render->add_option("--sheet", sheet, "COLSxROWS: the frames of --frames in one picture, row after row")
        ->needs(framesOption);
    render->add_option("--out", draw.Out, "PNG file to write")->required();
    render->add_option("--size", size, "image size WxH (default 640x480)");
    render->add_option("--txm", draw.TextureLibraries, "texture library (repeatable)");
    render->add_option("--seed", draw.Seed, "seed of the random source");
    render->add_option("--game", draw.Game, "game-controlled parameter");
    render->add_option("--camera", camera,
                       "PITCH,YAW,PANX,PANY,ZOOM as the preview's camera (default 0,0,0,0,-30)");

    TLintOptions lintOptions;
    auto* lint = app.add_subcommand("lint", "what makes effects show nothing or less than meant, with fixes");
    lint->add_option("FILE", lintOptions.Files, "effect files")->required();
    lint->add_option("--effect", lintOptions.Effect, "only this effect and the nodes it uses");
    lint->add_option("--textures,--txm", lintOptions.TextureLibraries,
                     "texture library whose textures count as present (repeatable)");
    lint->add_flag("--json", lintOptions.Json, "the findings as JSON");

    try {
        // The checks after the parse throw the parser's own error type, so a bad --size is
        // reported the same way as an unknown option and ends in the same exit code.
        app.parse(argc, argv);
        if (!size.empty() && !ParseSize(size, draw.Width, draw.Height))
            throw CLI::ValidationError("--size",
                                       "expected WIDTHxHEIGHT with sides from 1 to 16384, e.g. 640x480");
        if (*render && frames.empty() && steps->count() == 0)
            throw CLI::ValidationError("--steps", "expected --steps N or --frames A:B:K");
        if (!frames.empty())
            if (const std::string wrong =
                    ParseFrames(frames, draw.FramesFrom, draw.FramesTo, draw.FramesEvery);
                !wrong.empty())
                throw CLI::ValidationError("--frames",
                                           wrong + "; expected FROM:TO:EVERY with 0 <= FROM <= TO and "
                                                   "EVERY >= 1, e.g. 100:600:100");
        // Relies on the checks above: --sheet needs --frames, and by now the frames have been
        // parsed, so FramesEvery is at least 1 and can be divided by.
        if (!sheet.empty()) {
            if (!ParseSize(sheet, draw.SheetColumns, draw.SheetRows))
                throw CLI::ValidationError("--sheet", "expected COLUMNSxROWS, e.g. 4x3");
            // Both ends count: 100:600:100 gives 500 / 100 + 1 = 6 frames, which fit a 3x2 sheet
            // but not a 2x2 one. The sum is done in long long because 0 to the largest int in
            // steps of 1 is one frame more than an int can hold.
            const long long frameCount =
                (static_cast<long long>(draw.FramesTo) - draw.FramesFrom) / draw.FramesEvery + 1;
            if (frameCount > static_cast<long long>(draw.SheetColumns) * draw.SheetRows)
                throw CLI::ValidationError(
                    "--sheet", "the sheet holds " + std::to_string(draw.SheetColumns * draw.SheetRows) +
                                   " frames and --frames asks for " + std::to_string(frameCount));
            if (static_cast<long long>(draw.SheetColumns) * draw.Width > 16384 ||
                static_cast<long long>(draw.SheetRows) * draw.Height > 16384)
                throw CLI::ValidationError("--sheet", "the sheet would be wider or higher than 16384 pixels");
        }
        if (!camera.empty() && !ParseCamera(camera, draw.Camera))
            throw CLI::ValidationError("--camera",
                                       "expected five numbers PITCH,YAW,PANX,PANY,ZOOM, e.g. 0,0,0,0,-30");
        if (!dumpSteps.empty()) {
            std::stringstream list(dumpSteps);
            for (std::string item; std::getline(list, item, ',');) {
                std::size_t used = 0;
                int step = 0;
                try {
                    step = std::stoi(item, &used);
                } catch (const std::exception&) {
                    // Marks the item as unread. An empty item has size 0 and so would match, but
                    // step is then still 0 and fails the second test. An item such as "10abc" is
                    // read up to the letters and fails the first.
                    used = 0;
                }
                if (used != item.size() || step < 1)
                    throw CLI::ValidationError("--dump-steps", "expected step numbers such as 1,10,100");
                sim.DumpSteps.push_back(step);
            }
        }
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, io.Out, io.Err);
        // Asking for help also arrives here as an exception, with code 0, and counts as success.
        // The parser's other codes are folded into kExitUsage.
        return code == 0 ? kExitOk : kExitUsage;
    }
    if (*info) return Info(files, io);
    if (*validate) return Validate(files, io);
    if (*dump) return Dump(file, io);
    if (*import) return Import(file, out, io);
    if (*roundtrip) return Roundtrip(file, out, io);
    if (*merge) return Merge(file, into, effectNames, out, io);
    if (*hash) return Hash(texts, io);
    if (*eval) return Eval(file, node, property, param, game, io);
    if (*simulate) return Simulate(sim, io);
    if (*render) return Render(draw, io);
    if (*lint) return Lint(lintOptions, io);
    // The parser insists on one subcommand, so this is reached only if one is declared above
    // without a line here that calls its command.
    return kExitUsage;
}

} // namespace sparkloom::cli
