// The effect templates travel inside the editor as resources: the same bytes the build generated into
// the examples folder, under the paths the editor opens.
#include "ALEFile.h"
#include "AtomicFile.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace sparkloom;
namespace fs = std::filesystem;

namespace {

// Returns no bytes both for a resource that does not open and for one of length zero, so the test
// asks for a non-empty result before it compares with the file.
std::vector<std::uint8_t> ResourceBytes(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(TemplateResources, HoldTheGeneratedFilesAndTheEffectsLoadFromThem) {
    const fs::path folder(SPARKLOOM_EXAMPLES_DIR);
    // One missing file is enough to skip: without the generated folder there is nothing to compare
    // the resources with, and a build without examples should not count as a failure.
    if (!fs::exists(folder / "sparkloom_templates.txm"))
        GTEST_SKIP() << "the templates are not built (examples off or stb missing)";
    const struct {
        const char* Resource;
        const char* File;
    } files[] = {
        {":/templates/sparkloom_templates.ale", "sparkloom_templates.ale"},
        {":/templates/sparkloom_templates.txm", "sparkloom_templates.txm"},
    };
    for (const auto& f : files) {
        const std::vector<std::uint8_t> bytes = ResourceBytes(f.Resource);
        EXPECT_FALSE(bytes.empty()) << f.Resource << " does not open";
        EXPECT_EQ(bytes, ReadWholeFile(folder / f.File)) << f.Resource << " is not the generated " << f.File;
    }
    TEffectLibrary doc;
    const TALELoadResult loaded =
        LoadALEFromBytes(ResourceBytes(":/templates/sparkloom_templates.ale"), "templates", doc);
    // A failed load ends the test here, as the checks below say nothing about a document that was
    // not read. Issues are asked for separately because a load can be Ok and still carry warnings.
    ASSERT_TRUE(loaded.Ok) << loaded.Error;
    EXPECT_TRUE(loaded.Issues.empty());
    EXPECT_FALSE(doc.Effects.empty());
}
