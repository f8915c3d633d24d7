// No unsaved work is lost: New, Open and Quit keep a document with unsaved changes as a recovery copy
// in the user's data folder, File > Recover Unsaved and the next start offer the copies, an editor
// never touches another running editor's copies, and the title marks unsaved changes.
#include "ALEFile.h"
#include "DocumentRecovery.h"
#include "EditorFixture.h"
#include "JsonInterchange.h"
#include "QtText.h"
#include "RecoveryDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStatusBar>

#include <filesystem>
#include <fstream>

namespace sparkloom::test {
namespace {

namespace fs = std::filesystem;
using TAnswer = TUserDialogs::TUnsavedAnswer;

TRecoveryChoice OpenNewest(const std::vector<TRecoveryCopy>& copies) {
    TRecoveryChoice choice;
    if (!copies.empty()) choice.Open = copies.front().Id;
    return choice;
}

[[maybe_unused]] std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Recovery : public EditorTest {
protected:
    /// Adds a cone emitter of that name as one edit.
    void Edit(const char* name) {
        auto node = std::make_unique<TFxConeEmitter>();
        node->Basic.Name = name;
        Editor->Store.Document.Nodes.push_back(std::move(node));
        Editor->Store.Commit();
    }
    /// Writes a small effect file (one emitter named as the file) into the test's folder.
    QString EffectFile(const char* name) {
        TEffectLibrary doc;
        auto node = std::make_unique<TFxConeEmitter>();
        node->Basic.Name = name;
        doc.Nodes.push_back(std::move(node));
        const QString path = InDir(name);
        SaveALE(ToPath(path), doc);
        return path;
    }
    std::vector<std::string> NodeNames(const QString& file) {
        TEffectLibrary doc;
        EXPECT_TRUE(LoadALE(ToPath(file), doc).Ok);
        std::vector<std::string> names;
        for (const auto& node : doc.Nodes) names.push_back(node->Name());
        return names;
    }
    std::string LastNodeName() { return Editor->Store.Document.Nodes.back()->Name(); }
    QStringList CopiesOnDisk() { return QDir(RecoveryFolder()).entryList({"*.ale"}, QDir::Files); }
    /// File > Recover Unsaved, answered by RecoveryAnswer; the copies it listed.
    std::vector<TRecoveryCopy> RecoverUnsaved() {
        Offers.clear();
        Main().RecoverUnsavedItem->trigger();
        EXPECT_EQ(Offers.size(), 1u);
        return Offers.empty() ? std::vector<TRecoveryCopy>{} : Offers.back().Copies;
    }
};

TEST_F(Recovery, NewOpenAndQuitWithUnsavedChangesKeepTheDocumentForRecoverUnsaved) {
    const QString other = EffectFile("other.ale");
    enum class TLeave { New, Open, Quit };
    for (const TLeave leave : {TLeave::New, TLeave::Open, TLeave::Quit}) {
        SCOPED_TRACE(static_cast<int>(leave));
        const QString source = EffectFile("source.ale");
        RecoveryAnswer = nullptr;
        Start();
        ASSERT_TRUE(Main().OpenFile(source));
        Edit("unsaved work");
        const std::string dump = DocumentToJson(Editor->Store.Document);
        switch (leave) {
        case TLeave::New: Main().NewItem->trigger(); break;
        case TLeave::Open:
            OpenAnswer = other;
            Main().OpenItem->trigger();
            break;
        case TLeave::Quit:
            Main().QuitItem->trigger();
            Stop();
            Offers.clear();
            Start(); // the copy is offered and kept for later
            ASSERT_EQ(Offers.size(), 1u);
            EXPECT_TRUE(Offers[0].AtStart);
            break;
        }
        EXPECT_FALSE(Main().isWindowModified());
        if (leave != TLeave::Quit) {
            EXPECT_EQ(Main().statusBar()->currentMessage(),
                      "The unsaved changes of source.ale are kept: File > Recover Unsaved ... brings them back.");
        }

        RecoveryAnswer = OpenNewest;
        const std::vector<TRecoveryCopy> listed = RecoverUnsaved();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].SourceFile, source);
        EXPECT_EQ(DocumentToJson(Editor->Store.Document), dump);
        EXPECT_EQ(Main().FileName, source);
        EXPECT_TRUE(Main().isWindowModified());

