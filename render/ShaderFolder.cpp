/*
 * Builds the list of places where shaders may lie and picks one of them by checking which files
 * exist on disk. The candidates are plain strings made from scratch at each call, so a folder
 * added later is found by the next search.
 */
#include "ShaderFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace sparkloom {

const QStringList& ShaderFileNames() {
    static const QStringList names{"particleBasic.vs", "particleRect.vs", "particlePerp.vs",
                                   "particleBeam.vs",  "particle.fp",     "particleBeam.fp"};
    return names;
}

QStringList ShaderFolderCandidates() {
    QStringList folders{QStringLiteral("shader")};
    // Qt knows the executable's folder only once an application object exists; without one, just
    // the relative folder is offered.
    if (QCoreApplication::instance() != nullptr) {
        const QString executable = QCoreApplication::applicationDirPath();
        for (const char* below : {"/shader", "/../shader", "/../share/sparkloom/shader"})
            folders << QDir::cleanPath(executable + QLatin1String(below));
    }
    return folders;
}

QString FindShaderFolder(const QStringList& candidates) {
    for (const QString& folder : candidates) {
        // One missing file rejects the whole folder, so shaders from two folders are never mixed.
        const bool complete =
            std::all_of(ShaderFileNames().begin(), ShaderFileNames().end(),
                        [&](const QString& name) { return QFileInfo::exists(folder + "/" + name); });
        if (complete) return folder;
    }
    return candidates.isEmpty() ? QStringLiteral("shader") : candidates.front();
}

} // namespace sparkloom
