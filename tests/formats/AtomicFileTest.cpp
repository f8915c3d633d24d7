// Saving replaces a file as a whole and leaves nothing behind: the target keeps its permissions, its
// owner and group (where the saver may give them) and stays where its links point, a read-only
// target is refused, and leftovers of saves that died are removed by the next save of the same file.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace sparkloom;
using namespace sparkloom::test;

namespace fs = std::filesystem;

namespace {

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w', '!'};

void Write(const fs::path& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::string> FolderContents(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AtomicFile, TheTargetKeepsItsPermissions) {
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664), fs::perms(0755)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir dir;
        const fs::path target = dir.Path / "effect.ale";
        Write(target, kOld);
        fs::permissions(target, mode, fs::perm_options::replace);
        WriteFileAtomically(target, kNew);
        EXPECT_EQ(ReadWholeFile(target), kNew);
        EXPECT_EQ(fs::status(target).permissions(), mode);
    }
}

TEST(AtomicFile, AReadOnlyTargetIsRefusedAndKept) {
    // The mode bits decide, not whether a write would succeed: tests may run as an administrator.
    TempDir dir;
    const fs::path target = dir.Path / "effect.ale";
    Write(target, kOld);
    fs::permissions(target, fs::perms(0444), fs::perm_options::replace);
    try {
        WriteFileAtomically(target, kNew);
        FAIL() << "saved over a read-only file";
    } catch (const TFileError& e) {
        EXPECT_NE(std::string(e.what()).find("effect.ale\": the file is read-only"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(ReadWholeFile(target), kOld);
    EXPECT_EQ(FolderContents(dir.Path), std::vector<std::string>{"effect.ale"});
}

#if !defined(_WIN32) // symbolic links need privileges there
TEST(AtomicFile, SavingThroughALinkReplacesTheFileItNames) {
    const struct {
        const char* What;
        std::vector<std::pair<std::string, std::string>> Links; // name, what it points to
        bool TargetExists;
    } cases[] = {
        {"relative link", {{"link.ale", "real/effect.ale"}}, true},
        {"absolute link", {{"link.ale", "<dir>/real/effect.ale"}}, true},
        {"link to a link", {{"link.ale", "middle.ale"}, {"middle.ale", "real/effect.ale"}}, true},
        {"link to a file not yet there", {{"link.ale", "real/effect.ale"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        fs::create_directory(dir.Path / "real");
        const fs::path real = dir.Path / "real" / "effect.ale";
        if (c.TargetExists) {
            Write(real, kOld);
            fs::permissions(real, fs::perms(0600), fs::perm_options::replace);
        }
        for (const auto& [name, to] : c.Links)
            fs::create_symlink(to.starts_with("<dir>") ? dir.Path / to.substr(6) : fs::path(to),
                               dir.Path / name);

        WriteFileAtomically(dir.Path / "link.ale", kNew);
        for (const auto& link : c.Links) EXPECT_TRUE(fs::is_symlink(dir.Path / link.first)) << link.first;
        EXPECT_EQ(ReadWholeFile(real), kNew);
        if (c.TargetExists) {
            EXPECT_EQ(fs::status(real).permissions(), fs::perms(0600));
        }
        EXPECT_EQ(FolderContents(dir.Path / "real"), std::vector<std::string>{"effect.ale"});
    }
}

TEST(AtomicFile, APrivateFileReplacesALinkAtItsNameAndIsTheOwnersAlone) {
    const TAtomicWriteOptions options{.FollowLinks = false, .OwnerOnly = true};
    for (const bool outsideExists : {true, false}) {
        SCOPED_TRACE(outsideExists ? "link to an existing file" : "link to no file");
        TempDir dir;
        fs::create_directory(dir.Path / "private");
        const fs::path outside = dir.Path / "outside.txt";
        if (outsideExists) {
            Write(outside, kOld);
            fs::permissions(outside, fs::perms(0644), fs::perm_options::replace);
        }
        const fs::path target = dir.Path / "private" / "copy.ale";
        fs::create_symlink(outside, target);

        WriteFileAtomically(target, kNew, options);
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(ReadWholeFile(target), kNew);
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
        EXPECT_EQ(fs::exists(outside), outsideExists);
        if (outsideExists) {
            EXPECT_EQ(ReadWholeFile(outside), kOld);
            EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0644));
        }
        // A file that is there becomes the owner's alone at the next write too.
        fs::permissions(target, fs::perms(0644), fs::perm_options::replace);
        WriteFileAtomically(target, kOld, options);
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
    }
}

TEST(AtomicFile, ALinkLoopIsRefused) {
    TempDir dir;
    fs::create_symlink("b.ale", dir.Path / "a.ale");
    fs::create_symlink("a.ale", dir.Path / "b.ale");
    EXPECT_THROW(WriteFileAtomically(dir.Path / "a.ale", kNew), TFileError);
    EXPECT_TRUE(fs::is_symlink(dir.Path / "a.ale"));
}
#endif

#if !defined(_WIN32) // owners are given by the system's replace there, if at all
TEST(AtomicFile, ASaveByAnAdministratorKeepsTheOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "only an administrator may give a file to someone else";
    const struct {
        uid_t Owner;
        gid_t Group;
        fs::perms Mode;
    } cases[] = {
        {12345, 12345, fs::perms(0600)}, {12345, 23456, fs::perms(0664)}, {0, 23456, fs::perms(0640)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Owner) + ":" + std::to_string(c.Group));
        TempDir dir;
        const fs::path target = dir.Path / "effect.ale";
        Write(target, kOld);
        if (::chown(target.c_str(), c.Owner, c.Group) != 0)
            GTEST_SKIP() << "this system has no user " << c.Owner << " or group " << c.Group << " to give";
        fs::permissions(target, c.Mode, fs::perm_options::replace);

        WriteFileAtomically(target, kNew);
        EXPECT_EQ(ReadWholeFile(target), kNew);
        struct stat saved {};
        ASSERT_EQ(::stat(target.c_str(), &saved), 0);
        EXPECT_EQ(saved.st_uid, c.Owner);
        EXPECT_EQ(saved.st_gid, c.Group);
        EXPECT_EQ(fs::status(target).permissions(), c.Mode);
    }
}
#endif

#if !defined(_WIN32) // whether a process still runs is only asked where there are process ids to ask
TEST(AtomicFile, LeftoversOfDeadSavesOfTheSameFileAreRemoved) {
    // A process id no system hands out: the save that wrote the file is gone.
    constexpr std::uint64_t kGone = INT_MAX;
    const auto self = static_cast<std::uint64_t>(::getpid());
    const struct {
        const char* What;
        std::string Name; // "" : the temporary name of a save of effect.ale, by Pid
        std::uint64_t Pid;
        std::chrono::minutes Age;
        bool Removed;
    } cases[] = {
        {"a save that died", "", kGone, std::chrono::minutes(0), true},
        {"a save still running", "", self, std::chrono::minutes(0), false},
        {"a save running for longer than any could", "", self, kStaleSaveAge + std::chrono::minutes(5), true},
        {"a dead save of another file", SaveTemporaryPath("other.ale", kGone, 7).string(), 0,
         std::chrono::minutes(0), false},
        {"a file of the user's", "effect.ale.tmp123", 0, kStaleSaveAge * 2, false},
        {"our pattern with a name that is no process id", ".effect.ale.sparkloom-save.12x.0000000a.tmp", 0,
         kStaleSaveAge * 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        const fs::path target = dir.Path / "effect.ale";
        Write(target, kOld);
        const fs::path leftover =
            c.Name.empty() ? SaveTemporaryPath(target, c.Pid, 0x1234) : dir.Path / c.Name;
        Write(leftover, kOld);
        fs::last_write_time(leftover, fs::file_time_type::clock::now() - c.Age);

        WriteFileAtomically(target, kNew);
        EXPECT_EQ(ReadWholeFile(target), kNew);
        EXPECT_EQ(fs::exists(leftover), !c.Removed);
        EXPECT_EQ(FolderContents(dir.Path).size(), c.Removed ? 1u : 2u)
            << "the save leaves nothing of its own";
    }
}
#endif
