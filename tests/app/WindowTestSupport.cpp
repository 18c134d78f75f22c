#include "WindowTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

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
