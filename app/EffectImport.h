#pragma once
// Effects brought into the open document from elsewhere: from another .ale file (File > Import Effects)
// and from the templates that come with the program (File > New Effect from Template). Both go by the
// rules of a paste: an effect's nodes come along, equal nodes are shared, taken names get numbers.

#include "ALELibrary.h"

#include <QString>

#include <optional>

class QWidget;

namespace sparkloom {

class TALEStore;
struct TUserDialogs;

/// What an import did, for the status bar.
struct TImportOutcome {
    int Effects = 0;
    int NodesAdded = 0;
    int NodesShared = 0;
    int FirstEffect = -1; // the index of the first effect added
};

/// Lets the user choose effects of source (read from fileName) and merges them into the store's
/// document as one change, with the effects their particles start. Nothing happens when the user
/// cancels or source has no effects. listStartedByParticles: whether effects that particles start are
/// listed too (the templates list only effects to start with).
std::optional<TImportOutcome> ImportChosenEffects(TALEStore& store, TUserDialogs& dialogs, QWidget* parent,
                                                  const TEffectLibrary& source, const QString& fileName,
                                                  const QString& title, const QString& accept,
                                                  bool listStartedByParticles = true);
/// "Imported 2 effects: 5 nodes added, 1 equal node shared."
QString ImportStatus(const TImportOutcome& outcome);

/// Where the templates come with the program (resources built into it).
inline constexpr char kTemplateDocument[] = ":/templates/sparkloom_templates.ale";
inline constexpr char kTemplateTextures[] = ":/templates/sparkloom_templates.txm";
/// The file name the template textures are written to in folder.
inline constexpr char kTemplateTexturesFileName[] = "sparkloom_templates.txm";

/// Reads the template document; false with the reason in error when this build has none.
bool LoadTemplates(TEffectLibrary& templates, QString& error);
/// Writes the template textures into folder (made when missing) unless the same bytes are there
/// already: the texture libraries are files the preview and the settings name. Returns the file's
/// path, or empty with the reason in error.
QString WriteTemplateTextures(const QString& folder, QString& error);

} // namespace sparkloom
