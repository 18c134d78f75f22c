// The built `player` program itself, as a user starts it: with a recording
// of the hik series (with sound) on the command line. The debug output must
// show that a picture was decoded and drawn into the window, which needs the
// program to have bound its libraries at start; then SIGTERM or SIGINT must
// end it cleanly, with exit code 0, also though a file with sound is open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char *kFirstPicture = "playback: video: first picture drawn";

using Clock = std::chrono::steady_clock;

// A running player whose stderr is read through a pipe.
class PlayerProcess {
public:
    explicit PlayerProcess(const std::string &recording)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDERR_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, STDOUT_FILENO);
            // The test's own dispositions must not reach the player: an
            // ignored SIGINT (a background job) stays ignored across exec.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setenv("PLAYER_DEBUG", "1", 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            if (!std::getenv("SDL_AUDIODRIVER"))
                setenv("SDL_AUDIODRIVER", "dummy", 1);
            execl(PLAYER_PATH, "player", recording.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        readFd_ = fds[0];
        fcntl(readFd_, F_SETFL, O_NONBLOCK);
    }

    ~PlayerProcess()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (readFd_ >= 0)
            close(readFd_);
    }

    bool Started() const { return pid_ > 0 && readFd_ >= 0; }

    // True once one of the program's threads is SDL's sound thread for a
    // playback device ("SDLAudioP<n>"): sound is open. False after `limit`.
    bool WaitForSoundThread(std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        do {
            std::error_code error;
            for (const auto &task : fs::directory_iterator(tasks, error)) {
                std::ifstream comm(task.path() / "comm");
                std::string name;
                if (std::getline(comm, name) && name.rfind("SDLAudioP", 0) == 0)
                    return true;
            }
            Read(20);
        } while (Clock::now() < end);
        return false;
    }
    pid_t Pid() const { return pid_; }
    const std::string &Output() const { return output_; }

    // Reads stderr until `text` shows up; false after `limit` or when the
    // program ended first.
    bool WaitForOutput(const std::string &text, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            if (Clock::now() > end || Read(50) == kClosed)
                return output_.find(text) != std::string::npos;
        }
        return true;
    }

    // Waits for the program to end, reading its output meanwhile; false
    // after `limit`. `status` is waitpid's.
    bool WaitForExit(std::chrono::milliseconds limit, int &status)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                while (Read(0) == kData) {
                }
                return true;
            }
            if (Read(20) == kClosed)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    enum ReadResult { kData, kNothing, kClosed };

    // One poll of the pipe.
    ReadResult Read(int timeoutMs)
    {
        pollfd fd{readFd_, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            return kNothing;
        char buffer[4096];
        const ssize_t n = read(readFd_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<size_t>(n));
            return kData;
        }
        return n == 0 ? kClosed : kNothing;
    }

    pid_t pid_ = -1;
    int readFd_ = -1;
    bool exited_ = false;
    std::string output_;
};

std::string Explain(int status)
{
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

class PlayerProgramTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("player_program_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        recording_ = (dir_ / "hik.mp4").string();
        // Ten seconds of pictures with A-law sound (the writer's default),
        // so that the player is still playing, sound open, when signalled.
        const std::string command = std::string(MKRECORDING_PATH) +
                                    " --series hik --synthetic --frames 250 --fps 25 --size 176x144 --gop 25 " +
                                    recording_ + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static fs::path dir_;
    static std::string recording_;
};

fs::path PlayerProgramTest::dir_;
std::string PlayerProgramTest::recording_;

}  // namespace

TEST_P(PlayerProgramTest, DrawsThePictureThenEndsCleanlyOnTheSignal)
{
    const int signal = GetParam();
    PlayerProcess player(recording_);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.WaitForOutput(kFirstPicture, std::chrono::seconds(20)))
        << "no picture drawn; the player said:\n" << player.Output();
    ASSERT_TRUE(player.WaitForSoundThread(std::chrono::seconds(5)))
        << "the recording's sound is not playing; the player said:\n" << player.Output();

    ASSERT_EQ(kill(player.Pid(), signal), 0);
    int status = 0;
    ASSERT_TRUE(player.WaitForExit(std::chrono::seconds(10), status))
        << "still running 10 s after signal " << signal << "; the player said:\n" << player.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << Explain(status) << "; the player said:\n" << player.Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, PlayerProgramTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });
