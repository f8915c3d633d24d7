/*
 * Brings effects from another library into the open document and supplies the built-in templates,
 * both as a library to choose from and as a texture file on disk. An import runs from the list of
 * names through the user's choice to a merge and a single commit; a way out before the commit
 * returns nullopt. The template functions report failure by false or an empty path, with the
 * reason in error.
 */
#include "EffectImport.h"

#include "ALEFile.h"
#include "ALEStore.h"
#include "DocumentMerge.h"
#include "QtText.h"
#include "UserDialogs.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <set>
#include <string>

namespace sparkloom {

namespace {

// The singular is for exactly 1, so zero reads "0 nodes".
QString Count(int n, const char* one, const char* many) {
    return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

} // namespace

std::optional<TImportOutcome> ImportChosenEffects(TALEStore& store, TUserDialogs& dialogs, QWidget* parent,
                                                  const TEffectLibrary& source, const QString& fileName,
                                                  const QString& title, const QString& accept,
                                                  bool listStartedByParticles) {
    if (!dialogs.ChooseEffects) return std::nullopt;
    // With everything to be listed the set stays empty and the loop below leaves nothing out.
    const std::set<std::string> started =
        listStartedByParticles ? std::set<std::string>() : EffectsStartedByParticles(source);
    QStringList names;
    // Rows of the dialog are not source indexes once an effect is left out: of A, B and C with B
    // started by a particle, the rows are A and C, listed is {0, 2}, and row 1 means source effect
    // 2.
    std::vector<int> listed; // the source's index of each name listed
    for (std::size_t i = 0; i < source.Effects.size(); ++i)
        if (started.count(source.Effects[i].Name) == 0) {
            names << ToQString(source.Effects[i].Name);
            listed.push_back(static_cast<int>(i));
        }
    if (names.isEmpty()) {
        dialogs.Information(parent, QString("%1 holds no effects.").arg(fileName));
        return std::nullopt;
    }
    std::vector<int> chosen;
    // Rows outside the list are dropped, so a dialog may return -1 for no choice.
    for (int row : dialogs.ChooseEffects(parent, title, fileName, names, accept))
        if (row >= 0 && static_cast<std::size_t>(row) < listed.size()) chosen.push_back(listed[static_cast<std::size_t>(row)]);
    if (chosen.empty()) return std::nullopt;
    const TPasteResult result = MergeEffects(store.Document, source, chosen);
    // A merge that changed nothing must not reach Commit, which would record an empty change.
    if (!result.Changed()) return std::nullopt;
    TImportOutcome outcome;
    outcome.Effects = static_cast<int>(result.AddedEffects.size());
    outcome.NodesAdded = static_cast<int>(result.AddedNodes.size());
    outcome.NodesShared = static_cast<int>(result.ReusedNodes.size());
    outcome.FirstEffect = result.AddedEffects.empty() ? -1 : result.AddedEffects.front();
    store.Commit();
    return outcome;
}

QString ImportStatus(const TImportOutcome& outcome) {
    QString text = QString("Imported %1: %2 added").arg(Count(outcome.Effects, "effect", "effects"),
                                                         Count(outcome.NodesAdded, "node", "nodes"));
    // With nothing shared the text ends after the added nodes: "Imported 1 effect: 3 nodes added."
    if (outcome.NodesShared > 0)
        text += QString(", %1 shared").arg(Count(outcome.NodesShared, "equal node", "equal nodes"));
    return text + ".";
}

bool LoadTemplates(TEffectLibrary& templates, QString& error) {
    QFile file(kTemplateDocument);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "This build of Sparkloom comes without templates.";
        return false;
    }
    const QByteArray bytes = file.readAll();
    const TALELoadResult result = LoadALEFromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                   "sparkloom_templates.ale", templates);
    if (!result.Ok) error = QString::fromStdString(result.Error);
    return result.Ok;
}

QString WriteTemplateTextures(const QString& folder, QString& error) {
    QFile resource(kTemplateTextures);
    if (!resource.open(QIODevice::ReadOnly)) {
        error = "This build of Sparkloom comes without template textures.";
        return {};
    }
    const QByteArray bytes = resource.readAll();
    const QString path = QDir(folder).filePath(kTemplateTexturesFileName);
    QFile existing(path);
    // An identical file is left untouched, its time stamp included.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return path;
    // Closed before the new file takes its place: Windows does not replace a file that is still
    // open.
    existing.close();
    QSaveFile out(path);
    // The folder comes first because QSaveFile creates its temporary file there. A short write
    // returns before commit, which leaves a previous file as it was.
    if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
        !out.commit()) {
        error = QString("The template textures could not be written to %1: %2").arg(path, out.errorString());
        return {};
    }
    return path;
}

} // namespace sparkloom
