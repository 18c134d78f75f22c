// Where the DH and XM engines depart from each other: the order of their stop
// and close calls, the ports they move, the end-of-file registration, the
// picture quality and what closing a stream asks. Each behaviour is one test
// run against both engines; the table below holds each engine's expected
// calls and answers.
#include "EngineFixture.h"

using namespace dhxm;

namespace {

using enginetest::CallList;
using enginetest::EntryCall;

// A port given to SetPort and the port the engine then stores.
struct PortMove {
    int32_t given, stored;
};

// What OpenFile registers its callbacks with.
struct Registration {
    int64_t fileRefProc, fileEndProc, self;
};

template <typename Traits>
struct Dialect;

template <>
struct Dialect<DHTraits> {
    static CallList Destruction(int32_t port)
    {
        using T = DHTraits;
        return {EntryCall<T>("Stop", {port}), EntryCall<T>("CloseFile", {port}), EntryCall<T>("CloseStream", {port}),
                EntryCall<T>("RealeseDDraw")};
    }
    // Ports 99 and 100 are moved.
    static std::vector<PortMove> PortMoves()
    {
        return {{100, 500}, {99, 499}, {98, 98}, {101, 101}, {0, 0}, {500, 500}, {-1, -1}};
    }
    // The base's answer: this engine does not report its binding.
    static constexpr bool kLibraryLoaded = false;
    static constexpr const char *kRecording = "/records/dah.dav";
    // Stops before closing; both callbacks before the open.
    static CallList OpenFile(bool accepted, const Registration &r)
    {
        using T = DHTraits;
        CallList calls = {
            EntryCall<T>("StopSound"),
            EntryCall<T>("Stop", {0}),
            EntryCall<T>("CloseFile", {0}),
            EntryCall<T>("SetFileRefCallBack", {0, r.fileRefProc, r.self}),
            EntryCall<T>("SetFileEndCallBack", {0, r.fileEndProc, r.self}),
            EntryCall<T>("OpenFile", {0, kAny}),
        };
        if (accepted)
            calls.push_back(EntryCall<T>("SetPicQuality", {0, 1}));
        calls.push_back(EntryCall<T>("GetLastError", {0}));
        return calls;
    }
    static CallList CloseFile()
    {
        using T = DHTraits;
        return {EntryCall<T>("StopSound"), EntryCall<T>("Stop", {0}), EntryCall<T>("CloseFile", {0})};
    }
    // The quality follows the argument.
    static constexpr int64_t kLowQuality = 0;
    // Only an open stream is closed.
    static CallList CloseStream(bool streamOpen)
    {
        return streamOpen ? CallList{EntryCall<DHTraits>("CloseStream", {0})} : CallList{};
    }
};

template <>
struct Dialect<XMTraits> {
    static CallList Destruction(int32_t port)
    {
        using T = XMTraits;
        return {EntryCall<T>("CloseFile", {port}), EntryCall<T>("CloseStream", {port}), EntryCall<T>("Stop", {port}),
                EntryCall<T>("RealeseDDraw")};
    }
    // Only port 100 is moved.
    static std::vector<PortMove> PortMoves() { return {{100, 500}, {99, 99}, {101, 101}, {0, 0}, {500, 500}, {-1, -1}}; }
    // The binding's answer.
    static constexpr bool kLibraryLoaded = true;
    static constexpr const char *kRecording = "/records/xm.264";
    // Stops after closing; the end-of-file callback only for an accepted file.
    static CallList OpenFile(bool accepted, const Registration &r)
    {
        using T = XMTraits;
        CallList calls = {
            EntryCall<T>("StopSound"),
            EntryCall<T>("CloseFile", {0}),
            EntryCall<T>("Stop", {0}),
            EntryCall<T>("SetFileRefCallBack", {0, r.fileRefProc, r.self}),
            EntryCall<T>("OpenFile", {0, kAny}),
        };
        if (accepted) {
            calls.push_back(EntryCall<T>("SetFileEndCallBack", {0, r.fileEndProc, r.self}));
            calls.push_back(EntryCall<T>("SetPicQuality", {0, 1}));
        }
        calls.push_back(EntryCall<T>("GetLastError", {0}));
        return calls;
    }
    static CallList CloseFile()
    {
        using T = XMTraits;
        return {EntryCall<T>("StopSound"), EntryCall<T>("CloseFile", {0}), EntryCall<T>("Stop", {0})};
    }
    // The quality is always high.
    static constexpr int64_t kLowQuality = 1;
    // Every stream close stops the port, after closing an open stream.
    static CallList CloseStream(bool streamOpen)
    {
        using T = XMTraits;
        return streamOpen ? CallList{EntryCall<T>("CloseStream", {0}), EntryCall<T>("Stop", {0})} : CallList{EntryCall<T>("Stop", {0})};
    }
};

CallList Joined(CallList first, const CallList &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The position of the call named `name` in `calls`, or -1.
int IndexOf(const CallList &calls, const std::string &name)
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].name == name)
            return static_cast<int>(i);
    return -1;
}

template <typename Traits>
class DialectDeparture : public EngineTest<Traits> {
protected:
    using D = Dialect<Traits>;
    using Engine = typename Traits::Engine;

    Registration Callbacks() const
    {
        return {Ptr(reinterpret_cast<void *>(&Engine::FileRefProc)),
                Ptr(reinterpret_cast<void *>(&Engine::FileEndProc)), Ptr(this->engine_.get())};
    }
};

