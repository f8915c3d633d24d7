// What the editor keeps between runs besides the layout: recent files, texture libraries, and
// effect files dropped onto the main window.
#include "ALEFile.h"
#include "EditorFixture.h"
#include "EffectsForm.h"

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace sparkloom::test {
namespace {

// Exercises what the editor carries from one run to the next, and file drops, through real files
// in the test's own folder. Each test starts an editor with the inherited Start. Where persistence
// matters, it calls Stop and then Start again, so the second editor can know only what the first
// one left on disk. The fixture's answers and collected errors outlive each editor, so they add up
// over restarts within a test.
class Documents : public EditorTest {
protected:
    /// Writes a small effect file into the test's folder.
    QString EffectFile(const char* name) {
        // The document holds one node and no effects, which is enough to tell a loaded file from
        // an empty document.
        TEffectLibrary doc;
        auto node = std::make_unique<TFxConeEmitter>();
        node->Basic.Name = name;
        doc.Nodes.push_back(std::move(node));
        const QString path = InDir(name);
        SaveALE(path.toStdString(), doc);
        return path;
    }
    // Texts come in menu order with their "&1 " style prefix, so a comparison checks position as
    // well as name.
    QStringList RecentTexts() {
        QStringList texts;
        for (const QAction* a : Main().RecentFilesMenu->actions()) texts << a->text();
        return texts;
    }
};

TEST_F(Documents, RecentFilesKeepTheLastEightNewestFirstAcrossStarts) {
    Start();
    EXPECT_FALSE(Main().RecentFilesMenu->isEnabled());
    // Nine files against a limit of eight: f1 falls out, leaving f9 down to f2.
    for (int i = 1; i <= 9; ++i)
        ASSERT_TRUE(Main().OpenFile(EffectFile(qPrintable(QString("f%1.ale").arg(i)))));
    ASSERT_TRUE(Main().OpenFile(InDir("f3.ale"))); // opened again: to the front, not twice
    EXPECT_EQ(RecentTexts(), (QStringList{"&1 f3.ale", "&2 f9.ale", "&3 f8.ale", "&4 f7.ale", "&5 f6.ale",
                                          "&6 f5.ale", "&7 f4.ale", "&8 f2.ale"}));
    // Saving under a new name also enters the list, and f2 drops off the end to make room.
    ASSERT_TRUE(Main().SaveToFile(InDir("saved.ale")));
    EXPECT_EQ(RecentTexts().front(), "&1 saved.ale");
    Stop();

    Start();
    EXPECT_EQ(RecentTexts().size(), 8);
    EXPECT_EQ(RecentTexts().front(), "&1 saved.ale");
    // A file that is gone is reported and leaves the list; one that is there opens.
    QFile::remove(InDir("f9.ale"));
    Main().OpenRecentFile(QFileInfo(InDir("f9.ale")).absoluteFilePath());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors.front().contains("f9.ale"));
    EXPECT_FALSE(RecentTexts().join(" ").contains("f9.ale"));
    // With f9 gone the list runs saved, f3, f8, so index 2 is f8.
    Main().RecentFilesMenu->actions().at(2)->trigger();
    EXPECT_TRUE(Main().FileName.endsWith("f8.ale"));
}

TEST_F(Documents, TextureLibrariesComeBackAndOnesThatAreGoneAreReportedOnce) {
    const QString examples = QString::fromStdString(SPARKLOOM_EXAMPLES_DIR);
    if (!QFileInfo::exists(examples + "/sparkloom_examples.txm")) GTEST_SKIP() << "no examples built";
    QFile::copy(examples + "/sparkloom_examples.txm", InDir("a.txm"));
    QFile::copy(examples + "/sparkloom_examples.txm", InDir("b.txm"));
    Start();
    Main().AddTextureLibraries({InDir("a.txm"), InDir("b.txm")});
    Stop();
    QFile::remove(InDir("b.txm"));
    Start();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors.front().contains("b.txm"));
    EXPECT_EQ(Main().DockingSettings().TextureLibraries,
              QStringList{QFileInfo(InDir("a.txm")).absoluteFilePath()});
    Stop();
    // Errors belongs to the fixture, so the report about b.txm would still be there after the
    // restart and fail the last check.
    Errors.clear();
    Start();
    EXPECT_TRUE(Errors.empty());
}

TEST_F(Documents, AnEffectFileDroppedOnTheMainWindowOpens) {
    Start();
    const QString file = EffectFile("dropped.ale");
    QMimeData data;
    // The text file comes first, so the drop has to look past the first URL to find the effect
    // file.
    data.setUrls({QUrl::fromLocalFile(InDir("notes.txt")), QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Main(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Main(), &drop);
    EXPECT_EQ(Main().FileName, file);
    // The single node is the one EffectFile wrote, so the content was loaded and not just the
    // name.
    ASSERT_EQ(Editor->Store.Document.Nodes.size(), 1u);

    // With no effect file among the URLs, the drag is turned down on entering.
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(InDir("picture.png"))});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Main(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

} // namespace
} // namespace sparkloom::test
