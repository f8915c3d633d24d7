/*
 * Runs the sparkloom-cli commands and checks their exit status, standard output and error text,
 * often to the byte. Most tests save a small document into a temporary folder, pass its path to
 * Cli, which calls cli::Run in this process with string streams, and compare the Result. Later
 * commands in a test often read what earlier ones wrote, so their order matters. RunProgram starts
 * the built executable instead, and its Result must equal the one from Cli for the same arguments.
 * Status 0 means success, 1 a problem with the data or files, 2 wrong usage.
 */
#include "Commands.h"
#include "Fixtures.h"
#include "JsonInterchange.h"
#include "SystemFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the child the same
// environment as the tests.
extern char** environ;
#endif

using namespace sparkloom;
using namespace sparkloom::test;

namespace fs = std::filesystem;

namespace {

// The status is the command's exit status, or negative when RunProgram got none; the two texts are
// then no output of the program.
struct Result {
    int status;
    std::string out, err;
};

// Takes the arguments by value because argv needs writable characters. The program name goes in
// first, as in a real command line, and the pointers are collected only after that insertion,
// since it may move the strings they point into.
Result Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "sparkloom-cli");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    std::ostringstream out, err;
    int status = cli::Run(static_cast<int>(argv.size()), argv.data(), {out, err});
    return {status, out.str(), err.str()};
}

/// A path as a user types it: UTF-8 with the system's own separators.
std::string Typed(const fs::path& p) {
    // The native form is UTF-16 on Windows and plain bytes elsewhere, and on Windows it keeps
    // backslashes where the commands print '/'.
    return Utf8FromNative(p.native());
}

/// Runs the built sparkloom-cli as a user starts it, with arguments given as UTF-8, its standard output
/// and error going to files in folder: its exit status and the bytes it wrote.
Result RunProgram(const std::vector<std::string>& args, const fs::path& folder) {
    // Files rather than pipes let the parent wait for the exit before it reads: a child with much
    // output cannot block on a full pipe. Each run empties both files, so one folder serves many
    // runs.
    const fs::path outFile = folder / "stdout", errFile = folder / "stderr";
    const fs::path program = fs::absolute(SPARKLOOM_CLI_PROGRAM);
    // Stays negative unless the program was started, waited for and gave an exit code; the check
    // after both branches relies on that.
    int status = -1;
#if defined(_WIN32)
    // No argument here holds a quote or ends in a backslash, so quoting each is enough.
    std::wstring commandLine = L"\"" + program.native() + L"\"";
    // PathFromUtf8 serves here as the conversion from UTF-8 to UTF-16 for every argument, also for
    // those that are no paths.
    for (const auto& a : args) commandLine += L" \"" + PathFromUtf8(a).native() + L"\"";
    // The TRUE makes the file handles inheritable. Without it the child could not write to them,
    // even though CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const auto create = [&](const fs::path& f) {
        return ::CreateFileW(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0,
                             nullptr);
    };
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag Windows ignores the three handles set below and the output would not reach
    // the files.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = create(outFile);
    startup.hStdError = create(errFile);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. With no application name given, the program is the first quoted part of that line.
    const bool started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(startup.hStdOutput);
    ::CloseHandle(startup.hStdError);
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        // A crash code such as 0xC0000005 turns negative as an int and is therefore handled like a
        // program that did not run.
        if (::GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
#else
    std::vector<std::string> all = {program.native()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    // posix_spawn gets no argument count; the null pointer is what ends the list.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the files itself as descriptors 1 and 2 before the program starts, so the
    // output of the test process stays where it was.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int waited = 0;
    // A child ended by a signal has no exit status: WIFEXITED is false and status stays -1. The
    // program is named by its full path, as posix_spawn does not search PATH.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
        ::waitpid(pid, &waited, 0) == pid && WIFEXITED(waited))
        status = WEXITSTATUS(waited);
    posix_spawn_file_actions_destroy(&actions);
#endif
    // Returns before the files are read, as they may be missing or cut short when the program gave
    // no exit status.
    if (status < 0) return {status, "", "the program did not run"};
    const auto text = [](const fs::path& f) {
        const auto bytes = ReadWholeFile(f);
        return std::string(bytes.begin(), bytes.end());
    };
    return {status, text(outFile), text(errFile)};
}

