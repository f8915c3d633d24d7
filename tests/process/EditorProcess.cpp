// The whole editor as a process of its own, driven line by line through its standard input, for the
// tests that need two editors at once or one that is killed. It starts as the editor does (the
// recovery copies in the user's data folder), answers the recovery offer as its options say, and
// prints what it sees:
//   start:   "folder <recovery folder>", "offer <n>", one "copy <file or ->" per copy, "ready"
//   "edit <name>"  adds a cone emitter of that name as one edit        -> "edited"
//   "flush"        writes the recovery copy now                          -> "flushed"
//   "state"        -> "file <file name or ->", "modified <0|1>", "nodes <names joined by ,>"
//   "quit"         closes the main window as File > Quit does; the process then ends
// Options before the files: --open-newest opens the newest offered copy.
#include "ALENodes.h"
#include "DocumentRecovery.h"
#include "MainForm.h"
#include "PreviewView.h"
#include "Sparkloom.h"

#include <QApplication>
#include <QDir>
#include <QMetaObject>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace sparkloom;

namespace {

void Say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

void Run(TSparkloom& editor, const std::string& line) {
    TALEStore& store = editor.Store;
    if (line.starts_with("edit ")) {
        auto node = std::make_unique<TFxConeEmitter>();
        node->Basic.Name = line.substr(5);
        store.Document.Nodes.push_back(std::move(node));
        store.Commit();
        Say("edited");
    } else if (line == "flush") {
        editor.Recovery->Flush();
        Say("flushed");
    } else if (line == "state") {
        const QString file = editor.MainForm()->FileName;
        Say("file " + (file.isEmpty() ? QString("-") : file));
        Say(QString("modified %1").arg(store.Modified() ? 1 : 0));
        QStringList names;
        for (const auto& node : store.Document.Nodes) names << QString::fromStdString(node->Name());
        Say("nodes " + names.join(','));
    } else if (line == "quit") {
        editor.MainForm()->close();
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication::setApplicationName("Sparkloom");
    TPreviewView::UseViewFormatEverywhere();
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    const bool openNewest = arguments.removeAll("--open-newest") > 0;

    TSparkloom editor;
    editor.Dialogs.OfferRecovery = [openNewest](QWidget*, const std::vector<TRecoveryCopy>& copies, bool,
                                                const QString&) {
        Say(QString("offer %1").arg(copies.size()));
        for (const TRecoveryCopy& copy : copies)
            Say("copy " + (copy.SourceFile.isEmpty() ? QString("-") : copy.SourceFile));
        TRecoveryChoice choice;
        if (openNewest && !copies.empty()) choice.Open = copies.front().Id;
        return choice;
    };
    // No box may wait for a click nobody gives: what a box would say is printed instead.
    editor.Dialogs.Error = [](QWidget*, const QString& text) { Say("error " + text); };
    editor.Dialogs.Information = [](QWidget*, const QString& text) { Say("information " + text); };
    editor.Dialogs.PreviewError = [](QWidget*, const QString& text) { Say("error " + text); };
    editor.Dialogs.LayoutError = [](QWidget*, const QString& text) { Say("error " + text); };
    editor.Dialogs.LoadProblems = [](QWidget*, const QString& file, const TLoadIssues&) {
        Say("problems " + file);
    };
#if defined(_WIN32)
    // Windows names the user's data folder from the shell, which no environment variable redirects:
    // the folder the test gives stands in for it.
    editor.RecoveryFolder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Sparkloom/recovery");
#endif
    editor.Startup();
    Say("folder " + editor.Recovery->Folder());
    editor.OpenCommandLine(arguments);
    Say("ready");

    // Commands are read on a thread of their own and carried out on the user-interface thread; the
    // end of the input closes the editor.
    std::thread reader([&editor, &application] {
        std::string line;
        while (std::getline(std::cin, line))
            QMetaObject::invokeMethod(&application, [&editor, line] { Run(editor, line); },
                                      Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(&application, [&editor] { editor.MainForm()->close(); }, Qt::QueuedConnection);
    });
    reader.detach();
    editor.MainForm()->show();
    const int code = QApplication::exec();
    editor.Shutdown();
    Say("ended");
    std::_Exit(code); // the reader may still wait for input
}
