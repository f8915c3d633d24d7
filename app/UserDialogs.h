#pragma once
// Every dialog the main window asks the user through, replaceable as a whole so that tests can answer
// them without modal windows.

#include "DocumentRecovery.h"
#include "LoadIssue.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace sparkloom {

struct TUserDialogs {
    /// The chosen file, or empty when cancelled.
    std::function<QString(QWidget* parent)> OpenFileName;
    std::function<QString(QWidget* parent)> SaveFileName;
    std::function<QStringList(QWidget* parent)> TextureFileNames;
    /// An operation failed; the text says which file and why.
    std::function<void(QWidget* parent, const QString& text)> Error;
    /// Something the user should know that is not a failure.
    std::function<void(QWidget* parent, const QString& text)> Information;
    /// The preview cannot draw (OpenGL below 3.3, shaders that do not compile): a box captioned "Error".
    std::function<void(QWidget* parent, const QString& text)> PreviewError;
    /// The layout or settings could not be read: a box captioned "Error" with a single Cancel button.
    std::function<void(QWidget* parent, const QString& text)> LayoutError;
    /// Lists kept copies of unsaved documents to open one or discard some: at start (commandLineFile
    /// names the file given to the editor, or is empty) or from File > Recover Unsaved.
    std::function<TRecoveryChoice(QWidget* parent, const std::vector<TRecoveryCopy>& copies, bool atStart,
                                  const QString& commandLineFile)>
        OfferRecovery;
    /// The document named has unsaved changes and is about to be replaced or closed.
    enum class TUnsavedAnswer { Save, Discard, Cancel };
    std::function<TUnsavedAnswer(QWidget* parent, const QString& documentName)> AskUnsaved;
    /// A file opened with problems; they are listed together.
    std::function<void(QWidget* parent, const QString& fileName, const TLoadIssues& issues)> LoadProblems;

    /// Effects to take from a file (its effects' names listed): the indices checked, empty when
    /// cancelled. title and accept name the purpose ("Import Effects", "Import").
    std::function<std::vector<int>(QWidget* parent, const QString& title, const QString& fileName,
                                   const QStringList& effectNames, const QString& accept)>
        ChooseEffects;

    /// The real dialogs.
    static TUserDialogs Standard();
};

} // namespace sparkloom