// A document with a curve-driven emitter and a coloured, transformed appearance.
TEffectLibrary Sample() {
    TEffectLibrary doc;
    auto emitter = std::make_unique<TFxConeEmitter>();
    emitter->Basic.Name = "Sparks";
    // An infinite value, so that the Eval test sees how one is printed: "inf".
    emitter->Basic.Lifespan = std::numeric_limits<float>::infinity();
    emitter->Emitter.InitialParticles = 5;
    auto& key = emitter->Emitter.Frequency.Keys[0];
    // The curve climbs from 0 to 10 between 0 and 1. The key's length is updated after its points
    // are replaced, because it was set for the old ones.
    key.Points = {{0, {0, 0, 0}}, {1, {10, 0, 0}}};
    key.UpdateLength();
    key.Loop = TLoop::Oscillate;
    auto app = std::make_unique<TFxBasicAppearance>();
    app->Basic.Name = "Glow";
    app->BasicApp.Color.Init(0.25f, 0.5f, 1);
    app->Basic.Transform.Enabled = true;
    app->Basic.Transform.Components[TranslationY].Init(3);
    // The instances below keep plain pointers to these nodes. They stay valid when the vector
    // grows or the document is moved, because the vector holds unique_ptrs and the node objects
    // themselves do not move.
    doc.Nodes.push_back(std::move(emitter));
    doc.Nodes.push_back(std::move(app));
    TEffect& fx = doc.Effects.emplace_back();
    fx.Name = "fx_sparks";
    // The root has to be there first and takes an id of its own, so the emitter added next gets id
    // 2. Other tests here rely on that number, and info counts the root among the effect's 3
    // instances.
    EnsureRootInstance(fx);
    auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
    // This is the one link that info reports; without it lint finds fault with both the emitter
    // and the appearance.
    e->Appearance = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));
    return doc;
}

} // namespace

TEST(Cli, Hash) {
    // Text is hashed as the UTF-8 bytes it arrives in.
    Result r = Cli({"hash", "Node_Name", "abc", "\xe7\x82\x8e"});
    EXPECT_EQ(r.status, 0);
    // Each line gives the hash twice, in decimal and in hexadecimal (3954202050 is 0xEBB055C2),
    // then the text as it came in. The lines follow the order of the arguments.
    EXPECT_EQ(
        r.out,
        "4020817409 0xEFA8CE01 Node_Name\n3954202050 0xEBB055C2 abc\n518740953 0x1EEB5BD9 \xe7\x82\x8e\n");
}

TEST(Cli, Eval) {
    TempDir dir;
    const std::string file = (dir.Path / "sample.ale").string();
    SaveALE(file, Sample());
    // The frequency at 1.25 is 12.5: the curve's first pass ends at 10 and a quarter of the next
    // adds 2.5, so the value goes on climbing past the last point. The transform prints as 16
    // numbers with the translation in the last four, where the 3 set for Y shows as "0 3 0 1".
    // BasicApp_BlendInfo is not set by Sample and shows the node's default.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--node", "Sparks", "--property", "Emitter_Frequency", "--param", "1.25"}, "12.5\n"},
        {{"--node", "Sparks", "--property", "Emitter_InitialParticles"}, "5\n"},
        {{"--node", "Sparks", "--property", "Node_Lifespan"}, "inf\n"},
        {{"--node", "Glow", "--property", "BasicApp_Color"}, "0.25 0.5 1\n"},
        {{"--node", "Glow", "--property", "BasicApp_BlendInfo"}, "5 2\n"},
        {{"--node", "Glow", "--property", "Node_Transform"}, "1 0 0 0 0 1 0 0 0 0 1 0 0 3 0 1\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"eval", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = Cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Index 3 is the property's name in every case, so a failure tells which property differs.
        EXPECT_EQ(r.out, c.out) << c.args[3];
    }
    // A node that is not in the file is a problem with the data, 1. It is found before the
    // property is judged: Node_Name, which eval does not take, gives 2 on a node that exists, and
    // so does leaving the property out.
    EXPECT_EQ(Cli({"eval", file, "--node", "Nobody", "--property", "Node_Name"}).status, 1);
    EXPECT_EQ(Cli({"eval", file, "--node", "Glow", "--property", "Node_Name"}).status, 2);
    EXPECT_EQ(Cli({"eval", file, "--node", "Glow"}).status, 2);
}

