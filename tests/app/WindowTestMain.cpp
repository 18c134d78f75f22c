// The window layout and full-screen suites: the window under Qt's offscreen
// platform with two monitors side by side, its engines on the fake playback
// libraries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "AllRealPlayApi.h"
#include "DHPLAYBinding.h"
#include "DynamicLibrary.h"
#include "HXPLAYBinding.h"
#include "TAPLAYBinding.h"
#include "WindowTestScreens.h"
#include "XMPLAYBinding.h"
#include "WindowTestSupport.h"

namespace {

// Qt's offscreen platform reads its monitors from a JSON file named in the
// platform argument. With frame margins on, every top-level window gets a
// 2-pixel frame, so that outer and client bounds differ as under a window
// manager.
std::string WriteScreenConfig()
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("window_screens_" + std::to_string(getpid()) + ".json")).string();
    std::ofstream out(path);
    out << "{\"synchronousWindowSystemEvents\": true, \"windowFrameMargins\": true, \"screens\": ["
        << "{\"name\": \"primary\", \"x\": " << kPrimaryScreen.x() << ", \"y\": " << kPrimaryScreen.y()
        << ", \"width\": " << kPrimaryScreen.width() << ", \"height\": " << kPrimaryScreen.height()
        << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1},"
        << "{\"name\": \"second\", \"x\": " << kSecondScreen.x() << ", \"y\": " << kSecondScreen.y()
        << ", \"width\": " << kSecondScreen.width() << ", \"height\": " << kSecondScreen.height()
        << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    return path;
}

}  // namespace

bool RunsOnTestScreens()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.size() == 2 && screens[0]->geometry() == kPrimaryScreen &&
           screens[1]->geometry() == kSecondScreen;
}

int main(int argc, char **argv)
{
    // Only the offscreen platform is given monitors of ours; any other
    // platform named by the caller is used as it is.
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    std::string config;
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        config = WriteScreenConfig();
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    LoadFakePlaybackLibraries();
    const int result = RUN_ALL_TESTS();
    // Death tests run this program again with the same platform argument:
    // the file stays until the end.
    if (!config.empty())
        std::filesystem::remove(config);
    return result;
}
