#pragma once
// Starts the whole editor in a folder of its own, with every dialog answered by the test.

#include "Fixtures.h"
#include "MainForm.h"
#include "QtPrinters.h"
#include "Sparkloom.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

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

    /// Creates the editor in the test's folder and runs its start-up.
    void Start() {
        Editor = std::make_unique<TSparkloom>();
        TUserDialogs& d = Editor->Dialogs;
        d.OpenFileName = [this](QWidget*) { return OpenAnswer; };
        d.SaveFileName = [this](QWidget*) { return SaveAnswer; };
        d.TextureFileNames = [this](QWidget*) { return TextureAnswer; };
        d.Error = [this](QWidget*, const QString& text) { Errors << text; };
        d.LayoutError = [this](QWidget*, const QString& text) { LayoutErrors << text; };
        d.PreviewError = [this](QWidget*, const QString& text) { Errors << text; };
        d.OfferRecovery = [this](QWidget*, const QString& fileName) {
            Offers << fileName;
            return RecoverAnswer;
        };
        d.LoadProblems = [this](QWidget*, const QString&, const TLoadIssues& issues) {
            Problems.push_back(issues);
        };
        Editor->Startup();
    }
    /// Runs the exit steps and frees the editor, as closing the main window does.
    void Stop() {
        Editor->Shutdown();
        Editor.reset();
    }
    TMainForm& Main() { return *Editor->MainForm(); }
    QString InDir(const char* name) const { return QString::fromStdString((Dir.Path / name).string()); }

    TempDir Dir;
    std::unique_ptr<TSparkloom> Editor;
    QString OpenAnswer, SaveAnswer;
    QStringList TextureAnswer;
    QStringList Errors, LayoutErrors;
    QStringList Offers;
    bool RecoverAnswer = false;
    std::vector<TLoadIssues> Problems;

private:
    QString oldDirectory_;
};

} // namespace sparkloom::test