TEST(Cli, DumpImportRoundtrip) {
    TempDir dir;
    const auto ale = dir.Path / "sample.ale";
    SaveALE(ale, Sample());
    Result dump = Cli({"dump", ale.string()});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // Looks for real content once, because the comparisons below would also hold if every dump
    // were empty.
    EXPECT_NE(dump.out.find("\"node\": \"Sparks\""), std::string::npos);
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before import opens it. The other files written this way depend on the same thing.
    std::ofstream(dir.Path / "sample.json") << dump.out;
    ASSERT_EQ(Cli({"import", (dir.Path / "sample.json").string(), (dir.Path / "back.ale").string()}).status,
              0);
    // Comparing dumps shows that the JSON loses nothing on its way through the effect file,
    // whether or not the two files are equal byte for byte.
    EXPECT_EQ(Cli({"dump", (dir.Path / "back.ale").string()}).out, dump.out);
    ASSERT_EQ(Cli({"roundtrip", ale.string(), (dir.Path / "rt.ale").string()}).status, 0);
    EXPECT_EQ(Cli({"dump", (dir.Path / "rt.ale").string()}).out, dump.out);

    std::ofstream(dir.Path / "bad.json") << "{\"format\": \"sparkloom-ale-json\", \"version\": 2}";
    Result bad = Cli({"import", (dir.Path / "bad.json").string(), (dir.Path / "bad.ale").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("version"), std::string::npos);
    // A refused import must leave no half-made output behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path / "bad.ale"));
}

// Effects come into another file with their nodes: an equal node of the same name is shared, a
// different one of the same name is copied under a new name; a missing effect writes nothing.
TEST(Cli, MergeCopiesEffectsWithTheirNodesByThePasteRules) {
    TempDir dir;
    const auto from = dir.Path / "from.ale", into = dir.Path / "into.ale", out = dir.Path / "out.ale";
    SaveALE(from, Sample());
    TEffectLibrary target = Sample();
    // The samples now differ in "Sparks" alone (9 against 5), while "Glow" is equal in both, so a
    // single merge goes through the copying and the sharing rule.
    static_cast<TFxConeEmitter&>(*target.Nodes[0]).Emitter.InitialParticles = 9; // "Sparks", not equal
    SaveALE(into, target);
    const auto before = ReadWholeFile(into);

    Result missing = Cli({"merge", Typed(from), Typed(into), "--effect", "fx_none"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no effect named \"fx_none\""), std::string::npos) << missing.err;
    EXPECT_EQ(Cli({"merge", Typed(from), Typed(dir.Path / "absent.ale")}).status, 1);
    // Checked after both failures: neither an unknown effect nor an absent target may change the
    // file.
    EXPECT_EQ(ReadWholeFile(into), before);

    Result merged = Cli({"merge", Typed(from), Typed(into), "--effect", "fx_sparks", "--out", Typed(out)});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("effect \"fx_sparks\" added as \"fx_sparks (1)\""), std::string::npos) << merged.out;
    EXPECT_EQ(ReadWholeFile(into), before) << "--out leaves INTO as it was";
    TEffectLibrary result;
    ASSERT_TRUE(LoadALE(out, result).Ok);
    // The target's own "Sparks" and "Glow" come first and the copied emitter is appended third.
    // Its 5 initial particles show that it comes from FROM, as the target's has 9.
    ASSERT_EQ(result.Nodes.size(), 3u);
    EXPECT_EQ(result.Nodes[2]->Name(), "Sparks (1)");
    EXPECT_EQ(static_cast<TFxConeEmitter&>(*result.Nodes[2]).Emitter.InitialParticles, 5);
    ASSERT_EQ(result.Effects.size(), 2u);
    std::set<std::string> used;
    // An instance may have no node, so those are passed over before the name is read.
    for (const TNodeListData* instance : result.Effects[1].AllInstances())
        if (instance->Node != nullptr) used.insert(instance->Node->Name());
    // The new effect must use the renamed emitter and the shared appearance; pointing at the
    // target's own "Sparks" would change how the effect looks.
    EXPECT_EQ(used, (std::set<std::string>{"Sparks (1)", "Glow"}));

    // In place, every effect by default.
    ASSERT_EQ(Cli({"merge", Typed(out), Typed(into)}).status, 0);
    TEffectLibrary inPlace;
    ASSERT_TRUE(LoadALE(into, inPlace).Ok);
    // INTO still has its one effect, as the first merge wrote elsewhere, and OUT brings two: 1 + 2
    // = 3. Its "Sparks" has 9 initial particles in both files and is therefore shared.
    EXPECT_EQ(inPlace.Effects.size(), 3u);
    EXPECT_EQ(inPlace.Nodes.size(), 3u) << "Sparks and Glow are shared, Sparks (1) comes along";
}