        // Saved back where it came from, the copy has done its work and goes.
        Main().SaveItem->trigger();
        EXPECT_FALSE(Main().isWindowModified());
        EXPECT_EQ(NodeNames(source), (std::vector<std::string>{"source.ale", "unsaved work"}));
        Editor->Recovery->Flush();
        EXPECT_EQ(CopiesOnDisk(), QStringList{});
        Stop();
        EXPECT_EQ(CopiesOnDisk(), QStringList{}) << "nothing unsaved, nothing kept";
    }
}

TEST_F(Recovery, TheFileGivenAtStartWaitsForTheUserAfterARecoveredCopy) {
    const QString given = EffectFile("given.ale");
    Start({"given.ale"}); // named as in the folder started in: the copy names it in full
    Edit("recovered");
    Stop(); // quit with unsaved changes
    RecoveryAnswer = [](const std::vector<TRecoveryCopy>& copies) {
        TRecoveryChoice discardAll;
        for (const TRecoveryCopy& copy : copies) discardAll.Discard << copy.Id;
        return discardAll;
    };
    Start();
    ASSERT_EQ(Offers.size(), 1u);
    ASSERT_EQ(Offers[0].Copies.size(), 1u);
    EXPECT_EQ(Offers[0].Copies[0].SourceFile, QFileInfo(given).absoluteFilePath());
    EXPECT_TRUE(CopiesOnDisk().isEmpty()); // discarded
    Edit("recovered");
    Stop();
    Offers.clear();

    RecoveryAnswer = OpenNewest;
    Start({given});
    ASSERT_EQ(Offers.size(), 1u);
    EXPECT_EQ(Offers[0].CommandLineFile, given);
    EXPECT_TRUE(Main().FileName.isEmpty()); // the recovered document stays in the window
    EXPECT_EQ(LastNodeName(), "recovered");
    EXPECT_TRUE(Main().isWindowModified());
    Stop();

    // Asked for, the file opens after all; the recovered document is kept, not dropped.
    RecoveryAnswer = [](const std::vector<TRecoveryCopy>& copies) {
        TRecoveryChoice choice = OpenNewest(copies);
        choice.OpenCommandLineFile = true;
        return choice;
    };
    Start({given});
    EXPECT_EQ(Main().FileName, given);
    EXPECT_EQ(LastNodeName(), "given.ale");
    RecoveryAnswer = nullptr;
    const std::vector<TRecoveryCopy> kept = RecoverUnsaved();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].SourceFile.isEmpty());
}

