#include "WindowTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <string>

#include "AllRealPlayApi.h"
#include "DHPLAY.h"
#include "DynamicLibrary.h"
#include "HXPLAY.h"
#include "TAPLAY.h"
#include "XMPLAY.h"

void ProcessEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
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