// A file the reader accepts with a warning goes through dump and import unchanged, and the import
// tells the user the same thing the reader does.
TEST(Cli, ARepeatedInstanceIdIsNumberedAnewOnceAndThenKept) {
    TempDir dir;
    TEffectLibrary doc = Sample();
    TEffect& fx = doc.Effects[0];
    // The id is given by hand to make a clash. The new instance hangs under the root and has the
    // appearance node, so the two that share id 2 differ in kind.
    SetParent(fx, FindRootInstance(fx), CreateInstance(fx, doc.Nodes[1].get(), 2)); // id 2 is the emitter's
    const auto ale = dir.Path / "twice.ale";
    SaveALE(ale, doc);

    Result dump = Cli({"dump", ale.string()});
    // The repeated id gives status 1, yet the whole document is still printed, and the import
    // below works from that output.
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.err.find(
                  "instance id 2 occurs twice; parents and links name the first, the later one is numbered"),
              std::string::npos)
        << dump.err;
    const auto json = dir.Path / "twice.json";
    std::ofstream(json) << dump.out;

    const auto back = dir.Path / "back.ale";
    Result import = Cli({"import", json.string(), back.string()});
    // The dump already carries the new number, so the import meets no repeated id and has nothing
    // to report.
    EXPECT_EQ(import.status, 0) << import.err;
    Result again = Cli({"dump", back.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    // Equal text shows that the number given once is kept; numbering anew on each pass would make
    // the dumps differ.
    EXPECT_EQ(again.out, dump.out);
}

TEST(Cli, ValidateAndInfo) {
    TempDir dir;
    // One effect file lies in a subfolder, so validate has to search below the folder it is given.
    std::filesystem::create_directories(dir.Path / "sub");
    SaveALE(dir.Path / "sub" / "good.ale", Sample());
    std::ofstream(dir.Path / "broken.ale") << "not an effect";
    std::ofstream(dir.Path / "notes.txt") << "ignored";
    Result r = Cli({"validate", dir.Path.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("good.ale: ok"), std::string::npos);
    EXPECT_NE(r.out.find("broken.ale: 1 problems"), std::string::npos);
    EXPECT_NE(r.out.find("not a UTF file"), std::string::npos);
    // The count is 2, not 3: notes.txt is passed over and not reported as broken.
    EXPECT_TRUE(r.out.ends_with("2 files, 1 ok, 1 with problems\n")) << r.out;

    Result info = Cli({"info", (dir.Path / "sub" / "good.ale").string()});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("FxConeEmitter: 1"), std::string::npos);
    // The three instances are the root, the emitter and the appearance; the link is the one from
    // emitter to appearance.
    EXPECT_NE(info.out.find("fx_sparks: 3 instances, 1 links"), std::string::npos);
    EXPECT_EQ(Cli({"info", (dir.Path / "broken.ale").string()}).status, 1);
}

namespace {

/// A folder and an effect file named outside every ANSI code page, as a user's may be: "ünï/炎.ale".
struct UnicodeNames {
    // Members are initialised in the order they are declared, and each path is built from the one
    // before, so this order must stay. The constructor body then finds all three ready.
    TempDir Dir;
    fs::path Folder = Dir.Path / u8"\u00fcn\u00ef";
    fs::path Effect = Folder / u8"\u708e.ale";
    UnicodeNames() {
        fs::create_directory(Folder);
        SaveALE(Effect, Sample());
    }
};

} // namespace

// Names outside the code page, given with the system's separators: each command takes them and prints
// them in UTF-8 with '/' between folders.
TEST(Cli, FileNamesOutsideTheCodePage) {
    const UnicodeNames names;
    const fs::path& folder = names.Folder;
    const fs::path& ale = names.Effect;
    const std::string shown = PathToUtf8(ale);
    // Checks the expected text itself against literal UTF-8 bytes, as the comparisons below would
    // prove little if PathToUtf8 were wrong in the same way as the commands.
    EXPECT_NE(shown.find("/\xc3\xbcn\xc3\xaf/\xe7\x82\x8e.ale"), std::string::npos) << shown;

    const Result validate = Cli({"validate", Typed(folder)});
    EXPECT_EQ(validate.status, 0) << validate.err;
    // Holds only while the folder has one effect file, so validate runs before roundtrip writes
    // the copy.
    EXPECT_EQ(validate.out, shown + ": ok\n1 files, 1 ok, 0 with problems\n");
    const Result info = Cli({"info", Typed(ale)});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(info.out.starts_with(shown + "\n  node library version")) << info.out;
    const Result dump = Cli({"dump", Typed(ale)});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("\"node\": \"Sparks\""), std::string::npos);
    // The second character lies above U+FFFF: it takes two units in UTF-16 and four bytes in
    // UTF-8, which a conversion made unit by unit would break.
    const fs::path copy = folder / u8"\u708e \U0001f525.ale";
    const Result roundtrip = Cli({"roundtrip", Typed(ale), Typed(copy)});
    EXPECT_EQ(roundtrip.status, 0) << roundtrip.err;
    EXPECT_EQ(Cli({"dump", Typed(copy)}).out, dump.out);
    EXPECT_EQ(Cli({"eval", Typed(copy), "--node", "Sparks", "--property", "Emitter_InitialParticles"}).out,
              "5\n");

    const fs::path missing = folder / u8"\u7121.ale";
    const Result none = Cli({"dump", Typed(missing)});
    EXPECT_EQ(none.status, 1);
    // A path in an error message follows the same rule as one in normal output: UTF-8 with '/'.
    EXPECT_NE(none.err.find("\"" + PathToUtf8(missing) + "\""), std::string::npos) << none.err;
}