TEST_F(Recovery, AskingFirstIsAnOptionWithSaveDiscardAndCancel) {
    const QString file = EffectFile("asked.ale");
    const QString other = EffectFile("other.ale");
    Start();
    ASSERT_FALSE(Main().AskBeforeDiscardingItem->isChecked()); // no question by default
    Main().AskBeforeDiscardingItem->trigger();
    ASSERT_TRUE(Main().OpenFile(file));
    Edit("first");

    // Cancel keeps everything as it was, for New, Open and Quit.
    UnsavedAnswer = TAnswer::Cancel;
    OpenAnswer = other;
    Main().NewItem->trigger();
    Main().OpenItem->trigger();
    QCloseEvent close;
    QApplication::sendEvent(&Main(), &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_EQ(UnsavedAsks, (QStringList{"asked.ale", "asked.ale", "asked.ale"}));
    EXPECT_EQ(Main().FileName, file);
    EXPECT_EQ(LastNodeName(), "first");

    // Save writes the document first; a save that is cancelled cancels the New.
    UnsavedAnswer = TAnswer::Save;
    Main().NewItem->trigger();
    EXPECT_EQ(NodeNames(file), (std::vector<std::string>{"asked.ale", "first"}));
    EXPECT_TRUE(Main().FileName.isEmpty());
    Edit("never named");
    SaveAnswer.clear();
    Main().NewItem->trigger();
    EXPECT_EQ(LastNodeName(), "never named");

    // Discard drops the document and its copy; nothing is asked when nothing is unsaved.
    UnsavedAnswer = TAnswer::Discard;
    OpenAnswer = file;
    Main().OpenItem->trigger();
    EXPECT_EQ(Main().FileName, file);
    EXPECT_TRUE(RecoverUnsaved().empty());
    UnsavedAsks.clear();
    Main().NewItem->trigger();
    EXPECT_TRUE(UnsavedAsks.isEmpty());

    // Quit with Discard leaves no copy behind.
    Edit("dropped at quit");
    QCloseEvent quit;
    QApplication::sendEvent(&Main(), &quit);
    EXPECT_TRUE(quit.isAccepted());
    Stop();
    EXPECT_EQ(CopiesOnDisk(), QStringList{});
}

TEST_F(Recovery, TheModifiedMarkFollowsEditsUndoRedoAndSave) {
    Start();
    TMainForm& main = Main();
    EXPECT_TRUE(main.windowTitle().endsWith("[*]")); // Qt shows the mark there
    EXPECT_FALSE(main.isWindowModified());
    Edit("a");
    EXPECT_TRUE(main.isWindowModified());
    main.UndoItem->trigger();
    EXPECT_FALSE(main.isWindowModified());
    main.RedoItem->trigger();
    EXPECT_TRUE(main.isWindowModified());
    Editor->Recovery->Flush();
    EXPECT_EQ(CopiesOnDisk().size(), 1);
    ASSERT_TRUE(main.SaveToFile(InDir("marked.ale")));
    EXPECT_FALSE(main.isWindowModified());
    Editor->Recovery->Flush();
    EXPECT_EQ(CopiesOnDisk(), QStringList{});
    main.UndoItem->trigger(); // away from the saved state, and back to it
    EXPECT_TRUE(main.isWindowModified());
    main.RedoItem->trigger();
    EXPECT_FALSE(main.isWindowModified());
    Edit("b");
    main.UndoItem->trigger(); // back at the saved state: the copy goes again
    Editor->Recovery->Flush();
    EXPECT_EQ(CopiesOnDisk(), QStringList{});
    Edit("c");
    EXPECT_TRUE(main.isWindowModified());
    main.NewItem->trigger();
    EXPECT_FALSE(main.isWindowModified());
}

TEST_F(Recovery, ARecoveryFolderThatCannotBeWrittenIsSaidAndTheEditorGoesOn) {
    // Files stand where the folder goes: refused even for an administrator.
    std::ofstream(ToPath(RecoveryFolder())) << "not a folder";
    Start();
    EXPECT_TRUE(Main().statusBar()->currentMessage().startsWith("No recovery copies can be kept in"))
        << Main().statusBar()->currentMessage().toStdString();
    Edit("still edits");
    EXPECT_TRUE(Main().isWindowModified());
    EXPECT_TRUE(Main().SaveToFile(InDir("saved.ale")));
    Main().RecoverUnsavedItem->trigger(); // lists nothing, breaks nothing
    Stop();

    fs::remove(ToPath(RecoveryFolder()));
    Start();
    Edit("written");
    Editor->Recovery->Flush();
    ASSERT_EQ(CopiesOnDisk().size(), 1);
#if defined(_WIN32)
    // Windows keeps a folder from going while the editor holds its lock file open: a folder standing
    // at the copy's name makes the next write fail instead.
    const fs::path copy = ToPath(QDir(RecoveryFolder()).filePath(CopiesOnDisk().front()));
    fs::remove(copy);
    fs::create_directory(copy);
#else
    fs::remove_all(ToPath(RecoveryFolder())); // the folder goes while the editor runs
    std::ofstream(ToPath(RecoveryFolder())) << "not a folder";
#endif
    Edit("not written");
    Editor->Recovery->Flush();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Main().statusBar()->currentMessage().startsWith("The recovery copy cannot be written: "))
        << Main().statusBar()->currentMessage().toStdString();
    Main().statusBar()->clearMessage();
    Edit("said once");
    Editor->Recovery->Flush();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Main().statusBar()->currentMessage().isEmpty());
    EXPECT_EQ(LastNodeName(), "said once");
    Stop();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

