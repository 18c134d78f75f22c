// The window's controls that need no window: the key table, the command
// line (also through the real program, without a display), snapshot names
// and folders, clip ranges, the minimum window size and the reasons given
// for a recording that did not open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "ClipRequest.h"
#include "CommandLine.h"
#include "KeyCommands.h"
#include "OpenFailure.h"
#include "SnapshotFiles.h"
#include "WindowMinimumSize.h"

namespace fs = std::filesystem;

namespace {

// Gives each instance a fresh folder under the system temp directory, named by process id and a
// running count so that parallel test processes and successive tests do not collide. The
// destructor removes the folder.
class TempDir {
public:
    TempDir()
    {
        const std::string name = "app_controls_" + std::to_string(getpid()) + "_" + std::to_string(++count_);
        path_ = fs::temp_directory_path() / name;
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code error;
        // Write permission is added back down the tree first, because some tests make folders
        // read-only and their entries could not be removed otherwise. The error_code overloads
        // keep the destructor from throwing.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
        for (const auto &entry : fs::recursive_directory_iterator(path_, error))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(path_, error);
    }
    const fs::path &path() const { return path_; }
    // Lets tests write dir / "name" and get a plain string path.
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
    fs::path path_;
    static inline int count_ = 0;
};

// Binary mode writes the bytes exactly as given, which the size checks further down rely on.
void Touch(const std::string &path, const std::string &content = "x")
{
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

// ---- keys ------------------------------------------------------------------

TEST(KeyCommandsTest, EveryKeyOfTheTableFindsItsCommand)
{
    // Collects key and modifier pairs; insert's second is false on a duplicate, which catches a
    // binding listed twice.
    std::set<std::pair<int, int>> seen;
    for (const KeyBinding &binding : KeyBindings()) {
        EXPECT_TRUE(seen.insert({binding.key, static_cast<int>(binding.modifiers)}).second)
            << binding.keyText << " is bound twice";
        const auto command = CommandForKey(binding.key, binding.modifiers);
        ASSERT_TRUE(command.has_value()) << binding.keyText;
        EXPECT_EQ(*command, binding.command) << binding.keyText;
        // Each binding's key text must also appear in the help text.
        EXPECT_NE(KeysHelpText().find(binding.keyText), std::string::npos) << binding.keyText;
    }
}

TEST(KeyCommandsTest, ModifiersThatMatter)
{
    // Each case pairs a key and its modifiers with the expected command, or with nullopt when the
    // combination must do nothing.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<KeyCommand> expected;
    } cases[] = {
        {Qt::Key_Space, Qt::NoModifier, KeyCommand::PlayPause},
        {Qt::Key_F, Qt::ShiftModifier, KeyCommand::FullScreen},          // "F" is still f
        {Qt::Key_Period, Qt::KeypadModifier, KeyCommand::FrameForward},  // the keypad's point
        {Qt::Key_Q, Qt::NoModifier, KeyCommand::Quit},
        {Qt::Key_Q, Qt::ControlModifier, KeyCommand::Quit},
        {Qt::Key_O, Qt::ControlModifier, KeyCommand::Open},
        {Qt::Key_O, Qt::NoModifier, std::nullopt},        // plain o opens nothing
        {Qt::Key_S, Qt::ControlModifier, std::nullopt},   // Ctrl+S is no snapshot
        {Qt::Key_Left, Qt::AltModifier, std::nullopt},    // Alt+Left belongs to the desktop
        {Qt::Key_M, Qt::MetaModifier, std::nullopt},
        {Qt::Key_X, Qt::NoModifier, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommandForKey(c.key, c.modifiers), c.expected) << c.key << " " << c.modifiers.toInt();
}

TEST(KeyCommandsTest, AFocusedBarKeepsOnlyTheArrowsHomeEndAndThePageKeys)
{
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End,
                    Qt::Key_PageUp, Qt::Key_PageDown})
        EXPECT_TRUE(BarKey(key)) << key;
    // Every key of the table that is no arrow is the window's, also over a bar.
    for (const KeyBinding &binding : KeyBindings()) {
        // BarKey is also true for Home, End and the page keys, so this check expects none of those
        // keys in the table, only arrows.
        const bool arrow = binding.key == Qt::Key_Left || binding.key == Qt::Key_Right ||
                           binding.key == Qt::Key_Up || binding.key == Qt::Key_Down;
        EXPECT_EQ(BarKey(binding.key), arrow) << binding.keyText;
    }
    for (int key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_0, Qt::Key_Plus, Qt::Key_Minus})
        EXPECT_FALSE(BarKey(key)) << key;
}

