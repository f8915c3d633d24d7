// The recovery copies on their own: written off the calling thread at most once per interval with the
// newest document, owned by the editor that locks them, offered by another only once released.
#include "ALEFile.h"
#include "DocumentRecovery.h"
#include "Fixtures.h"
#include "QtText.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <thread>

using namespace sparkloom;
using namespace std::chrono_literals;

namespace {

TEffectLibrary WithNodes(int count) {
    TEffectLibrary doc;
    for (int i = 0; i < count; ++i) {
        auto node = std::make_unique<TFxConeEmitter>();
        node->Basic.Name = "n" + std::to_string(i);
        doc.Nodes.push_back(std::move(node));
    }
    return doc;
}

std::size_t NodesIn(const QString& file) {
    TEffectLibrary doc;
    EXPECT_TRUE(LoadALE(ToPath(file), doc).Ok) << file.toStdString();
    return doc.Nodes.size();
}

class DocumentRecovery : public ::testing::Test {
protected:
    QString Folder() const { return QString::fromStdString((Dir.Path / "recovery").string()); }
    test::TempDir Dir;
};

TEST_F(DocumentRecovery, ChangesWithinTheIntervalWaitAndTheNewestIsWritten) {
    TDocumentRecovery recovery(Folder(), 10min);
    ASSERT_EQ(recovery.Begin(), QString());
    const QString copy = recovery.DocumentFileOf(recovery.LiveId());
    recovery.Follow(WithNodes(1), 1, true, "a.ale");
    recovery.Flush();
    EXPECT_EQ(NodesIn(copy), 1u); // the first change is written at once

    for (int version = 2; version <= 40; ++version) recovery.Follow(WithNodes(version), version, true, "a.ale");
    std::this_thread::sleep_for(300ms); // far within the interval: nothing more is written
    EXPECT_EQ(NodesIn(copy), 1u);
    recovery.Flush();
    EXPECT_EQ(NodesIn(copy), 40u);

    recovery.Follow(WithNodes(40), 40, false, "a.ale"); // saved: nothing unsaved, no copy
    EXPECT_FALSE(QFile::exists(copy));
    recovery.Finish(true);
    EXPECT_TRUE(QDir(Folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(DocumentRecovery, AnEditorsCopiesAreOfferedByAnotherOnlyOnceItEnds) {
    auto first = std::make_unique<TDocumentRecovery>(Folder(), 0ms);
    ASSERT_EQ(first->Begin(), QString());
    first->Follow(WithNodes(1), 1, true, "kept.ale");
    first->SetAside(true); // New with unsaved changes
    first->Follow(WithNodes(2), 2, true, QString());
    first->Flush();

    TDocumentRecovery second(Folder(), 0ms);
    ASSERT_EQ(second.Begin(), QString());
    EXPECT_TRUE(second.ClaimAvailable().empty()); // both are the first editor's while it runs
    const std::vector<TRecoveryCopy> own = first->ClaimAvailable();
    ASSERT_EQ(own.size(), 1u); // its kept copy; the live one is no offer
    EXPECT_EQ(own[0].SourceFile, "kept.ale");
    first->Release(own[0].Id); // still its own: kept copies stay locked until it ends

    first->Finish(true); // ends with unsaved changes
    first.reset();
    std::vector<TRecoveryCopy> offered = second.ClaimAvailable();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_GE(offered[0].Changed, offered[1].Changed); // newest first
    // The two may have changed within one millisecond: told apart by their files.
    if (!offered[0].SourceFile.isEmpty()) std::swap(offered[0], offered[1]);
    EXPECT_EQ(NodesIn(offered[0].DocumentFile), 2u);
    EXPECT_TRUE(offered[0].SourceFile.isEmpty());
    EXPECT_EQ(NodesIn(offered[1].DocumentFile), 1u);
    second.Discard(offered[1].Id);
    EXPECT_FALSE(QFile::exists(offered[1].DocumentFile));
    second.Release(offered[0].Id);
    second.Finish(false);
    TDocumentRecovery third(Folder(), 0ms);
    ASSERT_EQ(third.Begin(), QString());
    ASSERT_EQ(third.ClaimAvailable().size(), 1u); // the one released, not the one discarded
}

} // namespace