#if !defined(_WIN32) // symbolic links need privileges there
TEST_F(Recovery, LinksPlantedAtTheCopysNamesChangeNothingOutsideTheFolder) {
    const fs::path victim = Dir.Path / "victim.txt";
    std::ofstream(victim) << "precious";
    Start();
    TDocumentRecovery& recovery = *Editor->Recovery;
    EXPECT_EQ(fs::status(ToPath(RecoveryFolder())).permissions(), fs::perms::owner_all);
    const QString live = recovery.LiveId();
    for (const QString& name : {recovery.DocumentFileOf(live), recovery.InfoFileOf(live)})
        fs::create_symlink(victim, ToPath(name));
    Edit("mine");
    recovery.Flush();
    for (const QString& name : {recovery.DocumentFileOf(live), recovery.InfoFileOf(live)}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ToPath(name)))) << name.toStdString();
        EXPECT_EQ(fs::status(ToPath(name)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(fs::status(ToPath(recovery.LockFileOf(live))).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    // A copy an editor left, with a link at its lock's name.
    const QString left = "00000000-0000-4000-8000-000000000001";
    SaveALE(ToPath(recovery.DocumentFileOf(left)), TEffectLibrary{});
    fs::create_symlink(victim, ToPath(recovery.LockFileOf(left)));
    const std::vector<TRecoveryCopy> listed = RecoverUnsaved();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Id, left);
    EXPECT_FALSE(fs::is_symlink(ToPath(recovery.LockFileOf(left)))); // made anew, released when kept
    EXPECT_TRUE(fs::is_regular_file(ToPath(recovery.DocumentFileOf(left))));
    EXPECT_EQ(ReadText(victim), "precious");
}
#endif

TEST_F(Recovery, TheListShowsEachCopysFileAndTimeAndGivesTheChoice) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6));
    const std::vector<TRecoveryCopy> copies{{"id-a", InDir("fountain.ale"), when, "a.ale"},
                                            {"id-b", QString(), when.addSecs(-60), "b.ale"},
                                            {"id-c", InDir("smoke.ale"), when.addSecs(-120), "c.ale"}};
    TRecoveryDialog dialog(copies, true, InDir("given.ale"));
    ASSERT_EQ(dialog.List->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.List->topLevelItem(0)->text(0), "fountain.ale");
    EXPECT_EQ(dialog.List->topLevelItem(1)->text(0), "Unsaved document");
    EXPECT_EQ(dialog.List->topLevelItem(0)->text(1), QLocale().toString(when, QLocale::ShortFormat));
    EXPECT_EQ(dialog.KeepButton->text(), "Keep for Later");
    ASSERT_NE(dialog.OpenCommandLineFile, nullptr);
    EXPECT_TRUE(dialog.OpenCommandLineFile->text().contains("given.ale"));
    EXPECT_FALSE(dialog.OpenCommandLineFile->isChecked()); // the recovered document stays unless asked

    // Discard two, open the one left together with the file given at start.
    dialog.List->topLevelItem(0)->setSelected(true);
    dialog.List->topLevelItem(1)->setSelected(true);
    EXPECT_FALSE(dialog.OpenButton->isEnabled()); // one document at a time
    dialog.DiscardButton->click();
    ASSERT_EQ(dialog.List->topLevelItemCount(), 1);
    dialog.List->topLevelItem(0)->setSelected(true);
    dialog.OpenCommandLineFile->setChecked(true);
    dialog.OpenButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Choice().Discard, (QStringList{"id-a", "id-b"}));
    EXPECT_EQ(dialog.Choice().Open, "id-c");
    EXPECT_TRUE(dialog.Choice().OpenCommandLineFile);

    // From the menu: no file given, nothing to keep for later but a Close.
    TRecoveryDialog later(copies, false, QString());
    EXPECT_EQ(later.OpenCommandLineFile, nullptr);
    EXPECT_EQ(later.KeepButton->text(), "Close");
    later.KeepButton->click();
    EXPECT_TRUE(later.Choice().Open.isEmpty());
    EXPECT_TRUE(later.Choice().Discard.isEmpty());
}

// ---- Editors as processes of their own ----

/// The editor run by the editor_process program, with the user's data folder given.
class EditorProcess {
public:
    EditorProcess(const QString& dataHome, const QString& folder, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", dataHome);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(folder);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(SPARKLOOM_EDITOR_PROCESS, arguments);
    }
    ~EditorProcess() {
        if (process_.state() != QProcess::NotRunning) Kill();
    }
    /// The lines printed until one that starts with prefix (that one included); fails after two
    /// minutes, which only a machine far too busy takes.
    QStringList Until(const QString& prefix) {
        QStringList lines;
        const QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                lines << line;
                if (line.startsWith(prefix)) return lines;
            }
            if (!process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))) &&
                process_.state() == QProcess::NotRunning && !process_.canReadLine())
                break;
        }
        ADD_FAILURE() << "no line \"" << prefix.toStdString() << "\" came; got:\n"
                      << lines.join('\n').toStdString();
        return lines;
    }
    QStringList Do(const QString& command, const QString& answer) {
        process_.write((command + "\n").toUtf8());
        return Until(answer);
    }
    void Kill() {
        process_.kill(); // SIGKILL where there are signals: no exit step runs
        process_.waitForFinished(60000);
    }
    void Quit() {
        Do("quit", "ended");
        process_.waitForFinished(60000);
    }