// ---- command line ------------------------------------------------------------

TEST(CommandLineTest, Table)
{
    // Each case gives the words after the program name, the action expected, the recording named
    // and the exit code.
    const struct {
        std::vector<std::string> words;
        CommandLine::Action action;
        std::string recording;
        int exitCode;
    } cases[] = {
        {{}, CommandLine::Run, "", 0},
        {{"rec.dav"}, CommandLine::Run, "rec.dav", 0},
        {{"a.dav", "b.dav"}, CommandLine::Run, "a.dav", 0},
        {{"--help"}, CommandLine::Help, "", 0},
        {{"-h"}, CommandLine::Help, "", 0},
        {{"rec.dav", "--help"}, CommandLine::Help, "", 0},
        {{"--version"}, CommandLine::Version, "", 0},
        {{"--bogus"}, CommandLine::Invalid, "", 2},
        {{"-x", "rec.dav"}, CommandLine::Invalid, "rec.dav", 2},
        {{"-"}, CommandLine::Invalid, "", 2},
        {{"--", "--help"}, CommandLine::Run, "--help", 0},  // a recording named "--help"
        {{"--", "-x.dav"}, CommandLine::Run, "-x.dav", 0},
    };
    for (const auto &c : cases) {
        const CommandLine parsed = ParseCommandLine(c.words);
        const std::string shown = ::testing::PrintToString(c.words);
        EXPECT_EQ(parsed.action, c.action) << shown;
        // The recording is compared only for Run and Invalid; it is left unchecked for Help and
        // Version.
        if (c.action == CommandLine::Run || c.action == CommandLine::Invalid) {
            EXPECT_EQ(parsed.recording, c.recording) << shown;
        }
        EXPECT_EQ(ExitCode(parsed.action), c.exitCode) << shown;
        // An error message is expected exactly when the line is invalid.
        EXPECT_EQ(parsed.error.empty(), c.action != CommandLine::Invalid) << shown;
    }
    EXPECT_EQ(ParseCommandLine({"--bogus"}).error, "player: unknown option '--bogus'");
    EXPECT_EQ(VersionText(), "Player " PLAYER_VERSION);
    EXPECT_NE(Usage().find("Usage: player"), std::string::npos);
    EXPECT_NE(Usage().find(KeysHelpText()), std::string::npos) << "the usage lists the keys";
}

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the real program with no display in its environment.
ProgramRun RunPlayer(const std::string &arguments)
{
    TempDir dir;
    const std::string out = dir / "out", err = dir / "err";
    // Removing the display variables makes the program find no display. Both output streams go to
    // files in a temporary folder and are read back afterwards. The program path is quoted, and
    // the arguments are passed to the shell as written.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + std::string(PLAYER_PATH) +
                                "' " + arguments + " > '" + out + "' 2> '" + err + "'";
    ProgramRun run;
    const int status = std::system(command.c_str());
    // A program ended by a signal has no exit status; -1 then fails every exit-code expectation.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream o(out), e(err);
    run.out.assign(std::istreambuf_iterator<char>(o), {});
    run.err.assign(std::istreambuf_iterator<char>(e), {});
    return run;
}

}  // namespace

TEST(CommandLineTest, TheProgramAnswersWithoutADisplay)
{
    const ProgramRun help = RunPlayer("--help");
    EXPECT_EQ(help.exitCode, 0);
    // Help goes to standard output and must match Usage() byte for byte.
    EXPECT_EQ(help.out, Usage());
    EXPECT_EQ(help.err, "");

    const ProgramRun version = RunPlayer("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Player " PLAYER_VERSION "\n");

    const ProgramRun unknown = RunPlayer("--bogus");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    // An unknown option writes the error line and then the usage to standard error, and exits with
    // 2.
    EXPECT_EQ(unknown.err, "player: unknown option '--bogus'\n" + Usage());

    // A recording still needs a display: the old answer, not an attempt to open it.
    const ProgramRun recording = RunPlayer("rec.dav");
    EXPECT_EQ(recording.exitCode, 2);
    EXPECT_NE(recording.err.find("no display"), std::string::npos) << recording.err;
}

