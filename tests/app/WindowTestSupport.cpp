/*
 * Implements the helpers shared by the window suites: a time-bounded event pump, binding each
 * engine's library from the build's "full" fake folder, a small HXVS file, a label-fit check, and
 * the FakeHxWindowTest fixture. RunFakeHxWindowSuites binds the fakes and then makes the shared HX
 * fake, which each fixture dereferences into `hx` when it is constructed.
 */
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <string>

#include "AllRealPlayApi.h"
#include "DHPLAYBinding.h"
#include "DynamicLibrary.h"
#include "HXPLAYBinding.h"
#include "TAPLAYBinding.h"
#include "XMPLAYBinding.h"

void ProcessEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Each call is capped at 5 ms, so the pump overruns `ms` by about that much at most.
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void LoadFakePlaybackLibraries()
{
    SetLibraryFolder(std::string(FAKELIB_DIR) + "/full");
    AllRealPlayApi::LoadRealPlayApi();
    HXPLAY::LoadHXPlay();
    DHPLAY::LoadDHPlay();
    XMPLAY::LoadXMPlay();
    TAPLAY::LoadTAPlay();
}

void WriteHxvRecording(const std::string &path)
{
    std::ofstream out(path, std::ios::binary);
    out << "HXVS\x01\x02";
    for (int i = 0; i < 250; ++i)
        out << static_cast<char>(i);
}

bool TextFits(const QLabel *label)
{
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->width();
}

std::unique_ptr<FakeLibrary> FakeHxWindowTest::fakeHx;

FakeHxWindowTest::FakeHxWindowTest(const std::string &folder)
    : dir_(std::filesystem::temp_directory_path() / (folder + "_" + std::to_string(getpid())))
{
}

void FakeHxWindowTest::TearDown()
{
    window.reset();
    std::filesystem::remove_all(dir_);
}

int RunFakeHxWindowSuites(int argc, char **argv)
{
    // Only an unset platform is replaced, before QApplication reads it.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    LoadFakePlaybackLibraries();
    // Made after the libraries are bound and before any fixture exists.
    FakeHxWindowTest::fakeHx = std::make_unique<FakeLibrary>(HXPLAY::HXPlayHandle);
    const int result = RUN_ALL_TESTS();
    FakeHxWindowTest::fakeHx.reset();
    return result;
}