private:
    QProcess process_;
};

class RecoveryProcesses : public Recovery {
protected:
    void SetUp() override {
        Recovery::SetUp();
        DataHome = InDir("data");
    }
    /// Starts an editor process; its recovery folder is the one this test's editors use.
    std::unique_ptr<EditorProcess> Run(const QStringList& arguments, QStringList* startLines = nullptr) {
        auto process = std::make_unique<EditorProcess>(DataHome, InDir(""), arguments);
        const QStringList lines = process->Until("ready");
        for (const QString& line : lines)
            if (line.startsWith("folder ")) RecoveryPath = line.mid(7);
        if (startLines != nullptr) *startLines = lines;
        return process;
    }
    QString DataHome;
};

TEST_F(RecoveryProcesses, TwoEditorsAtOnceNeitherOffersNorDeletesTheOthersCopy) {
    auto a = Run({});
    EXPECT_TRUE(RecoveryPath.startsWith(DataHome)) << RecoveryPath.toStdString();
    a->Do("edit from a", "edited");
    a->Do("flush", "flushed");

    QStringList started;
    auto b = Run({}, &started);
    EXPECT_FALSE(started.join('\n').contains("offer")) << started.join('\n').toStdString();
    b->Do("edit from b", "edited");
    b->Do("flush", "flushed");
    b->Quit(); // with unsaved changes: b's copy stays for the next start
    EXPECT_EQ(CopiesOnDisk().size(), 2);
    EXPECT_TRUE(a->Do("state", "nodes").contains("modified 1"));

    // An editor started now is offered b's copy alone: a still runs.
    Start();
    ASSERT_EQ(Offers.size(), 1u);
    ASSERT_EQ(Offers[0].Copies.size(), 1u);
    EXPECT_EQ(NodeNames(Offers[0].Copies[0].DocumentFile), std::vector<std::string>{"from b"});
    Stop(); // kept for later

    a->Quit();
    Offers.clear();
    Start();
    ASSERT_EQ(Offers.size(), 1u);
    EXPECT_EQ(Offers[0].Copies.size(), 2u);
}

TEST_F(RecoveryProcesses, AnEditorKilledAfterAnEditIsOfferedWithItsFileAtTheNextStart) {
    const QString file = EffectFile("killed.ale");
    auto a = Run({file});
    a->Do("edit killed work", "edited");
    a->Do("flush", "flushed");
    a->Kill();

    RecoveryAnswer = OpenNewest;
    Start();
    ASSERT_EQ(Offers.size(), 1u);
    ASSERT_EQ(Offers[0].Copies.size(), 1u);
    EXPECT_EQ(Offers[0].Copies[0].SourceFile, file);
    EXPECT_EQ(Main().FileName, file);
    EXPECT_EQ(LastNodeName(), "killed work");
    EXPECT_TRUE(Main().isWindowModified());
    Main().SaveItem->trigger(); // back into the file it came from
    EXPECT_EQ(NodeNames(file), (std::vector<std::string>{"killed.ale", "killed work"}));
    Stop();
    EXPECT_EQ(CopiesOnDisk(), QStringList{});

    // And a process given a file after a copy it opened keeps the copy's document.
    a = Run({file});
    a->Do("edit again", "edited");
    a->Do("flush", "flushed");
    a->Kill();
    QStringList started;
    auto b = Run({"--open-newest", InDir("other.ale")}, &started);
    EXPECT_TRUE(started.contains("copy " + file)) << started.join('\n').toStdString();
    const QStringList state = b->Do("state", "nodes");
    EXPECT_TRUE(state.contains("file " + file)) << state.join('\n').toStdString();
    EXPECT_TRUE(state.contains("nodes killed.ale,killed work,again")) << state.join('\n').toStdString();
    b->Quit();
}

} // namespace
} // namespace sparkloom::test
