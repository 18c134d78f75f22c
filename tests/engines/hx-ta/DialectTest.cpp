// Where the HX and TA engines depart from each other: construction and
// destruction, the end-of-file message, the open and close sequences, the
// stream open, the picture quality, seeking with nothing open and the extended
// snapshot. Each behaviour is one test run against both engines; the table
// below holds each engine's expected calls and answers.
#include <chrono>

#include "DebugOutput.h"
#include "HxTaTestSupport.h"

namespace hxta {
namespace {

using enginetest::CallList;
using enginetest::EntryCall;

// What CloseFile with nothing open does, from the given state.
struct CloseWithNothingOpen {
    TPlayState before;
    bool answer;
    std::vector<std::string> calls;  // entries on the engine's port (StopSound takes none)
    std::vector<TPlayState> events;
    int invalidations;
};

template <typename Traits>
struct Dialect;

template <>
struct Dialect<HXTraits> {
    using T = HXTraits;
    static bool Loaded() { return HXPLAY::HXPlayLoaded; }
    // The port comes with the first SetPort, the display with it.
    static constexpr int32_t kPort = -1;
    static constexpr int32_t kStreamBufSize = 2000000;
    static constexpr TDeviceSeries kSeries = 10;
    static CallList Construction() { return {}; }
    // This engine does not report its binding.
    static constexpr bool kLibraryLoaded = false;
    // Only an open file is stopped and closed; the display of the port is
    // always released.
    static CallList Destruction(int32_t port, bool opened)
    {
        if (!opened)
            return {EntryCall<T>("RealeseDDrawEx", {port})};
        return {EntryCall<T>("Stop", {port}), EntryCall<T>("CloseFile", {port}), EntryCall<T>("CloseStream", {port}),
                EntryCall<T>("RealeseDDrawEx", {port})};
    }
    // The message is kept until the next open.
    static CallList NotifyMessage(HWND, uint32_t) { return {}; }
    static constexpr const char *kRecording = "a.hxv";
    // On a fresh engine nothing is closed; the message is handed over after
    // the open, and the error code is asked for.
    static CallList OpenFile(HWND window, uint32_t message)
    {
        return {
            EntryCall<T>("SetFileRefCallBack", {kTestPort, FunctionPtr(&THXRPC::FileRefProc), kAny}),
            EntryCall<T>("SetFileEndCallBack", {kTestPort, FunctionPtr(&THXRPC::FileEndProc), kAny}),
            EntryCall<T>("OpenFile", {kTestPort, kAny}),
            EntryCall<T>("SetFileEndMsg", {kTestPort, Ptr(window), message}),
            EntryCall<T>("SetPicQuality", {kTestPort, 1}),
            EntryCall<T>("GetLastError", {kTestPort}),
        };
    }
    // The error code goes to the debug output.
    static std::vector<std::string> OpenDebugLines() { return {"0"}; }
    // Nothing was open: no close, no psStop.
    static std::vector<TPlayState> OpenEvents() { return {psOpen}; }
    // Refused at once, with no call, no event and no repaint.
    static CloseWithNothingOpen CloseNothingOpen() { return {psStop, false, {}, {}, 0}; }
    // The shared sound is stopped, and the library is given time to settle.
    static CallList CloseOpenFile()
    {
        return {EntryCall<T>("StopSoundShare", {kTestPort}), EntryCall<T>("Stop", {kTestPort}), EntryCall<T>("CloseFile", {kTestPort})};
    }
    static constexpr std::chrono::milliseconds kCloseSettles{100};
    // The device, then the timer, then the open.
    static CallList OpenStream(const uint8_t *head, int32_t size)
    {
        return {EntryCall<T>("SetDDrawDevice", {kTestPort, 0}), EntryCall<T>("SetTimerType", {kTestPort, 2, 0}),
                EntryCall<T>("OpenStream", {kTestPort, Ptr(head), size, kStreamBufSize})};
    }
    // The quality is always high.
    static constexpr int64_t kLowQuality = 1;
    static constexpr bool kSeeksWithNothingOpen = true;
    static constexpr bool kOffersCatchPicEx = true;
};

template <>
struct Dialect<TATraits> {
    using T = TATraits;
    static bool Loaded() { return TAPLAY::TAPlayLoaded; }
    static constexpr int32_t kPort = 0;
    static constexpr int32_t kStreamBufSize = 1000000;
    static constexpr TDeviceSeries kSeries = 28;
    // Every construction prepares the library's one display.
    static CallList Construction() { return {EntryCall<T>("InitDDraw", {0})}; }
    static constexpr bool kLibraryLoaded = true;
    // Stopped and closed in every case.
    static CallList Destruction(int32_t port, bool)
    {
        return {EntryCall<T>("Stop", {port}), EntryCall<T>("CloseFile", {port}), EntryCall<T>("CloseStream", {port}),
                EntryCall<T>("RealeseDDraw")};
    }
    // The message goes to the library at once.
    static CallList NotifyMessage(HWND window, uint32_t message)
    {
        return {EntryCall<T>("SetFileEndMsg", {kTestPort, Ptr(window), message})};
    }
    static constexpr const char *kRecording = "a.tan";
    // Sound and playback are stopped first; no error code is asked for.
    static CallList OpenFile(HWND, uint32_t)
    {
        return {
            EntryCall<T>("StopSound"),
            EntryCall<T>("Stop", {kTestPort}),
            EntryCall<T>("SetFileRefCallBack", {kTestPort, FunctionPtr(&TTARPC::FileRefProc), kAny}),
            EntryCall<T>("SetFileEndCallBack", {kTestPort, FunctionPtr(&TTARPC::FileEndProc), kAny}),
            EntryCall<T>("OpenFile", {kTestPort, kAny}),
            EntryCall<T>("SetPicQuality", {kTestPort, 1}),
        };
    }
    static std::vector<std::string> OpenDebugLines() { return {}; }
    static std::vector<TPlayState> OpenEvents() { return {psStop, psOpen}; }
    // Still stops, succeeds, fires psStop and repaints.
    static CloseWithNothingOpen CloseNothingOpen() { return {psPlay, true, {"StopSound", "Stop"}, {psStop}, 1}; }
    static CallList CloseOpenFile()
    {
        return {EntryCall<T>("StopSound"), EntryCall<T>("Stop", {kTestPort}), EntryCall<T>("CloseFile", {kTestPort})};
    }
    static constexpr std::chrono::milliseconds kCloseSettles{0};
    // Only the device before the open.
    static CallList OpenStream(const uint8_t *head, int32_t size)
    {
        return {EntryCall<T>("SetDDrawDevice", {kTestPort, 0}),
                EntryCall<T>("OpenStream", {kTestPort, Ptr(head), size, kStreamBufSize})};
    }
    // The quality follows the argument.
    static constexpr int64_t kLowQuality = 0;
    static constexpr bool kSeeksWithNothingOpen = false;
    static constexpr bool kOffersCatchPicEx = false;
};

template <typename Traits>
class DialectDeparture : public EngineTest<Traits> {
protected:
    using D = Dialect<Traits>;
    using Engine = typename Traits::Engine;
};

TYPED_TEST_SUITE(DialectDeparture, BothEngines, EngineName);

TYPED_TEST(DialectDeparture, ConstructionSetsTheFieldsAndMakesTheEnginesCalls)
{
    using D = typename TestFixture::D;
    EXPECT_TRUE(CallsAre(this->constructionCalls_, D::Construction()));
    EXPECT_TRUE(D::Loaded());
    typename TestFixture::Engine fresh;
    EXPECT_TRUE(CallsAre(this->Calls(), D::Construction()));
    EXPECT_EQ(fresh.FPort, D::kPort);
    EXPECT_EQ(fresh.FStreamBufSize, D::kStreamBufSize);
    EXPECT_EQ(fresh.FReserved, 100000);
    EXPECT_EQ(fresh.FDDrawDevice, 0);
    EXPECT_EQ(fresh.FPlayState, psStop);
    EXPECT_EQ(fresh.FSeries, D::kSeries);
    EXPECT_FALSE(fresh.FOpened);
    EXPECT_FALSE(fresh.FPlaying);
    EXPECT_FALSE(fresh.FSoundOn);
    EXPECT_EQ(fresh.FBlocks, nullptr);
    EXPECT_EQ(fresh.FNotifyWnd, nullptr);
    EXPECT_EQ(fresh.FNotifyMsg, 0u);
}

TYPED_TEST(DialectDeparture, EveryConstructionMakesTheEnginesCallsButBindsOnce)
{
    using D = typename TestFixture::D;
    const HMODULE handle = TypeParam::Handle();
    auto first = std::make_unique<typename TestFixture::Engine>();
    auto second = std::make_unique<typename TestFixture::Engine>();
    const CallList once = D::Construction();
    CallList twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_TRUE(CallsAre(this->Calls(), twice));
    EXPECT_EQ(TypeParam::Handle(), handle);
    this->Forget();
    EXPECT_EQ(second->LibraryLoaded(), D::kLibraryLoaded);
    EXPECT_TRUE(this->Calls().empty());  // the answer asks the library nothing
}

TYPED_TEST(DialectDeparture, DestructionClosesAndReleasesAsTheEngineDoes)
{
    struct Row {
        const char *what;
        bool opened;
        int32_t port;
    };
    for (const Row &row : {Row{"nothing open", false, 4}, Row{"no port yet", false, -1}, Row{"file open", true, 4},
                           Row{"file open on another port", true, 6}}) {
        SCOPED_TRACE(row.what);
        auto doomed = std::make_unique<typename TestFixture::Engine>();
        doomed->FPort = row.port;
        doomed->FOpened = row.opened;
        this->Forget();
        doomed.reset();
        EXPECT_TRUE(CallsAre(this->Calls(), TestFixture::D::Destruction(row.port, row.opened)));
    }
}

TYPED_TEST(DialectDeparture, NotifyMessageIsKeptAndHandedOverAsTheEngineDoes)
{
    this->engine_->SetNotifyMessage(this->window_.Handle(), WM_PLAYEND);
    EXPECT_TRUE(CallsAre(this->Calls(), TestFixture::D::NotifyMessage(this->window_.Handle(), WM_PLAYEND)));
    EXPECT_EQ(this->engine_->FNotifyWnd, this->window_.Handle());
    EXPECT_EQ(this->engine_->FNotifyMsg, WM_PLAYEND);
}

TYPED_TEST(DialectDeparture, OpenOnAFreshEngine)
{
    using D = typename TestFixture::D;
    this->engine_->SetNotifyMessage(this->window_.Handle(), WM_PLAYEND);
    this->Forget();
    this->fake_->SetResult(this->N("GetLastError"), 0);
    DebugCapture debug;
    EXPECT_TRUE(this->engine_->OpenFile(D::kRecording));
    const auto calls = this->Calls();
    ASSERT_TRUE(CallsAre(calls, D::OpenFile(this->window_.Handle(), WM_PLAYEND)));
    // Both callbacks carry the engine as their user value.
    for (const FakeCall &call : calls) {
        if (call.name == this->N("SetFileRefCallBack") || call.name == this->N("SetFileEndCallBack")) {
            EXPECT_EQ(call.args[2], Ptr(this->engine_.get())) << call.name;
        }
    }
    EXPECT_EQ(debug.Lines(), D::OpenDebugLines());
    EXPECT_EQ(this->events_, D::OpenEvents());
    EXPECT_EQ(this->engine_->FPlayState, psOpen);
}

TYPED_TEST(DialectDeparture, CloseWithNothingOpen)
{
    const CloseWithNothingOpen expected = TestFixture::D::CloseNothingOpen();
    this->engine_->FPlayState = expected.before;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(this->engine_->CloseFile(true), expected.answer);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    CallList calls;
    for (const std::string &entry : expected.calls)
        calls.push_back(entry == "StopSound" ? this->C(entry) : this->C(entry, {kTestPort}));
    EXPECT_TRUE(CallsAre(this->Calls(), calls));
    EXPECT_EQ(this->engine_->FPlayState, psStop);
    EXPECT_EQ(this->events_, expected.events);
    EXPECT_EQ(this->window_.Invalidations(true), expected.invalidations);
    // The settling pause belongs to a real close only.
    EXPECT_LT(elapsed, std::chrono::milliseconds(100));
}

TYPED_TEST(DialectDeparture, CloseOfAnOpenFile)
{
    this->OpenQuietly();
    this->engine_->FPlaying = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(this->engine_->CloseFile(false));  // the argument changes nothing
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(CallsAre(this->Calls(), TestFixture::D::CloseOpenFile()));
    EXPECT_GE(elapsed, TestFixture::D::kCloseSettles);
    EXPECT_EQ(this->events_, std::vector<TPlayState>{psStop});
    EXPECT_EQ(this->window_.Invalidations(true), 1);
    EXPECT_FALSE(this->engine_->FPlaying);
    EXPECT_FALSE(this->engine_->FOpened);
}

TYPED_TEST(DialectDeparture, StreamOpenSetsTheDeviceFirst)
{
    static const uint8_t head[16] = {};
    EXPECT_TRUE(this->engine_->OpenStream(head, 16));
    EXPECT_TRUE(CallsAre(this->Calls(), TestFixture::D::OpenStream(head, 16)));
    EXPECT_TRUE(this->engine_->FOpened);
}

TYPED_TEST(DialectDeparture, PictureQuality)
{
    EXPECT_TRUE(this->engine_->SetPicQuality(false));
    EXPECT_TRUE(this->engine_->SetPicQuality(true));
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("SetPicQuality", {kTestPort, TestFixture::D::kLowQuality}),
                                         this->C("SetPicQuality", {kTestPort, 1})}));
}

