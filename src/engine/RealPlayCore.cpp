/*
 * Names a recording's device series from its first bytes, finds a library's extension table, and
 * implements the shared part of TRPCBase. Engines call BeginOpen before opening a file and a
 * Complete helper after each library answer. Those helpers, and StepFaster and StepSlower, set
 * FPlayState, FPlaying, FOpened and FSpeed, then report the state through FireState.
 */
#include "RealPlayCore.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "playback/include/playext.h"
#include "DynamicLibrary.h"

#include "Files.h"
#include "SysTime.h"

// ---------------------------------------------------------------------------
// Sniffer

TDeviceSeries DetectSeries(const std::string &fileName, int32_t fallback, int32_t riffSeries)
{
    TDeviceSeries result = 0;
    bool found = false;

    SharedReadFile file;
    // A missing or short file answers 0, the index of series 0, without consulting fallback.
    if (!file.Open(fileName))
        return 0;
    unsigned char b[21] = {};
    if (file.Read(b, 6) < 6)
        return 0;  // the file closes with `file`
    // Ends the head at six characters when the six bytes read hold no zero byte.
    b[6] = 0;

    // The head runs up to the first zero byte; the short head is its first
    // four characters.
    std::string head(reinterpret_cast<const char *>(b));
    std::string shortHead = head.substr(0, 4);

    // The fixed byte patterns cannot match a RIFF file, since that begins with 'R'.
    if ((b[0] == 0x19 || b[0] == 0x0A) && b[1] == 0x00) {
        result = 7;
        found = true;
    } else if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x01 && b[3] == 0xAA) {
        result = 25;
        found = true;
    } else if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x01 && b[3] == 0xB6 && b[4] == 0x48) {
        result = 28;
        found = true;
    }

    if (shortHead == "RIFF") {
        if (b[4] == 0x00 && b[5] == 0x15) {
            result = 21;
            found = true;
        } else if (riffSeries > 0) {
            result = static_cast<TDeviceSeries>(riffSeries);
            found = true;
        }
    }

    // The head is upper-cased and looked up as a substring of each entry: "HXVS" finds index 10
    // before 15, and "IMKH" finds index 0 inside "4HKH_IMKH".
    if (!found && !shortHead.empty()) {
        for (char &c : shortHead)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        for (int i = 0; i < kSeriesCount; ++i) {
            if (std::strstr(SeriesMagic[i], shortHead.c_str()) != nullptr) {
                result = static_cast<TDeviceSeries>(i);
                found = true;
                break;
            }
        }
    }

    // fallback counts from 1: fallback 1 gives series 0, and fallback 0 keeps result 0.
    if (!found && fallback > 0)
        result = static_cast<TDeviceSeries>(fallback - 1);
    return result;
}

// ---------------------------------------------------------------------------
// Extension table

const PLAYEXT_TABLE *FindExtensions(HMODULE library)
{
    if (!library)
        return nullptr;
    using GetTable = const PLAYEXT_TABLE *(PLAYAPI *)();
    auto getTable = reinterpret_cast<GetTable>(GetProcAddress(library, "PlayerExt_GetTable"));
    if (!getTable)
        return nullptr;
    const PLAYEXT_TABLE *table = getTable();
    // Every member of version 1 must lie within the table the library built.
    constexpr size_t kVersion1Size = offsetof(PLAYEXT_TABLE, SelectCamera) + sizeof(PLAYEXT_TABLE::SelectCamera);
    if (!table || table->version < 1 || table->size < kVersion1Size)
        return nullptr;
    return table;
}

// ---------------------------------------------------------------------------
// Engine base

TRPCBase::~TRPCBase()
{
    // FreeBlocks copes with a null list; reset then drops the vector itself.
    FreeBlocks();
    FBlocks.reset();
}

void TRPCBase::BaseCreate()
{
    FSoundOn = false;
    FPlaying = false;
    FOpened = false;
    FBlocks = std::make_unique<std::vector<void *>>();
}

int32_t TRPCBase::SetPort(int32_t port)
{
    FPort = port;
    return 0;
}

bool TRPCBase::LibraryLoaded() { return false; }

int32_t TRPCBase::CatchPicEx(intptr_t, intptr_t, const std::string &) { return 0; }

