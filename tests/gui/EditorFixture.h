#pragma once
// Starts the whole editor in a folder of its own, with every dialog answered by the test.

#include "Fixtures.h"
#include "MainForm.h"
#include "QtPrinters.h"
#include "QtText.h"
#include "Sparkloom.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace sparkloom::test {

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldDirectory_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(Dir.Path.string()));
    }
    void TearDown() override {
        Editor.reset();
        QDir::setCurrent(oldDirectory_);
    }

    /// Creates the editor in the test's folder (its recovery copies in "recovery" there, its user
    /// configuration folder "config" there) and runs its
    /// start-up, the files given at start included.
    void Start(const QStringList& arguments = {}) {
        Editor = std::make_unique<TSparkloom>();
        Editor->RecoveryFolder = RecoveryFolder();
        Editor->UserSettingsFolder = InDir("config");
        TUserDialogs& d = Editor->Dialogs;
        d.OpenFileName = [this](QWidget*) { return OpenAnswer; };
        d.SaveFileName = [this](QWidget*) { return SaveAnswer; };
        d.TextureFileNames = [this](QWidget*) { return TextureAnswer; };
        d.Error = [this](QWidget*, const QString& text) { Errors << text; };
        d.Information = [this](QWidget*, const QString& text) { Informations << text; };
        d.LayoutError = [this](QWidget*, const QString& text) { LayoutErrors << text; };
        d.PreviewError = [this](QWidget*, const QString& text) { Errors << text; };
        d.OfferRecovery = [this](QWidget*, const std::vector<TRecoveryCopy>& copies, bool atStart,
                                 const QString& commandLineFile) {
            Offers.push_back({copies, atStart, commandLineFile});
            return RecoveryAnswer ? RecoveryAnswer(copies) : TRecoveryChoice{};
        };
        d.AskUnsaved = [this](QWidget*, const QString& documentName) {
            UnsavedAsks << documentName;
            return UnsavedAnswer;
        };
        d.LoadProblems = [this](QWidget*, const QString&, const TLoadIssues& issues) {
            Problems.push_back(issues);
        };
        d.ChooseEffects = [this](QWidget*, const QString& title, const QString&, const QStringList& names,
                                 const QString&) {
            EffectChoices.push_back({title, names});
            return ChooseEffectsAnswer ? ChooseEffectsAnswer(names) : std::vector<int>{};
        };
        Editor->Startup();
        Editor->OpenCommandLine(arguments);
    }
    /// Runs the exit steps and frees the editor, as closing the main window does.
    void Stop() {
        Editor->Shutdown();
        Editor.reset();
    }
    TMainForm& Main() { return *Editor->MainForm(); }
    /// A file of the test's folder named as the editor names files (with "/" on every system).
    QString InDir(const char* name) const { return QDir::fromNativeSeparators(FromPath(Dir.Path / name)); }
    /// Where the editors of the test keep recovery copies: RecoveryPath, or "recovery" in the folder.
    QString RecoveryFolder() const { return RecoveryPath.isEmpty() ? InDir("recovery") : RecoveryPath; }
    QString RecoveryPath;

    TempDir Dir;
    std::unique_ptr<TSparkloom> Editor;
    QString OpenAnswer, SaveAnswer;
    QStringList TextureAnswer;
    QStringList Errors, LayoutErrors, Informations;
    struct TOffer {
        std::vector<TRecoveryCopy> Copies;
        bool AtStart;
        QString CommandLineFile;
    };
    std::vector<TOffer> Offers;
    /// Answers the recovery list; without it every copy is kept for later.
    std::function<TRecoveryChoice(const std::vector<TRecoveryCopy>&)> RecoveryAnswer;
    QStringList UnsavedAsks;
    TUserDialogs::TUnsavedAnswer UnsavedAnswer = TUserDialogs::TUnsavedAnswer::Cancel;
    /// What the effect chooser was asked (its title and the effects listed), and how it answers.
    std::vector<std::pair<QString, QStringList>> EffectChoices;
    std::function<std::vector<int>(const QStringList& names)> ChooseEffectsAnswer;
    std::vector<TLoadIssues> Problems;

private:
    QString oldDirectory_;
};

} // namespace sparkloom::test