// ---- snapshots -----------------------------------------------------------------

TEST(SnapshotFilesTest, ATakenNameGetsACounterThatKeepsItsForm)
{
    TempDir dir;
    // The name has spaces and an extension, so the counter must be placed before the extension.
    const std::string name = "2026-12-15 10-00-00.jpg";
    EXPECT_EQ(UniqueSnapshotPath(dir.path().string(), name), dir / name);
    Touch(dir / name);
    // Once the name exists, numbering starts at 2, inserted before the extension after a space.
    EXPECT_EQ(UniqueSnapshotPath(dir.path().string(), name), dir / "2026-12-15 10-00-00 (2).jpg");
    Touch(dir / "2026-12-15 10-00-00 (2).jpg");
    fs::create_symlink(dir / "nowhere", dir / "2026-12-15 10-00-00 (3).jpg");  // a dangling link is taken too
    // Number 3 is a dangling link and counts as taken, so the next free number is 4.
    EXPECT_EQ(UniqueSnapshotPath(dir.path().string(), name), dir / "2026-12-15 10-00-00 (4).jpg");
    // The optional third argument decides whether a path is taken; here every candidate is taken,
    // so an empty string comes back.
    EXPECT_EQ(UniqueSnapshotPath("/f", "a.jpg", [](const std::string &) { return true; }), "")
        << "no free name at all: no name, rather than an overwrite";
}