TYPED_TEST_SUITE(DialectDeparture, EngineTraits, TraitsName);

TYPED_TEST(DialectDeparture, DestructionStopsClosesAndReleasesInTheEnginesOrder)
{
    this->engine_->SetPort(3);
    this->engine_.reset();
    EXPECT_TRUE(CallsAre(this->Calls(), TestFixture::D::Destruction(3)));
}

TYPED_TEST(DialectDeparture, SetPortMovesTheEnginesPortsAndAsksNothing)
{
    for (const PortMove &c : TestFixture::D::PortMoves()) {
        EXPECT_EQ(this->engine_->SetPort(c.given), 0);
        EXPECT_EQ(this->engine_->FPort, c.stored) << c.given;
    }
    EXPECT_TRUE(CallsAre(this->Calls(), {}));
}

TYPED_TEST(DialectDeparture, LibraryLoadedAsksNothing)
{
    EXPECT_EQ(this->engine_->LibraryLoaded(), TestFixture::D::kLibraryLoaded);
    EXPECT_TRUE(CallsAre(this->Calls(), {}));
}

TYPED_TEST(DialectDeparture, OpenFileCallSequence)
{
    const std::string recording = TestFixture::D::kRecording;
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        this->Forget();
        this->fake_->SetResult(this->N("OpenFile"), accepted ? 1 : 0);
        EXPECT_EQ(this->engine_->OpenFile(recording), accepted);
        const CallList expected = TestFixture::D::OpenFile(accepted, this->Callbacks());
        ASSERT_TRUE(CallsAre(this->Calls(), expected));
        EXPECT_EQ(this->Calls()[IndexOf(expected, this->N("OpenFile"))].text, recording);
        EXPECT_EQ(this->engine_->FOpened, accepted);
    }
}

TYPED_TEST(DialectDeparture, CloseFileStopsAndClosesInTheEnginesOrder)
{
    for (const bool repaint : {false, true}) {  // the argument changes no call
        SCOPED_TRACE(repaint);
        this->Forget();
        EXPECT_TRUE(this->engine_->CloseFile(repaint));
        EXPECT_TRUE(CallsAre(this->Calls(), TestFixture::D::CloseFile()));
    }
}

TYPED_TEST(DialectDeparture, PictureQuality)
{
    EXPECT_TRUE(this->engine_->SetPicQuality(true));
    EXPECT_TRUE(this->engine_->SetPicQuality(false));
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("SetPicQuality", {0, 1}),
                                         this->C("SetPicQuality", {0, TestFixture::D::kLowQuality})}));
}

TYPED_TEST(DialectDeparture, CloseStreamAnswersTheLibraryAndAlwaysClearsOpened)
{
    EXPECT_TRUE(this->engine_->CloseStream());  // nothing open
    EXPECT_TRUE(CallsAre(this->Calls(), TestFixture::D::CloseStream(false)));
    EXPECT_FALSE(this->engine_->FOpened);

    const uint8_t head[4] = {};
    for (const int64_t answer : {1, 0}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(this->engine_->OpenStream(head, 4));
        this->Forget();
        this->fake_->SetResult(this->N("CloseStream"), answer);
        EXPECT_EQ(this->engine_->CloseStream(), answer != 0);
        EXPECT_TRUE(CallsAre(this->Calls(), TestFixture::D::CloseStream(true)));
        EXPECT_FALSE(this->engine_->FOpened);  // cleared in every case
        this->fake_->Reset();
    }
}

// A busy port (error 2) is closed as CloseStream closes it, and the open is
// tried once more only when that close succeeded.
TYPED_TEST(DialectDeparture, OpenStreamOnABusyPortClosesAndRetriesOnce)
{
    using D = typename TestFixture::D;
    const uint8_t head[40] = {};
    const ExpectedCall open = this->C("OpenStream", {0, Ptr(head), 40, TypeParam::kStreamBufSize});
    const CallList attempt = {this->C("SetDDrawDevice", {0, 0}), open, this->C("GetLastError", {0})};

    // Nothing open: the close succeeds, the second open is made.
    this->fake_->QueueResults(this->N("OpenStream"), {0, 1});
    this->fake_->SetResult(this->N("GetLastError"), 2);
    EXPECT_TRUE(this->engine_->OpenStream(head, 40));
    EXPECT_TRUE(CallsAre(this->Calls(), Joined(Joined(attempt, D::CloseStream(false)), {open})));
    EXPECT_TRUE(this->engine_->FOpened);

    // A stream is open and the library refuses to close it: no second open.
    this->Forget();
    this->fake_->SetResult(this->N("OpenStream"), 0);
    this->fake_->SetResult(this->N("GetLastError"), 2);
    this->fake_->SetResult(this->N("CloseStream"), 0);
    EXPECT_FALSE(this->engine_->OpenStream(head, 40));
    EXPECT_TRUE(CallsAre(this->Calls(), Joined(attempt, D::CloseStream(true))));
    EXPECT_FALSE(this->engine_->FOpened);

    // The second open is refused too: no third.
    this->Forget();
    this->fake_->SetResult(this->N("OpenStream"), 0);
    this->fake_->SetResult(this->N("GetLastError"), 2);
    EXPECT_FALSE(this->engine_->OpenStream(head, 40));
    EXPECT_EQ(this->fake_->Count(this->N("OpenStream")), 2);
}

}  // namespace
