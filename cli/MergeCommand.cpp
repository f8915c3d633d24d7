// sparkloom-cli merge: effects of one file into another, with the nodes they use.

#include "Commands.h"

#include "ALEFile.h"
#include "DocumentMerge.h"
#include "SystemFiles.h"

#include <ostream>

namespace sparkloom::cli {

namespace {

bool LoadFor(const std::string& file, TEffectLibrary& doc, std::ostream& err) {
    const TALELoadResult r = LoadALE(PathFromUtf8(file), doc);
    if (!r.Ok) err << r.Error << '\n';
    return r.Ok;
}

// Converting to a path and back gives messages one spelling of the name, with '/' on every system.
std::string Shown(const std::string& file) {
    return PathToUtf8(PathFromUtf8(file));
}

} // namespace

int Merge(const std::string& from, const std::string& into, const std::vector<std::string>& effects,
          const std::string& out, TStreams io) {
    TEffectLibrary source, target;
    // The || stops at the first failure, so when the source cannot be loaded the target is not
    // read and one error is printed.
    if (!LoadFor(from, source, io.Err) || !LoadFor(into, target, io.Err)) return kExitProblems;
    std::vector<int> chosen;
    // An empty list of names selects every effect, in source order.
    if (effects.empty())
        for (std::size_t i = 0; i < source.Effects.size(); ++i) chosen.push_back(static_cast<int>(i));
    // Every name is resolved before the merge starts, so one unknown name ends the command with
    // both files untouched. When several source effects share a name, the first is taken.
    for (const std::string& name : effects) {
        int found = -1;
        for (std::size_t i = 0; i < source.Effects.size() && found < 0; ++i)
            if (source.Effects[i].Name == name) found = static_cast<int>(i);
        if (found < 0) {
            io.Err << Shown(from) << ": no effect named \"" << name << "\"; nothing was written\n";
            return kExitProblems;
        }
        chosen.push_back(found);
    }
    const TPasteResult result = MergeEffects(target, source, chosen);
    // Without an output name the result replaces the target file. Up to here the merge has changed
    // only the target in memory.
    const std::string written = out.empty() ? into : out;
    try {
        SaveALE(PathFromUtf8(written), target);
    } catch (const std::exception& e) {
        io.Err << Shown(written) << ": " << e.what() << '\n';
        return kExitProblems;
    }
    // AddedEffects holds indices into target.Effects. Its leading entries are paired by position
    // with chosen, and any beyond that were brought in because particles start them. With chosen =
    // {2, 0} and three added effects, entries 0 and 1 are printed beside source effects 2 and 0,
    // and entry 2 gets the other message.
    for (std::size_t i = 0; i < result.AddedEffects.size(); ++i) {
        const std::string& added = target.Effects[static_cast<std::size_t>(result.AddedEffects[i])].Name;
        if (i < chosen.size())
            io.Out << "effect \"" << source.Effects[static_cast<std::size_t>(chosen[i])].Name << "\" added as \""
                   << added << "\"\n";
        else
            io.Out << "effect \"" << added << "\" added: particles of the effects above start it\n";
    }
    io.Out << result.AddedNodes.size() << " nodes added, " << result.ReusedNodes.size()
           << " equal nodes shared, written to " << Shown(written) << '\n';
    return kExitOk;
}

} // namespace sparkloom::cli