TEST(SnapshotFilesTest, TheFolderBesideTheProgramFirstThenThePicturesFolder)
{
    // The folder beside the program is tried before the pictures folder, and the callback says
    // which folders are usable.
    const SnapshotFolders folders{"/prog/Snapshot", "/home/u/Pictures/Player Snapshots"};
    const struct {
        std::set<std::string> usable;
        std::string expected;
    } cases[] = {
        {{"/prog/Snapshot", "/home/u/Pictures/Player Snapshots"}, "/prog/Snapshot"},
        {{"/home/u/Pictures/Player Snapshots"}, "/home/u/Pictures/Player Snapshots"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> asked;
        const std::string chosen = ChooseSnapshotFolder(folders, [&](const std::string &folder) {
            asked.push_back(folder);
            return c.usable.count(folder) > 0;
        });
        EXPECT_EQ(chosen, c.expected);
        // Whatever the outcome, the first folder asked is the one beside the program.
        EXPECT_EQ(asked.front(), "/prog/Snapshot");
    }
    std::vector<std::string> asked;
    EXPECT_EQ(ChooseSnapshotFolder({"/prog/Snapshot", ""}, [&](const std::string &folder) {
                  asked.push_back(folder);
                  return false;
              }),
              "");
    // With an empty pictures folder, only the first folder is asked.
    EXPECT_EQ(asked, std::vector<std::string>{"/prog/Snapshot"}) << "no pictures folder: nothing more is tried";

    const SnapshotFolders defaults = DefaultSnapshotFolders();
    EXPECT_EQ(fs::path(defaults.besideProgram).filename(), "Snapshot");
    EXPECT_EQ(fs::path(defaults.pictures).filename(), "Player Snapshots");
}

TEST(SnapshotFilesTest, PreparingCreatesTheFolderAndRefusesWhatCannotBeWritten)
{
    TempDir dir;
    // Missing parent folders are created as well.
    EXPECT_TRUE(PrepareSnapshotFolder(dir / "a/b/Snapshot"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/Snapshot"));
    EXPECT_TRUE(PrepareSnapshotFolder(dir / "a/b/Snapshot")) << "an existing folder";
    // A folder under a plain file can never be made, not even by the superuser.
    Touch(dir / "program");
    EXPECT_FALSE(PrepareSnapshotFolder(dir / "program/Snapshot"));
    EXPECT_FALSE(PrepareSnapshotFolder(""));
    // The fallback is taken then.
    EXPECT_EQ(ChooseSnapshotFolder({dir / "program/Snapshot", dir / "pictures/Player Snapshots"}),
              dir / "pictures/Player Snapshots");
    // Without a callback, choosing prepares the folders on disk, so the fallback folder exists
    // afterwards.
    EXPECT_TRUE(fs::is_directory(dir / "pictures/Player Snapshots"));
}

TEST(SnapshotFilesTest, AReadOnlyProgramFolderIsRefused)
{
    // Root ignores mode bits, so the test is skipped rather than failing.
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not stop writes (the plain-file case covers the refusal)";
    TempDir dir;
    fs::create_directories(dir / "installed/Snapshot");
    fs::create_directories(dir / "readonly");
    ::chmod((dir / "installed/Snapshot").c_str(), 0555);
    ::chmod((dir / "readonly").c_str(), 0555);
    EXPECT_FALSE(PrepareSnapshotFolder(dir / "installed/Snapshot")) << "exists but cannot be written";
    EXPECT_FALSE(PrepareSnapshotFolder(dir / "readonly/Snapshot")) << "cannot be created";
    // A folder that is refused must not be left behind.
    EXPECT_FALSE(fs::exists(dir / "readonly/Snapshot"));
}

TEST(SnapshotFilesTest, Hints)
{
    EXPECT_EQ(SnapshotHint(true, "/p/a.jpg"), "Snapshot: saved to /p/a.jpg");
    EXPECT_EQ(SnapshotHint(false, "/p/a.jpg"), "Snapshot failed");
    // A failure with an empty path means no folder could be used, and that gets its own hint.
    EXPECT_EQ(SnapshotHint(false, ""), "Snapshot failed: no writable folder");
}

// ---- clips ------------------------------------------------------------------------

TEST(ClipRequestTest, TenSecondsAroundThePlayedTimeWithinTheRecording)
{
    // Played and total are seconds; expected holds the start and end of the clip.
    const struct {
        uint32_t played, total;
        ClipSeconds expected;
    } cases[] = {
        {60, 600, {55, 65}}, {0, 600, {0, 10}},   {3, 600, {0, 10}},  {598, 600, {590, 600}},
        {600, 600, {590, 600}}, {2, 3, {0, 3}},   {0, 0, {0, 0}},     {700, 600, {590, 600}},
    };
    for (const auto &c : cases) {
        // The cases show the rule: a ten-second window centred on the played time, shifted to stay
        // inside 0..total and shortened only when the recording is under ten seconds. So 60/600
        // gives 55..65, 3/600 shifts to 0..10, 700/600 clamps to 590..600, and 2/3 gives 0..3.
        const ClipSeconds range = DefaultClipRange(c.played, c.total);
        EXPECT_EQ(range, c.expected) << c.played << "/" << c.total << " -> " << range.start << ".." << range.end;
        // Every default range is valid except 0..0, the range for an empty recording.
        EXPECT_EQ(ValidClipRange(range, c.total), c.total > 0);
    }
    // Together these four cases require start >= 0, end > start and end <= total.
    EXPECT_FALSE(ValidClipRange({5, 5}, 600));
    EXPECT_FALSE(ValidClipRange({6, 5}, 600));
    EXPECT_FALSE(ValidClipRange({-1, 5}, 600));
    EXPECT_FALSE(ValidClipRange({0, 601}, 600));
}

TEST(ClipRequestTest, TheRecordingUnderAnotherName)
{
    TempDir dir;
    const std::string recording = dir / "rec.dav";
    Touch(recording);
    Touch(dir / "other.dav");
    fs::create_directories(dir / "sub");
    fs::create_symlink(recording, dir / "link.dav");
    fs::create_hard_link(recording, dir / "hard.dav");
    // Spells the recording's path through "." and through a sibling folder's "..", which SameFile
    // must resolve.
    const std::string dotted = (dir.path() / "." / "sub" / ".." / "rec.dav").string();
    const struct {
        std::string target;
        bool same;
    } cases[] = {
        {recording, true},
        {dotted, true},
        {dir / "link.dav", true},
        {dir / "hard.dav", true},
        {dir / "other.dav", false},
        {dir / "new.dav", false},
        {dir / "sub/rec.dav", false},
    };
    // Symlinks and hard links count as the same file; a path that does not exist, or a file of the
    // same name in another folder, does not.
    for (const auto &c : cases)
        EXPECT_EQ(SameFile(recording, c.target), c.same) << c.target;
    // A relative spelling from the recording's folder.
    const fs::path before = fs::current_path();
    // Relative paths resolve against the working directory, which is changed here and restored
    // after the two checks.
    fs::current_path(dir.path());
    EXPECT_TRUE(SameFile(recording, "./rec.dav"));
    EXPECT_TRUE(SameFile("rec.dav", recording));
    fs::current_path(before);

    // The clip name keeps the folder and extension and adds the range in seconds after a space.
    EXPECT_EQ(SuggestedClipPath("/v/front door.dav", {55, 65}), "/v/front door 55-65s.dav");
}

// ---- why a recording did not open ------------------------------------------------

TEST(OpenFailureTest, TheReasonFollowsWhatThePathIs)
{
    // A default PathFacts describes a path that does not exist.
    PathFacts missing;
    PathFacts folder;
    folder.exists = folder.folder = true;
    PathFacts pipe;
    pipe.exists = true;
    PathFacts locked;
    locked.exists = locked.regular = true;
    locked.size = 100;
    // The locked file is not readable, and carries EACCES as the error its opening gave.
    locked.openError = EACCES;
    PathFacts empty;
    empty.exists = empty.regular = empty.readable = true;
    // other copies empty and changes only the size; damaged copies other and adds only the
    // recording head. Each case therefore differs from the one before by one fact.
    PathFacts other = empty;
    other.size = 5000;
    PathFacts damaged = other;
    damaged.recordingHead = true;
    const struct {
        const char *name;
        PathFacts facts;
        OpenFailure reason;
        const char *text;
    } cases[] = {
        {"missing", missing, OpenFailure::Missing, "No such file"},
        {"folder", folder, OpenFailure::Folder, "A folder"},
        {"pipe", pipe, OpenFailure::NotAFile, "Not a file"},
        {"no permission", locked, OpenFailure::Unreadable, "Cannot read"},
        {"empty", empty, OpenFailure::Empty, "Empty file"},
        {"other bytes", other, OpenFailure::Unknown, "Unknown file"},
        {"a recording's head", damaged, OpenFailure::Damaged, "Damaged file"},
    };
    // Each case is classified and then described, and every description's detail must contain the
    // path given.
    for (const auto &c : cases) {
        EXPECT_EQ(ClassifyOpenFailure(c.facts), c.reason) << c.name;
        const OpenFailureText text = DescribeOpenFailure(c.reason, "/r/x.dav", c.facts.openError);
        EXPECT_EQ(text.text, c.text) << c.name;
        EXPECT_NE(text.detail.find("/r/x.dav"), std::string::npos) << c.name << ": the detail names the path";
    }
    // For an unreadable file, the detail also carries the system's text for the error code.
    EXPECT_NE(DescribeOpenFailure(OpenFailure::Unreadable, "/r/x.dav", EACCES).detail.find(std::strerror(EACCES)),
              std::string::npos);
}

TEST(OpenFailureTest, InspectingAPathSeesItsKindSizeAccessAndHead)
{
    TempDir dir;
    const std::string dhav = dir / "rec.dav";
    // A 6-byte head followed by 100 filler bytes gives the size of 106 checked below.
    Touch(dhav, std::string("DHAV\xfd\0", 6) + std::string(100, 'x'));
    const std::string text = dir / "notes.txt";
    Touch(text, "Hello, this is text and no recording\n");
    const std::string empty = dir / "empty.dav";
    Touch(empty, "");
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(dir.path() / "folder");
    fs::create_symlink(dhav, dir.path() / "link.dav");

    const PathFacts missing = InspectPath(dir / "missing.dav");
    EXPECT_FALSE(missing.exists);
    const PathFacts folder = InspectPath(dir / "folder");
    EXPECT_TRUE(folder.exists && folder.folder && !folder.regular);
    const PathFacts fifo = InspectPath(pipe);  // answers at once: a pipe is never opened
    EXPECT_TRUE(fifo.exists && !fifo.folder && !fifo.regular && !fifo.readable);
    EXPECT_EQ(ClassifyOpenFailure(fifo), OpenFailure::NotAFile);
    // NeverOpened marks the paths that must not be opened at all: here the pipe and an endless
    // device, but not regular files, folders or missing paths.
    EXPECT_TRUE(NeverOpened(pipe));
    EXPECT_TRUE(NeverOpened("/dev/zero")) << "a device that never ends";
    for (const std::string &path : {dhav, text, empty, dir / "folder", dir / "missing.dav"})
        EXPECT_FALSE(NeverOpened(path)) << path;
    const PathFacts none = InspectPath(empty);
    EXPECT_TRUE(none.regular && none.readable);
    EXPECT_EQ(none.size, 0u);
    EXPECT_EQ(ClassifyOpenFailure(none), OpenFailure::Empty);
    const PathFacts recording = InspectPath(dhav);
    EXPECT_TRUE(recording.readable && recording.recordingHead);
    EXPECT_EQ(recording.size, 106u);
    EXPECT_EQ(ClassifyOpenFailure(recording), OpenFailure::Damaged);
    // InspectPath follows symlinks, so the link reports its target's head.
    EXPECT_TRUE(InspectPath(dir / "link.dav").recordingHead) << "a link is followed";
    EXPECT_EQ(ClassifyOpenFailure(InspectPath(text)), OpenFailure::Unknown);

    // Without permission to read; the superuser reads anyway, so the check
    // only holds for other users.
    const std::string locked = dir / "locked.dav";
    Touch(locked, std::string("DHAV\xfd\0", 6));
    // With every permission removed, opening fails with EACCES for users other than root.
    fs::permissions(locked, fs::perms::none);
    const PathFacts lockedFacts = InspectPath(locked);
    if (::geteuid() != 0) {
        EXPECT_FALSE(lockedFacts.readable);
        EXPECT_EQ(lockedFacts.openError, EACCES);
        EXPECT_EQ(ClassifyOpenFailure(lockedFacts), OpenFailure::Unreadable);
    } else {
        EXPECT_TRUE(lockedFacts.readable);
    }
}

TEST(OpenFailureTest, ARecordingsHeadIsAWholeHeadOfASeriesThePlayerPlays)
{
    TempDir dir;
    const struct {
        std::string bytes;
        bool head;
    } cases[] = {
        {std::string("DHAV\xfd\0", 6), true},
        {std::string("dhav\xfd\0", 6), true},  // the sniffer reads heads in either case
        {std::string("IMKH\x01\x02", 6), true},
        {std::string("4HKH\x01\x02", 6), true},
        {std::string("HXVS\x01\x02", 6), true},
        {std::string("XMAV\x01\x02", 6), true},
        {std::string("\0\0\x01\xb6\x48\0", 6), true},     // tan
        {std::string("HBGK\x01\x02", 6), false},           // a series no library of ours plays
        {std::string("2\0\x13\x77\x01\x02", 6), false},    // cut short by a zero: the sniffer's loose match
        {std::string("6\0\x13\x77\x01\x02", 6), false},
        {std::string("Hello, world"), false},
        {std::string("\x89PNG\r\n\x1a\n"), false},
    };
    // Each case gets its own file, named by a running count.
    int n = 0;
    for (const auto &c : cases) {
        const std::string path = dir / ("f" + std::to_string(n++));
        // Padding with 64 filler bytes makes every file long enough to check, so only the leading
        // bytes decide the result.
        Touch(path, c.bytes + std::string(64, '\x5a'));
        EXPECT_EQ(RecordingHead(path), c.head) << ::testing::PrintToString(c.bytes);
    }
    const std::string shortFile = dir / "short";
    Touch(shortFile, "DHAV");  // shorter than a head
    // A file shorter than a head, and a missing file, both report no head.
    EXPECT_FALSE(RecordingHead(shortFile));
    EXPECT_FALSE(RecordingHead(dir / "missing"));
}

// The heads of the containers the libraries read through libavformat: a
// file with one that no library opens is damaged, not unknown.
TEST(OpenFailureTest, AContainersHeadIsKnownByItsFirstBytes)
{
    TempDir dir;
    // Three 188-byte packets, each starting with the same sync byte, make a transport stream; the
    // case with only one sync byte is rejected.
    std::string ts(3 * 188, '\x11');
    ts[0] = ts[188] = ts[376] = '\x47';
    const struct {
        const char *what;
        std::string bytes;
        bool head;
    } cases[] = {
        {"MP4", std::string("\0\0\0\x20" "ftypisom\0\0\x02\0", 16), true},
        {"MOV, media data first", std::string("\0\0\0\0mdat", 8), true},
        {"MP4, 64-bit box size", std::string("\0\0\0\x01moov", 8), true},
        {"a box too small to be one", std::string("\0\0\0\x04" "ftyp", 8), false},
        {"Matroska", std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81", 8), true},
        {"AVI", std::string("RIFF\x10\0\0\0" "AVI LIST", 16), true},
        {"WAV is no video", std::string("RIFF\x10\0\0\0" "WAVEfmt ", 16), false},
        {"ASF", std::string("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa", 12), true},
        {"FLV", std::string("FLV\x01\x05\0\0\0\x09", 9), true},
        {"MPEG program stream", std::string("\0\0\x01\xba\x44\0\x04\0\x04\x01", 10), true},
        {"MPEG transport stream", ts, true},
        {"one sync byte only", std::string("\x47") + std::string(600, '\x11'), false},
        {"raw H.264", std::string("\0\0\0\x01\x67\x42\xc0\x1e", 8), true},
        {"raw H.265", std::string("\0\0\0\x01\x40\x01\x0c\x01", 8), true},
        {"a start code before a slice", std::string("\0\0\0\x01\x41\x9a\x02\x04", 8), false},
        {"text", std::string("Hello, this is text"), false},
        {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // SCOPED_TRACE adds the case's name to any failure inside the loop.
        SCOPED_TRACE(c.what);
        const std::string path = dir / ("c" + std::to_string(n++));
        Touch(path, c.bytes + std::string(64, '\x5a'));
        EXPECT_EQ(ContainerHead(path), c.head);
        const PathFacts facts = InspectPath(path);
        EXPECT_EQ(facts.containerHead, c.head);
        // A container head in a file that no library opened makes the file damaged; without one,
        // the file is unknown.
        EXPECT_EQ(ClassifyOpenFailure(facts), c.head ? OpenFailure::Damaged : OpenFailure::Unknown);
    }
    const std::string tiny = dir / "tiny";
    Touch(tiny, std::string("\0\0\0\x08" "ftyp", 8));
    EXPECT_FALSE(ContainerHead(tiny)) << "too short to be a head";
    EXPECT_FALSE(ContainerHead(dir / "missing"));
}

// ---- minimum window size ----------------------------------------------------------

TEST(WindowMinimumSizeTest, TheStripFitsExactly)
{
    // The window's own strip: status 183, transport 403, 4 apart; the video
    // starts at 2, 89 pixels lie below it, the logo is 128 high.
    const ControlStripLayout layout{183, 403, 4, 2, 89, 128};
    // The expected height 219 equals 2 + 89 + 128.
    const QSize minimum = MinimumWindowSize(layout);
    EXPECT_EQ(minimum, QSize(593, 219));
    // The strip is centred with left = (width - 403 - 183) / 2. For 593, left is 3 and the strip
    // ends at 3 + 183 + 4 + 403 = 593. For 592, integer division still gives 3, and the strip ends
    // at 593, past the edge.
    const auto fits = [&](int width) {
        const int left = (width - layout.controlWidth - layout.stateWidth) / 2;
        return left >= 0 && left + layout.stateWidth + layout.gap + layout.controlWidth <= width;
    };
    EXPECT_TRUE(fits(minimum.width()));
    EXPECT_FALSE(fits(minimum.width() - 1)) << "the smallest such width";
    // With no gap and all heights zero, two parts 10 wide each give 20 by 0.
    EXPECT_EQ(MinimumWindowSize({10, 10, 0, 0, 0, 0}), QSize(20, 0));
}
