// Nothing lost: the recording is never changed, an output that is the input
// is refused, and a failure or a cancel leaves no file behind, not even the
// temporary one; bad input gives its exit code, never a crash.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "ExportTestSupport.h"

namespace export_test {
namespace {

class ExportSafetyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new tooltest::TempFolder("player_export_safety");
    }
    // Made the first time a test asks (each test runs in a process of its own under ctest).
    static std::string Rec(const std::string &name)
    {
        const std::string path = folder_->File(name);
        if (!std::filesystem::exists(path)) {
            const bool hour = name == "hour.dav";
            EXPECT_TRUE(MakeRecording("dah", hour ? "--frames 3600 --fps 1 --size 64x48 --gop 60"
                                                  : "--frames 50 --size 160x120 --gop 25", path));
        }
        return path;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        out_ = folder_->File("out-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(out_);
    }
    static std::string In(const std::string &name) { return folder_->File(name); }
    std::string Out(const std::string &name) const { return out_ + "/" + name; }

    static tooltest::TempFolder *folder_;
    std::string out_;
};

tooltest::TempFolder *ExportSafetyTest::folder_ = nullptr;

TEST_F(ExportSafetyTest, AnOutputThatIsTheInputIsRefusedBeforeAnythingIsWritten)
{
    const std::string input = Out("copy.dav");
    std::filesystem::copy_file(Rec("rec.dav"), input);
    const std::vector<uint8_t> before = tooltest::FileBytes(input);
    std::filesystem::create_symlink(input, Out("link.mp4"));
    std::filesystem::create_hard_link(input, Out("hard.mp4"));
    for (const std::string &output : {input, Out("link.mp4"), Out("hard.mp4"), Out("./copy.dav")}) {
        SCOPED_TRACE(output);
        const CommandResult r = Export(Quote(input) + " -y -o " + Quote(output));
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("is the input itself"), std::string::npos) << r.output;
        EXPECT_EQ(tooltest::FileBytes(input), before);
        EXPECT_EQ(FilesIn(out_), 3u) << "no temporary file left";
    }
    // Via a link to the input's folder.
    std::filesystem::create_directory_symlink(out_, Out("again"));
    EXPECT_EQ(Export(Quote(input) + " -y -o " + Quote(Out("again/copy.dav"))).exitCode, 2);
    EXPECT_EQ(tooltest::FileBytes(input), before);
}

TEST_F(ExportSafetyTest, AnExistingOutputIsReplacedOnlyWhenAsked)
{
    std::ofstream(Out("clip.mp4")) << "keep me";
    const CommandResult refused = Export(Quote(Rec("rec.dav")) + " -o " + Quote(Out("clip.mp4")));
    EXPECT_EQ(refused.exitCode, 5) << refused.output;
    std::string content;
    std::getline(std::ifstream(Out("clip.mp4")), content);
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(FilesIn(out_), 1u);
    const CommandResult replaced = Export(Quote(Rec("rec.dav")) + " -y -o " + Quote(Out("clip.mp4")));
    ASSERT_EQ(replaced.exitCode, 0) << replaced.output;
    EXPECT_EQ(ReadFile(Out("clip.mp4")).stamps, Sequence(0, 49));
    EXPECT_EQ(FilesIn(out_), 1u);
}

