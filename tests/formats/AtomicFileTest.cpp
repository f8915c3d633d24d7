// Saving replaces a file as a whole and leaves nothing behind: the target keeps its permissions, its
// owner and group (where the saver may give them) or on Windows its attributes, and stays where its
// links point, a read-only target is refused, a file of any name is saved, and leftovers of saves
// that died are removed by the next save of the same file.
#include "Fixtures.h"
#include "SystemFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <map>
#include <thread>
#if defined(_WIN32)
#include <windows.h>
#else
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
        names.push_back(PathToUtf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

#if !defined(_WIN32)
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
#else
// Windows has no permission bits: a file is read-only (refused, below) or not, and its hidden and
// system attributes are kept.
TEST(AtomicFile, TheTargetKeepsItsAttributes) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const DWORD attributes : {DWORD(0), DWORD(FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_SYSTEM),
                                   DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)}) {
        SCOPED_TRACE(attributes);
        TempDir dir;
        const fs::path target = dir.Path / "effect.ale";
        Write(target, kOld);
        ASSERT_TRUE(
            ::SetFileAttributesW(target.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL));
        WriteFileAtomically(target, kNew);
        EXPECT_EQ(ReadWholeFile(target), kNew);
        const DWORD saved = ::GetFileAttributesW(target.c_str());
        EXPECT_EQ(saved & (kKept | FILE_ATTRIBUTE_READONLY), attributes);
        EXPECT_EQ(FolderContents(dir.Path), std::vector<std::string>{"effect.ale"});
    }
}
#endif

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
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none)
        << "still read-only";
    EXPECT_EQ(FolderContents(dir.Path), std::vector<std::string>{"effect.ale"});
    fs::permissions(target, fs::perms(0644), fs::perm_options::replace); // Windows removes no read-only file
}

TEST(AtomicFile, FilesOfAnyNameAreSavedAndRead) {
    // Names outside every ANSI code page, in a folder outside it too, and one beyond 16 bits.
    for (const std::u8string name :
         {u8"effect.ale", u8"\u00fcn\u00ef.ale", u8"\u708e.ale", u8"\U0001f525 fire.ale"}) {
        const std::string utf8(name.begin(), name.end());
        SCOPED_TRACE(utf8);
        TempDir dir;
        const fs::path folder = dir.Path / u8"\u00fcn\u00ef";
        fs::create_directory(folder);
        const fs::path target = folder / name;
        WriteFileAtomically(target, kOld);
        EXPECT_EQ(ReadWholeFile(target), kOld);
        const fs::path leftover = SaveTemporaryPath(target, INT_MAX, 7); // of a save that died
        Write(leftover, kOld);
        WriteFileAtomically(target, kNew);
        EXPECT_EQ(ReadWholeFile(target), kNew);
        EXPECT_EQ(FolderContents(folder), std::vector<std::string>{utf8});

        const TEffectLibrary empty;
        SaveALE(target, empty);
        TEffectLibrary loaded;
        EXPECT_TRUE(LoadALE(target, loaded).Ok);
        // Messages name the file in UTF-8 with '/' between folders.
        const TALELoadResult missing = LoadALE(folder / (u8"no " + name), loaded);
        EXPECT_FALSE(missing.Ok);
        EXPECT_NE(missing.Error.find(PathToUtf8(dir.Path) + "/\xc3\xbcn\xc3\xaf/no " + utf8),
                  std::string::npos)
            << missing.Error;
    }
}

// Whatever reads the links, the chain is followed from each link's folder to the first path that is
// no link; on Windows a link can seldom be made (it needs a privilege, and Wine makes none), so the
// system's links are read in the tests below only where they can be made.
TEST(AtomicFile, AChainOfLinksIsFollowedToTheFileItNames) {
    const fs::path base = fs::temp_directory_path() / "links";
    const fs::path elsewhere = fs::temp_directory_path() / "elsewhere" / "effect.ale";
    const struct {
        const char* What;
        std::map<fs::path, fs::path> Links; // link, what it names
        fs::path Expected;                  // empty: refused
    } cases[] = {
        {"no link", {}, base / "link.ale"},
        {"relative link", {{base / "link.ale", "real/effect.ale"}}, base / "real/effect.ale"},
        {"absolute link", {{base / "link.ale", elsewhere}}, elsewhere},
        {"link to a link",
         {{base / "link.ale", "sub/middle.ale"}, {base / "sub/middle.ale", "../real/effect.ale"}},
         base / "sub/../real/effect.ale"},
        {"loop", {{base / "link.ale", "other.ale"}, {base / "other.ale", "link.ale"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TLinkReader read = [&](const fs::path& p) -> std::optional<fs::path> {
            const auto found = c.Links.find(p);
            return found == c.Links.end() ? std::nullopt : std::optional(found->second);
        };
        if (c.Expected.empty()) {
            EXPECT_THROW(ResolveLinks(base / "link.ale", read), TFileError);
        } else {
            EXPECT_EQ(ResolveLinks(base / "link.ale", read), c.Expected);
        }
    }
    const TLinkReader unreadable = [](const fs::path& p) -> std::optional<fs::path> {
        throw fs::filesystem_error("cannot read the link", p,
                                   std::make_error_code(std::errc::permission_denied));
    };
    try {
        ResolveLinks(base / "link.ale", unreadable);
        FAIL() << "followed a link it could not read";
    } catch (const TFileError& e) {
        EXPECT_NE(
            std::string(e.what()).find("Cannot follow the link \"" + PathToUtf8(base / "link.ale") + "\""),
            std::string::npos)
            << e.what();
    }
}

#if defined(_WIN32)
// Another program that reads the file without letting it be deleted keeps a save from replacing it
// on Windows: the save waits for it a little, then gives up and says why.
TEST(AtomicFile, AFileHeldOpenByAnotherProgramIsReplacedWhenLetGoOrLeftAsItWas) {
    for (const bool letGo : {true, false}) {
        SCOPED_TRACE(letGo ? "let go after 300 ms" : "held throughout");
        TempDir dir;
        const fs::path target = dir.Path / u8"\u708e.ale";
        Write(target, kOld);
        const HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread other;
        if (letGo)
            other = std::thread([held] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::CloseHandle(held);
            });
        try {
            WriteFileAtomically(target, kNew);
            EXPECT_TRUE(letGo) << "replaced a file held open";
        } catch (const TFileError& e) {
            EXPECT_FALSE(letGo) << e.what();
            EXPECT_NE(std::string(e.what()).find("\xe7\x82\x8e.ale\": it is open in another program"),
                      std::string::npos)
                << e.what();
        }
        if (letGo)
            other.join();
        else
            ::CloseHandle(held);
        EXPECT_EQ(ReadWholeFile(target), letGo ? kNew : kOld);
        EXPECT_EQ(FolderContents(dir.Path), std::vector<std::string>{"\xe7\x82\x8e.ale"});
    }
}
#endif

#if !defined(_WIN32) // links can be made here: the system's are read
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

TEST(AtomicFile, LeftoversOfDeadSavesOfTheSameFileAreRemoved) {
    // A process id no system hands out: the save that wrote the file is gone.
    constexpr std::uint64_t kGone = INT_MAX;
    const std::uint64_t self = CurrentProcessId();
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
