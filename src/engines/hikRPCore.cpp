#include "hikRPCore.h"

#include "AllRealPlayApi.h"
#include "DialectRPCImpl.h"

// The entry points that the binding unit resolved at program start.
namespace Api = AllRealPlayApi;

struct HikDialect {
    ENGINE_SHARED_ENTRIES(ENGINE_ENTRY, AllRealPlayApi, PlayM4_)
    // Spelled its own way, or its own.
    static constexpr auto &GetSdkVersion = Api::PlayM4_GetSDKVersion;
    static constexpr auto &SetFileEndCallBack = Api::PlayM4_SetFileEndCallback;
    static constexpr auto &GetJpeg = Api::PlayM4_GetJPEG;
    ENGINE_ENTRY(Api, PlayM4_, FreePort) ENGINE_ENTRY(Api, PlayM4_, SetDisplayBuf)
    ENGINE_ENTRY(Api, PlayM4_, RegisterDrawFun)
    using FramePos = PLAYM4_FRAME_POS;
    static constexpr auto &Handle = Api::PlayM4Handle;  // bound at program start

    static constexpr EngineDialect kEngine{
        .firstPort = -1,  // no port until SetPort
        .streamBufSize = 1000000,
        .series = 0,
        .boundAtStart = true,
        .display = EngineDialect::Display::LibraryPort,
        .indexTrace = "FileIndex Created.",
        .closeNeedsOpen = true,
        .repaintOnlyWhenAsked = true,
        .refusesNegativeSizes = true,
        .streamDisplayFrames = 1,
        .nothingToCloseAnswer = false,
        .inputRepeats = 5,
        .stopNeedsRunning = true,
        .stopAsksTwice = true,  // one refusal is asked again
        .stopRepaints = true,
        .speedNeedsEntry = true,
        .snapshot = EngineDialect::Snapshot::FromJpeg,
        .snapshotBitsPerPixel = 64,
        .snapshotHeaderBytes = 54,  // room for a bitmap header ahead of the pixels
        .picQuality = -1,           // all bits set, whatever the caller asked for
        .overlayOn = 1,
        .registersDrawFun = true,
        .clipBufferSize = 20480,
        // Passing no rectangle is what switches the region off; the switch
        // itself is always 1.
        .regionSwitch = EngineDialect::RegionSwitch::AlwaysOne,
        .regionOffWithoutRect = true,
    };
};

template class TDialectRPC<HikDialect>;

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFFu;  // the library's -1: value not known

uint32_t KnownOr(uint32_t value, uint32_t unknownAnswer) { return value == kUnknown ? unknownAnswer : value; }

}  // namespace

THikRPC::THikRPC() = default;

THikRPC::~THikRPC() { ReleaseLibrary(); }

uint32_t THikRPC::GetCurrentFrameNum() { return KnownOr(TDialectRPC::GetCurrentFrameNum(), 1); }
uint32_t THikRPC::GetPlayedTime() { return KnownOr(TDialectRPC::GetPlayedTime(), 0); }
uint32_t THikRPC::GetFileTime() { return KnownOr(TDialectRPC::GetFileTime(), 0); }

int32_t THikRPC::SetPort(int32_t port)
{
    GiveBackPort();
    int32_t newPort = port;
    if (Succeeds(Api::PlayM4_GetPort, &newPort)) {
        FPort = newPort;
        FPortAllocated = true;
    } else {
        FPort = port;  // no free port: the caller's number, not held
    }
    return 0;
}

void THikRPC::GiveBackPort()
{
    if (FPortAllocated)
        Ask(Api::PlayM4_FreePort, FPort);
    FPortAllocated = false;
}