int32_t TRPCBase::ReservedText(const std::string &, intptr_t) { return 0; }

void TRPCBase::ReservedProc() {}

int32_t TRPCBase::ReservedQuery(intptr_t) { return 0; }

std::string TRPCBase::ReservedTextQuery(intptr_t) { return {}; }

int32_t TRPCBase::ReservedQuery2(intptr_t) { return 0; }

std::string TRPCBase::GetSpeedText() const
{
    switch (FSpeed) {
    case -4: return "1/16x";
    case -3: return "1/8x";
    case -2: return "1/4x";
    case -1: return "1/2x";
    case 1: return "1x";
    case 2: return "4x";
    case 3: return "8x";
    case 4: return "16x";
    // Levels 2 to 4 read 4x, 8x and 16x, so no level reads 2x; level 0 and out-of-range values
    // give the default text.
    default: return "正常";
    }
}

void TRPCBase::FreeBlocks()
{
    if (!FBlocks)
        return;
    for (void *block : *FBlocks)
        std::free(block);
    FBlocks->clear();
}

void TRPCBase::FireState(TPlayState state)
{
    if (FOnStateChange)
        FOnStateChange(this, state);
}

void TRPCBase::BeginOpen()
{
    FPlayState = psOpen;
    FireState(psOpen);
}

bool TRPCBase::CompleteOpen(const std::string &fileName, bool opened)
{
    if (opened) {
        FFileName = fileName;
        SetPicQuality(true);
    }
    FOpened = opened;
    return opened;
}

bool TRPCBase::CompleteClose(bool closed, bool invalidate)
{
    FPlaying = false;
    if (closed) {
        FPlayState = psStop;
        FOpened = false;
        if (invalidate && FVideoWnd)
            pf_invalidate(FVideoWnd, 1);
        FireState(psStop);
    }
    return closed;
}

bool TRPCBase::CompletePlay(bool played)
{
    if (played) {
        FPlaying = true;
        FPlayState = psPlay;
        // A new play starts at normal speed with no B frames thrown, undoing any earlier Fast.
        FSpeed = 0;
        ThrowBFrameNum(0);
    }
    FireState(FPlayState);
    return played;
}

bool TRPCBase::CompletePause(bool pause, bool done)
{
    // Resuming (pause false) leaves FPlayState as it was; either way the current state is fired.
    if (pause && done)
        FPlayState = psPause;
    FireState(FPlayState);
    return done;
}

bool TRPCBase::CompleteStop(bool stopped)
{
    if (stopped) {
        FSpeed = 0;
        FPlaying = false;
        FPlayState = psStop;
        FireState(psStop);
    }
    return stopped;
}

void TRPCBase::StepFaster()
{
    FPlayState = psFast;
    // From 0, the first step reaches 1 ("1x") without throwing B frames; the second reaches 2 and
    // calls ThrowBFrameNum(2).
    if (FSpeed < kSpeedMax)
        ++FSpeed;
    if (FSpeed > 1)
        ThrowBFrameNum(2);
    FireState(psFast);
}

void TRPCBase::StepSlower()
{
    FPlayState = psSlow;
    if (FSpeed > kSpeedMin)
        --FSpeed;
    // B frames return only at level 0 or below: stepping from 2 to 1 keeps the earlier
    // ThrowBFrameNum(2).
    if (FSpeed <= 0)
        ThrowBFrameNum(0);
    FireState(psSlow);
}

void TRPCBase::OfferWithRetry(const std::function<bool()> &offer, int repeats)
{
    // At most repeats + 1 tries: 0 means one offer, and 3 means up to four offers with three 1 ms
    // sleeps.
    if (offer())
        return;
    for (int i = 0; i < repeats; ++i) {
        Sleep(1);
        if (offer())
            return;
    }
}

void TRPCBase::NotifyFileEnd(HWND window, UINT message)
{
    if (FOnFileEnd)
        FOnFileEnd(this);
    // FPort passes through intptr_t, so a negative port is sign-extended into WPARAM; posting does
    // not wait for the window thread.
    pf_post_message(window, message, static_cast<WPARAM>(static_cast<intptr_t>(FPort)), 0);
}