TYPED_TEST(DialectDeparture, SeekingWithNothingOpenAndWhileOpen)
{
    const bool asks = TestFixture::D::kSeeksWithNothingOpen;
    const ExpectedCall seek = this->C("SetPlayedTimeEx", {kTestPort, 30000});
    EXPECT_EQ(this->engine_->SetPlayedTime(30), asks);
    EXPECT_TRUE(CallsAre(this->Calls(), asks ? CallList{seek} : CallList{}));
    this->OpenQuietly();
    EXPECT_TRUE(this->engine_->SetPlayedTime(30));
    EXPECT_TRUE(CallsAre(this->Calls(), {seek}));
}

TYPED_TEST(DialectDeparture, ExtendedSnapshot)
{
    this->fake_->SetResult(this->N("CatchPicEx"), 7);
    if (TestFixture::D::kOffersCatchPicEx) {
        // Asks for a JPEG and answers the library's value.
        EXPECT_EQ(this->engine_->CatchPicEx(11, 22, "shot.jpg"), 7);
        ASSERT_TRUE(CallsAre(this->Calls(), {this->C("CatchPicEx", {kTestPort, kAny, 0})}));
        EXPECT_EQ(this->Calls()[0].text, "shot.jpg");
    } else {
        EXPECT_EQ(this->engine_->CatchPicEx(1, 2, "shot.jpg"), 0);
        EXPECT_TRUE(this->Calls().empty());
    }
}

}  // namespace
}  // namespace hxta