// The program as a user starts it prints what the commands print in process, to the byte: on Windows
// its arguments are read as typed (not in the ANSI code page) and no line end becomes "\r\n".
TEST(CliProgram, PrintsWhatTheCommandsPrint) {
    const UnicodeNames names;
    const fs::path& folder = names.Folder;
    const fs::path& ale = names.Effect;
    // The order counts: validate runs while the folder holds one file, and the last dump reads the
    // copy that roundtrip wrote. The unknown effect is there to compare a failing status and its
    // error text too.
    const std::vector<std::vector<std::string>> commands = {
        {"hash", "\xe7\x82\x8e", "Node_Name"},
        {"validate", Typed(folder)},
        {"info", Typed(ale)},
        {"dump", Typed(ale)},
        {"eval", Typed(ale), "--node", "Glow", "--property", "Node_Transform"},
        {"simulate", Typed(ale), "--effect", "fx_sparks", "--steps", "3", "--seed", "7", "--dump-steps",
         "1,3"},
        {"simulate", Typed(ale), "--effect", "nothing"},
        {"roundtrip", Typed(ale), Typed(folder / u8"\u708e copy.ale")},
        {"dump", Typed(folder / u8"\u708e copy.ale")},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Result expected = Cli(args);
        // The captured output goes to the folder above the one validate reads, so the files stdout
        // and stderr do not get among its input.
        const Result program = RunProgram(args, names.Dir.Path);
        EXPECT_EQ(program.status, expected.status) << program.err;
        EXPECT_EQ(program.out, expected.out);
        EXPECT_EQ(program.err, expected.err);
        // Asked for on its own because two equal outputs could both hold a '\r'.
        EXPECT_EQ(program.out.find('\r'), std::string::npos);
    }
}

TEST(Cli, UsageErrors) {
    // No command at all is an error, while asking for help is not, so a script can tell the two
    // apart.
    EXPECT_EQ(Cli({}).status, 2);
    EXPECT_EQ(Cli({"frobnicate"}).status, 2);
    EXPECT_EQ(Cli({"dump"}).status, 2);
    EXPECT_EQ(Cli({"--help"}).status, 0);
}

TEST(CorpusCli, ValidateReadsTheWholeCorpus) {
    if (CorpusEffectFiles().empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    Result r = Cli({"validate", CorpusDir().string()});
    EXPECT_NE(r.out.find(" files, "), std::string::npos);
    // validate takes texture libraries as well as effect files.
    EXPECT_NE(r.out.find("standardeffects-high__3fbeb2ee.txm: ok"), std::string::npos);
    EXPECT_EQ(r.status, 1); // some real files carry problems, and each is listed
}

// A file name as the commands print it.
std::string Shown(const std::string& typed) {
    // Needed for expected texts: on Windows a typed "a\b.ale" is printed as "a/b.ale", so
    // comparing with the typed name would fail there.
    return PathToUtf8(PathFromUtf8(typed));
}

// A sample whose appearance is never seen, and a second effect that is sound.
TEffectLibrary Unseen() {
    TEffectLibrary doc = Sample();
    auto* glow = static_cast<TFxBasicAppearance*>(doc.Nodes[1].get());
    // With alpha 0 nothing of "Glow" is ever visible, which makes the first effect the faulty one.
    glow->BasicApp.Alpha.Init(0);
    glow->BasicApp.TexName = "sl_glow";
    auto look = std::make_unique<TFxBasicAppearance>();
    look->Basic.Name = "Look";
    // This name is in no texture library, but that can only be told when one is given, so without
    // one the second effect counts as sound.
    look->BasicApp.TexName = "no_such_texture";
    TEffect& fx = doc.Effects.emplace_back();
    fx.Name = "fx_other";
    EnsureRootInstance(fx);
    auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
    // The pointer is taken while look still owns the node. Moving look into the document
    // afterwards hands over ownership and leaves the node at its address.
    e->Appearance = static_cast<TAppearanceData*>(AddInstance(fx, look.get()));
    doc.Nodes.push_back(std::move(look));
    return doc;
}

TEST(Cli, LintPrintsOneLinePerFindingAndExitsOneWhenItFindsAny) {
    TempDir dir;
    const std::string sound = (dir.Path / "sound.ale").string(), unseen = (dir.Path / "unseen.ale").string();
    SaveALE(sound, Sample());
    SaveALE(unseen, Unseen());

    const Result clean = Cli({"lint", sound});
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.out, "");

    const Result r = Cli({"lint", sound, unseen});
    EXPECT_EQ(r.status, 1);
    // The sound file comes first and adds no line, so the one line must name the other file. The
    // missing texture is not mentioned, as no library was given.
    EXPECT_EQ(r.out, Shown(unseen) +
                         ": error: node \"Glow\", BasicApp_Alpha: its particles are never seen: alpha "
                         "is 0 or less over their whole life at every game parameter (hint: raise "
                         "BasicApp_Alpha above 0 for some part of the life) [appearance-invisible]\n");
    EXPECT_EQ(r.err, "");
}