TEST_F(ExportSafetyTest, AFolderThatCannotBeWrittenLeavesNothing)
{
    const CommandResult missing = Export(Quote(Rec("rec.dav")) + " -o " + Quote(Out("no/such/folder/clip.mp4")));
    EXPECT_EQ(missing.exitCode, 5) << missing.output;
    EXPECT_NE(missing.output.find("Cannot write"), std::string::npos) << missing.output;
    // A folder without write permission (root writes anywhere: then a file
    // stands where the folder should be).
    const std::string locked = Out("locked");
    if (geteuid() != 0) {
        std::filesystem::create_directories(locked);
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    } else {
        std::ofstream(locked) << "a file, not a folder";
    }
    const CommandResult unwritable = Export(Quote(Rec("rec.dav")) + " -o " + Quote(locked + "/clip.mp4"));
    EXPECT_EQ(unwritable.exitCode, 5) << unwritable.output;
    if (geteuid() != 0) {
        EXPECT_EQ(FilesIn(locked), 0u);
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(std::filesystem::exists(Out("clip.mp4")));
}

// Damaged, truncated, foreign or missing input: its exit code and message,
// and no output.
TEST_F(ExportSafetyTest, InputThatIsNoRecordingGivesItsCodeAndNoOutput)
{
    const std::vector<uint8_t> rec = tooltest::FileBytes(Rec("rec.dav"));
    const auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
        std::ofstream(Out(name), std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                          std::streamsize(bytes.size()));
        return Out(name);
    };
    std::mt19937 random(7);
    std::vector<uint8_t> garbage(200000);
    for (uint8_t &b : garbage)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> headOnly(rec.begin(), rec.begin() + 60);
    std::vector<uint8_t> damagedStart = rec;
    for (size_t i = 24; i < 4000 && i < damagedStart.size(); ++i)
        damagedStart[i] = static_cast<uint8_t>(random());
    struct Case {
        std::string input;
        std::vector<int> codes;
    };
    std::filesystem::create_directories(Out("folder.dav"));
    const Case cases[] = {
        {Out("missing.dav"), {3}},
        {Out("folder.dav"), {3}},
        {write("empty.dav", {}), {3}},
        {write("garbage.dav", garbage), {3}},
        {write("head-only.dav", headOnly), {3, 4}},
        {write("zeros.mp4", std::vector<uint8_t>(100000, 0)), {3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const size_t before = FilesIn(out_);
        const CommandResult r = Export(Quote(c.input) + " --progress json -o " + Quote(Out("result.mp4")));
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), r.exitCode), c.codes.end()) << r.output;
        EXPECT_NE(r.output.find("{\"event\":\"error\""), std::string::npos) << r.output;
        EXPECT_EQ(FilesIn(out_), before) << "nothing written";
    }
    // A recording cut short or damaged after its start: what can be read is written.
    std::vector<uint8_t> cut(rec.begin(), rec.begin() + std::ptrdiff_t(rec.size() / 2));
    const CommandResult half = Export(Quote(write("cut.dav", cut)) + " -o " + Quote(Out("cut.mp4")));
    ASSERT_EQ(half.exitCode, 0) << half.output;
    const ReadBack back = ReadFile(Out("cut.mp4"));
    ASSERT_FALSE(back.stamps.empty());
    EXPECT_EQ(back.stamps, Sequence(0, int(back.stamps.size()) - 1));
    const CommandResult damaged = Export(Quote(write("damaged.dav", damagedStart)) + " -o " + Quote(Out("damaged.mp4")));
    EXPECT_TRUE(damaged.exitCode == 0 || damaged.exitCode == 4) << damaged.output;
}

TEST_F(ExportSafetyTest, BadCommandLinesGiveCode2)
{
    for (const std::string args : {"--bogus", "", "-o x.mp4", "--from nonsense a.dav -o x.mp4", "--camera -1 a -o x"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Export(args).exitCode, 2);
    }
    EXPECT_EQ(Export("--help").exitCode, 0);
    EXPECT_EQ(Export("--version").output.rfind("player-export ", 0), 0u);
}

// A signal in the middle of an export: exit code 6 and no file, not even the
// temporary one. The program is caught mid-way for certain: its stderr is a
// pipe the test filled, so the line of its first picture (told once the
// temporary file exists) blocks until the signal has been sent; the lines
// of its heartbeat before it block on their own thread.
TEST_F(ExportSafetyTest, ASignalMidExportLeavesNoFile)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
        const int capacity = fcntl(pipeFds[1], F_GETPIPE_SZ);
        ASSERT_GT(capacity, 200);
        const std::string filler(static_cast<size_t>(capacity - 20), 'x');
        ASSERT_EQ(write(pipeFds[1], filler.data(), filler.size()), ssize_t(filler.size()));
        const std::string input = Rec("hour.dav"), output = Out("hour.mp4");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(pipeFds[1], STDERR_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(PLAYER_EXPORT_PATH, PLAYER_EXPORT_PATH, input.c_str(), "-o", output.c_str(), "--progress",
                  "json", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        // The temporary file appears, then the program blocks on its first picture's line.
        bool temporary = false;
        for (int i = 0; i < 2000 && !temporary; ++i) {
            for (const auto &entry : std::filesystem::directory_iterator(out_))
                temporary = temporary || entry.path().filename().string().rfind(".hour.mp4.part-", 0) == 0;
            if (!temporary)
                usleep(5000);
        }
        EXPECT_TRUE(temporary) << "the export never started";
        kill(child, signal);
        std::string err;
        char buffer[4096];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            err.append(buffer, size_t(n));
        close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal instead of handling it";
        EXPECT_EQ(WEXITSTATUS(status), 6) << err.substr(filler.size());
        EXPECT_NE(err.find("\"code\":6"), std::string::npos) << err.substr(filler.size());
        EXPECT_EQ(FilesIn(out_), 0u) << "a partial file was left";
    }
}

}  // namespace
}  // namespace export_test
