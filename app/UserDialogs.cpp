/*
 * Fills a table of callbacks with the real Qt dialogs. Each callback builds its dialog on the
 * given parent, blocks until the user closes it and hands back a plain value, so the caller never
 * holds a dialog. In the file and effect choosers an empty result stands for cancelling. The
 * callbacks capture nothing and share no state, so one can be replaced without affecting the
 * others.
 */
#include "UserDialogs.h"

#include "ChooseEffectsDialog.h"

#include "LoadProblemsDialog.h"
#include "RecoveryDialog.h"

#include <QFileDialog>
#include <QMessageBox>

namespace sparkloom {

TUserDialogs TUserDialogs::Standard() {
    TUserDialogs d;
    d.OpenFileName = [](QWidget* parent) {
        QFileDialog dialog(parent, "Open ALE file", QString(), "Alchemy File (*.ale)");
        dialog.setDefaultSuffix("ale");
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // value(0) gives an empty string if the list is empty, where indexing would be out of
        // range.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    d.SaveFileName = [](QWidget* parent) {
        // No file mode is set here, unlike in the open dialogs: the default one accepts a name
        // that does not exist yet.
        QFileDialog dialog(parent, "Save ALE file as", QString(), "Alchemy File (*.ale)");
        dialog.setDefaultSuffix("ale");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    d.TextureFileNames = [](QWidget* parent) {
        QFileDialog dialog(parent, "Select texture files", QString(), "Texture file (*.txm)");
        dialog.setDefaultSuffix("txm");
        // Unlike the ALE dialog, this one lets several files be picked at once, so the whole list
        // is returned.
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.setSizeGripEnabled(true);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    d.ChooseEffects = [](QWidget* parent, const QString& title, const QString& fileName,
                         const QStringList& effectNames, const QString& accept) {
        TChooseEffectsDialog dialog(title, QString("Effects of %1:").arg(fileName), effectNames, accept, parent);
        return dialog.exec() == QDialog::Accepted ? dialog.Chosen() : std::vector<int>();
    };
    d.Error = [](QWidget* parent, const QString& text) { QMessageBox::critical(parent, "Sparkloom", text); };
    d.Information = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, "Sparkloom", text);
    };
    d.PreviewError = [](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, "Error", text);
    };
    d.LayoutError = [](QWidget* parent, const QString& text) {
        // Built by hand because QMessageBox::critical would show an OK button unless told
        // otherwise.
        QMessageBox box(QMessageBox::Critical, "Error", text, QMessageBox::Cancel, parent);
        box.exec();
    };
    d.OfferRecovery = [](QWidget* parent, const std::vector<TRecoveryCopy>& copies, bool atStart,
                         const QString& commandLineFile) {
        TRecoveryDialog dialog(copies, atStart, commandLineFile, parent);
        dialog.exec();
        // The result of exec() is not looked at: the dialog's own choice is returned however it
        // was closed, and it must be read before the dialog goes out of scope.
        return dialog.Choice();
    };
    d.AskUnsaved = [](QWidget* parent, const QString& documentName) {
        QMessageBox box(QMessageBox::Warning, "Sparkloom",
                        "The document " + documentName + " has changes that are not saved.",
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        box.setInformativeText("Save them first?");
        // Pressing Enter saves, so a hasty key press does not discard the changes.
        box.setDefaultButton(QMessageBox::Save);
        switch (box.exec()) {
        case QMessageBox::Save: return TUnsavedAnswer::Save;
        case QMessageBox::Discard: return TUnsavedAnswer::Discard;
        // Also taken when the box is closed with Escape or its title bar, since Cancel is its
        // escape button; only a click on Discard gives up the changes.
        default: return TUnsavedAnswer::Cancel;
        }
    };
    d.LoadProblems = [](QWidget* parent, const QString& fileName, const TLoadIssues& issues) {
        TLoadProblemsDialog dialog(fileName, issues, parent);
        dialog.exec();
    };
    return d;
}

} // namespace sparkloom