TEST(Cli, LintTakesOneEffectAndTextureLibraries) {
    TempDir dir;
    const std::string file = (dir.Path / "unseen.ale").string();
    SaveALE(file, Unseen());
    const std::string txm = std::string(SPARKLOOM_EXAMPLES_DIR) + "/sparkloom_examples.txm";
    // Each fault shows only when its effect is looked at and, for the texture, a library is given.
    // Naming fx_other hides the invisible appearance of fx_sparks; with no effect named both are
    // found. "sl_glow" is in the library, so fx_sparks has no texture finding. --txm gives the
    // same result as --textures.
    const struct {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> rules;
    } cases[] = {
        {{"--effect", "fx_other"}, 0, {}},
        {{"--effect", "fx_other", "--textures", txm}, 1, {"texture-missing"}},
        {{"--effect", "fx_sparks", "--textures", txm}, 1, {"appearance-invisible"}},
        {{"--textures", txm}, 1, {"appearance-invisible", "texture-missing"}},
        {{"--txm", txm}, 1, {"appearance-invisible", "texture-missing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"lint", file, "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Cli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> rules;
        const auto json = nlohmann::json::parse(r.out);
        for (const auto& f : json["files"][0]["findings"]) rules.push_back(f["rule"]);
        // Compares the sequence, not just the set: a repeated finding or another order fails too.
        EXPECT_EQ(rules, c.rules);
    }
    // An effect that no file holds is an error and not an empty, sound result; otherwise a
    // misspelt name would pass.
    const Result none = Cli({"lint", file, "--effect", "fx_nothing"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no file holds an effect named \"fx_nothing\""), std::string::npos) << none.err;
    const Result noLibrary = Cli({"lint", file, "--textures", (dir.Path / "missing.txm").string()});
    EXPECT_EQ(noLibrary.status, 1);
    EXPECT_NE(noLibrary.err.find("missing.txm"), std::string::npos) << noLibrary.err;
}

TEST(Cli, LintJsonNamesEveryPartOfAFinding) {
    TempDir dir;
    const std::string file = (dir.Path / "unlinked.ale").string();
    TEffectLibrary doc = Sample();
    // Cutting the one link gives two findings, one for the emitter with nothing to show and one
    // for the appearance with nothing to feed it, in that order.
    doc.Effects[0].Emitters.begin()->get()->Appearance = nullptr;
    SaveALE(file, doc);
    std::ofstream(dir.Path / "broken.ale") << "not an effect";
    const std::string broken = (dir.Path / "broken.ale").string();

    const Result r = Cli({"lint", "--json", file, broken});
    EXPECT_EQ(r.status, 1);
    const auto json = nlohmann::json::parse(r.out);
    // A file that cannot be read still has its entry, so the list keeps the order and number of
    // the files given.
    ASSERT_EQ(json["files"].size(), 2u);
    EXPECT_EQ(json["files"][0]["file"], Shown(file));
    const auto& first = json["files"][0]["findings"][0];
    EXPECT_EQ(first["severity"], "error");
    EXPECT_EQ(first["rule"], "emitter-without-appearance");
    EXPECT_EQ(first["effect"], "fx_sparks");
    EXPECT_EQ(first["node"], "Sparks");
    EXPECT_EQ(first["instance"], 2);
    // The finding is about a missing link and no single property. The key is still present, with
    // null, so a reader of the JSON can count on it.
    EXPECT_TRUE(first["property"].is_null());
    EXPECT_TRUE(first["message"].is_string() && first["hint"].is_string());
    EXPECT_EQ(json["files"][0]["findings"][1]["rule"], "appearance-unfed");
    // A file that cannot be read is reported in the JSON and on the error stream.
    EXPECT_EQ(json["files"][1]["file"], Shown(broken));
    // Having no "findings" key at all sets an unread file apart from a sound one.
    EXPECT_FALSE(json["files"][1].contains("findings"));
    EXPECT_NE(json["files"][1]["error"].get<std::string>().find("not a UTF file"), std::string::npos);
    EXPECT_NE(r.err.find("not a UTF file"), std::string::npos);
}

TEST(Cli, LintFindsNoFaultInTheExamples) {
    // The library is passed along so that the examples' texture names are checked too; without it
    // a wrong name would go unnoticed.
    std::vector<std::string> args = {"lint", "--textures",
                                     std::string(SPARKLOOM_EXAMPLES_DIR) + "/sparkloom_examples.txm"};
    for (const char* name : {"beam_trail", "benchmark", "burst", "flame", "fountain"})
        args.push_back(std::string(SPARKLOOM_EXAMPLES_DIR) + "/" + name + ".ale");
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // lint needs at least one file, and --effect needs a name after it; both are wrong usage and
    // not findings.
    EXPECT_EQ(Cli({"lint"}).status, 2);
    EXPECT_EQ(Cli({"lint", "--effect"}).status, 2);
}

// The real files carry unlinked emitters, leftover nodes and keys out of order, which the doctor
// tells; what it says of emission, visibility, numbers and names must hold for them as well.
TEST(CorpusCli, LintReadsTheCorpusWithoutFalseAlarms) {
    const auto files = CorpusEffectFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    std::vector<std::string> args = {"lint", "--json"};
    for (const auto& f : files) args.push_back(f.string());
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 1);
    const auto json = nlohmann::json::parse(r.out);
    ASSERT_EQ(json["files"].size(), files.size());
    // The rules that may appear, not ones that must: a finding by any other rule counts as a false
    // alarm and fails with its JSON shown.
    const std::set<std::string> expected = {"appearance-unfed", "emitter-without-appearance",
                                            "keys-out-of-order", "unused-node"};
    for (const auto& file : json["files"]) {
        ASSERT_TRUE(file.contains("findings")) << file["file"];
        for (const auto& f : file["findings"]) EXPECT_EQ(expected.count(f["rule"]), 1u) << f.dump();
    }
}

// What render refuses is refused before the file is read or anything is drawn or written.
TEST(Cli, RenderRefusesFramesItCannotTakeAsSteps) {
    TempDir dir;
    const std::string file = (dir.Path / "sample.ale").string();
    SaveALE(file, Sample());
    // 4294967297 is 2^32 + 1 and would become step 1 if cut to 32 bits; 2147483648 is one past the
    // highest step. In "0:10:1:1" the third part takes all that is left, hence "1:1". A sheet of
    // 16384x16384 has 268435456 cells, too few for 2147483648 frames. In the last case 100 frames
    // fit 10x10 cells exactly, but ten cells of 2000 make 20000 pixels, over the limit of 16384.
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } cases[] = {
        {{"--frames", "0:4294967297:1"}, "4294967297 is out of range: steps go from 0 to 2147483647"},
        {{"--frames", "0:2147483648:1"}, "2147483648 is out of range"},
        {{"--frames", "4294967296:4294967296:1"}, "4294967296 is out of range"},
        {{"--frames", "0:10:99999999999999999999"}, "99999999999999999999 is out of range"},
        {{"--frames", "-1:10:1"}, "-1 is out of range"},
        {{"--frames", "0:10:0"}, "EVERY must be 1 or more"},
        {{"--frames", "10:5:1"}, "FROM is after TO"},
        {{"--frames", "0:10"}, "too few numbers"},
        {{"--frames", "a:10:1"}, "\"a\" is not a whole number"},
        {{"--frames", "0::1"}, "\"\" is not a whole number"},
        {{"--frames", "0x10:20:1"}, "\"0x10\" is not a whole number"},
        {{"--frames", "0:10:1:1"}, "\"1:1\" is not a whole number"},
        {{"--frames", "0:2147483647:1", "--sheet", "16384x16384"}, "asks for 2147483648"},
        {{"--frames", "0:99:1", "--sheet", "10x10", "--size", "2000x2000"}, "higher than 16384 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        std::vector<std::string> args = {"render",    file,    "--effect",
                                         "fx_sparks", "--out", (dir.Path / "frame.png").string()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const Result r = Cli(args);
        EXPECT_EQ(r.status, cli::kExitUsage);
        EXPECT_NE(r.err.find(c.Message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Counted after all cases: one entry means that no refused call left an image or a part of
    // one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 1) << "only sample.ale";
}

TEST(Cli, RenderIntoAMissingFolderFailsBeforeDrawing) {
    TempDir dir;
    const std::string file = (dir.Path / "sample.ale").string();
    SaveALE(file, Sample());
    // Built with PathToUtf8 so that the text can be looked for in the message, which prints paths
    // with '/' on every system.
    const std::string out = PathToUtf8(dir.Path / "missing" / "fire.png");
    // A sheet, a series of frames and a single step each have to check the folder. The first asks
    // for 201 frames (0 to 20000 by 100) and 15x14 gives 210 cells, so the sheet itself is
    // acceptable and only the folder can be the reason.
    for (const std::vector<std::string>& what : std::vector<std::vector<std::string>>{
             {"--frames", "0:20000:100", "--sheet", "15x14"}, {"--frames", "0:200:100"}, {"--steps", "5"}}) {
        SCOPED_TRACE(testing::PrintToString(what));
        std::vector<std::string> args = {"render", file,  "--effect", "fx_sparks",
                                         "--size", "8x8", "--out",    out};
        args.insert(args.end(), what.begin(), what.end());
        const Result r = Cli(args);
        // The arguments are well formed, so this is a problem with the files and not wrong usage.
        EXPECT_EQ(r.status, cli::kExitProblems);
        EXPECT_NE(r.err.find("cannot write " + out + ": there is no folder"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "no frame is drawn";
    }
    // render must not create the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(dir.Path / "missing"));
}

TEST(Cli, SimulateRepeatsWithTheSameSeed) {
    TempDir dir;
    const std::string file = (dir.Path / "sample.ale").string();
    SaveALE(file, Sample());
    const std::vector<std::string> args = {"simulate", file,     "--effect", "fx_sparks",    "--steps",
                                           "30",       "--seed", "7",        "--dump-steps", "2,30"};
    Result first = Cli(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Cli(args).out, first.out);
    // Searching backwards from position 0 can match only at the start, so this asks what the
    // output begins with.
    EXPECT_EQ(first.out.rfind("{\"steps\": [", 0), 0u);
    EXPECT_NE(first.out.find("{\"step\": 2, \"entries\": ["), std::string::npos);
    EXPECT_NE(first.out.find("{\"step\": 30, \"entries\": ["), std::string::npos);
    // The colour of the glow appearance is in every record: offsets 12 to 20.
    EXPECT_NE(first.out.find(", 0.25, 0.5, 1, 1, "), std::string::npos);
    std::vector<std::string> other = args;
    // Index 7 is the value after "--seed"; the position changes if arguments are added before it.
    // A different seed must change the output, or the repeat above would prove nothing.
    other[7] = "8";
    EXPECT_NE(Cli(other).out, first.out);

    Result stats = Cli({"simulate", file, "--effect", "fx_sparks", "--steps", "3", "--stats"});
    EXPECT_EQ(stats.status, 0);
    EXPECT_NE(stats.out.find("step 3: "), std::string::npos);
    EXPECT_NE(stats.out.find("3 steps, "), std::string::npos);
    // With no limit given the word must be absent, so the lines looked for below can come only
    // from the limits.
    EXPECT_EQ(stats.out.find("budget"), std::string::npos);
    // A budget the effect runs into is named on the step and in the summary.
    Result held = Cli({"simulate", file, "--effect", "fx_sparks", "--steps", "3", "--stats",
                       "--particle-budget", "1", "--births-per-step", "1"});
    // Running into a budget is no failure. The emitter starts with 5 particles and only 1 is
    // allowed, so the limit is met in the first step.
    EXPECT_EQ(held.status, 0);
    EXPECT_NE(held.out.find("budget reached: "), std::string::npos) << held.out;
    EXPECT_NE(held.out.find("particle budget reached at step 1: at most 1 live particles"), std::string::npos)
        << held.out;

    // An effect that is not in the file gives 1, a step list that is not all numbers gives 2: the
    // same division as in the other commands.
    EXPECT_EQ(Cli({"simulate", file, "--effect", "nothing"}).status, 1);
    EXPECT_EQ(Cli({"simulate", file, "--effect", "fx_sparks", "--dump-steps", "1,x"}).status, 2);
}
