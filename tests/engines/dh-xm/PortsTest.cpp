// The DH and XM engines on ports other than 0: every operation is run on a
// few ports, and every library call it makes on a port must carry the
// engine's port, the probe port 92 or, for QueryFileTime, port 0. An engine
// that passed 0 (or anything else) in place of its port fails here.
#include <functional>
#include <set>

#include "../PortCheck.h"
#include "EngineFixture.h"

using namespace dhxm;
using enginetest::CallsInclude;
using enginetest::EveryPortCallCarries;
using enginetest::PortTakingEntries;

namespace {

// A port given to SetPort and the port the engine then plays on. No case
// plays on 0 or 92, so that a call made on the playback port, port 0 or the
// probe port in place of another is told apart.
struct PortCase {
    // The port handed to SetPort. Only some values are moved: the DH table turns 99 into 499 and
    // 100 into 500, while XM keeps 99 and turns 100 into 500.
    int32_t given;
    // The FPort the engine ends up with. Every port-taking call of a PortUse::Engine row must
    // carry this value, and RunRows asserts it before running the row.
    int32_t carried;
};

// Declared only. Each engine gets a specialisation naming its library header, its port table and
// the entries its snapshot goes through.
template <typename Traits>
struct PortTraits;

template <>
struct PortTraits<DHTraits> {
    // The header is read from PLAYBACK_INCLUDE_DIR by PortTakingEntries. The names it yields are
    // the only calls the port check looks at.
    static constexpr const char *kHeader = "DHPLAY.h";
    // 499 is the highest port of the libraries' port table; 99 and 100 are
    // moved by this engine.
    static std::vector<PortCase> Ports() { return {{3, 3}, {499, 499}, {99, 499}, {100, 500}}; }
    // The snapshot goes through a JPEG buffer of the engine's own.
    static std::vector<std::string> SnapshotEntries() { return {"GetPictureSize", "GetPicJPEG"}; }
};

// The XM specialisation differs from DH in its header, in the port 99 case and in its snapshot
// entries.
template <>
struct PortTraits<XMTraits> {
    // The XM header that names which XM entries take a port.
    static constexpr const char *kHeader = "XMPLAY.h";
    // Unlike DH, 99 stays 99 here, but 100 is still carried as 500.
    static std::vector<PortCase> Ports() { return {{3, 3}, {499, 499}, {99, 99}, {100, 500}}; }
    // The library writes the snapshot file itself.
    static std::vector<std::string> SnapshotEntries() { return {"CatchPic"}; }
};

// What the stream and picture operations hand over.
const uint8_t kHead[40] = {};
// The rows use only the addresses and sizes of these zeroed buffers. Their contents are never
// checked.
const uint8_t kData[64] = {};
// The bitmap handed to ConvertToBmpFile, which takes no port, so its row checks the call made
// after it.
const uint8_t kBitmap[16] = {};

// Which port an operation's calls must carry.
enum class PortUse { Engine, Probe, Zero };

// Table-driven fixture. Each Row runs on a fresh engine for every PortCase, and only the calls its
// operation makes are checked.
template <typename Traits>
class Ports : public EngineTest<Traits> {
protected:
    using Engine = typename Traits::Engine;

    // What a table row can reach: the engine, the fake, names and files.
    struct Context {
        // The fixture itself, so rows can reach recording_, folder_ and engine_. The destruction
        // row resets engine_ through it.
        Ports &test;
        // The engine made by FreshEngineOn for this row.
        Engine &e;
        // The fake that prepare scripts with results, queued answers and output bytes.
        FakeLibrary &fake;
        // Forwards to the fixture's N, so rows name entries by the bare suffixes also used in
        // Row::entries.
        std::string N(const std::string &suffix) const { return test.N(suffix); }
    };

    // One operation and what its calls must show.
    struct Row {
        // Shown by SCOPED_TRACE when a row fails.
        const char *what;
        // May be null. RunRows only calls it when set.
        std::function<void(Context &)> prepare;  // state and scripts; its calls are not checked
        std::function<void(Context &)> operation;
        // Picks the port expected in RunRows: the carried port, kProbePort, or 0.
        PortUse port;
        // Each name must appear among the operation's calls. Other calls may appear too, since
        // CallsInclude checks presence, not the exact sequence.
        std::vector<std::string> entries;  // suffixes the operation must call
    };

    // A fresh engine on `given`, watched by the fixture, with nothing
    // recorded yet.
    void FreshEngineOn(int32_t given)
    {
        this->engine_.reset();
        // A new engine per row keeps one row's open file, stream or speed from carrying over into
        // the next row.
        this->engine_ = std::make_unique<Engine>();
        // Re-attaches the fixture's watchers to the new engine, as SetUp does after CreateEngine.
        this->WatchEngine();
        // SetPort runs before Forget, so whatever it calls is not part of the check.
        this->engine_->SetPort(given);
        // Clears the recorded calls, so the mark in RunRows starts after setup.
        this->Forget();
    }

    // Built afresh on each RunRows call. The lambdas capture no port, so one table serves every
    // PortCase.
    std::vector<Row> Rows()
    {
        // The prepare step for rows that need an open file. It opens the fixture's recording_,
        // which is real data on disk.
        const auto open = [](Context &c) { ASSERT_TRUE(c.e.OpenFile(c.test.recording_)); };
        // The prepare step for stream rows. It opens a stream with the 40-byte zero head.
        const auto openStream = [](Context &c) { ASSERT_TRUE(c.e.OpenStream(kHead, sizeof kHead)); };
        // Only this value is expected to reach SetDisplayCallBack. The row checks the port, not
        // the pointer.
        void *const displayCallback = reinterpret_cast<void *>(0x4242);
        return {
            // Queries.
            {"GetFrameRate", nullptr, [](Context &c) { c.e.GetFrameRate(); }, PortUse::Engine,
             {"GetCurrentFrameRate"}},
            {"GetDisplayBuf", nullptr, [](Context &c) { c.e.GetDisplayBuf(); }, PortUse::Engine, {"GetDisplayBuf"}},
            {"GetLastError", nullptr, [](Context &c) { c.e.GetLastError(); }, PortUse::Engine, {"GetLastError"}},
            {"GetCurrentFrameNum", nullptr, [](Context &c) { c.e.GetCurrentFrameNum(); }, PortUse::Engine,
             {"GetCurrentFrameNum"}},
            {"GetPlayedTime", nullptr, [](Context &c) { c.e.GetPlayedTime(); }, PortUse::Engine, {"GetPlayedTime"}},
            {"GetFileTotalFrames", nullptr, [](Context &c) { c.e.GetFileTotalFrames(); }, PortUse::Engine,
             {"GetFileTotalFrames"}},
            {"GetFileTime", nullptr, [](Context &c) { c.e.GetFileTime(); }, PortUse::Engine, {"GetFileTime"}},
            {"GetVolume", nullptr, [](Context &c) { c.e.GetVolume(); }, PortUse::Engine, {"GetVolume"}},
            {"GetQuarterDisplay", nullptr, [](Context &c) { c.e.GetQuarterDisplay(); }, PortUse::Engine,
             {"GetDisplayType"}},
            {"GetSourceBufferRemain", nullptr, [](Context &c) { c.e.GetSourceBufferRemain(); }, PortUse::Engine,
             {"GetSourceBufferRemain"}},
            {"GetPictureSize", nullptr,
             [](Context &c) {
                 // Output variables only. The row checks the port carried by GetPictureSize, not
                 // the size.
                 int32_t w = 0, h = 0;
                 c.e.GetPictureSize(w, h);
             },
             PortUse::Engine, {"GetPictureSize"}},
            {"GetColor", nullptr,
             [](Context &c) {
                 // Brightness, contrast, saturation and hue outputs, as GetColor orders them.
                 int32_t b = 0, k = 0, s = 0, h = 0;
                 c.e.GetColor(b, k, s, h);
             },
             PortUse::Engine, {"GetColor"}},
            // Settings.
            {"SetCurrentFrameNum", nullptr, [](Context &c) { c.e.SetCurrentFrameNum(250); }, PortUse::Engine,
             {"SetCurrentFrameNum"}},
            {"SetPlayedTime", nullptr, [](Context &c) { c.e.SetPlayedTime(42); }, PortUse::Engine,
             {"SetPlayedTimeEx"}},
            {"SetVolume", nullptr, [](Context &c) { c.e.SetVolume(50); }, PortUse::Engine, {"SetVolume"}},
            {"SetQuarterDisplay", nullptr, [](Context &c) { c.e.SetQuarterDisplay(true); }, PortUse::Engine,
             {"SetDisplayType"}},
            {"SetStreamOpenMode", nullptr, [](Context &c) { c.e.SetStreamOpenMode(1); }, PortUse::Engine,
             {"SetStreamOpenMode"}},
            {"ThrowBFrameNum", nullptr, [](Context &c) { c.e.ThrowBFrameNum(2); }, PortUse::Engine,
             {"ThrowBFrameNum"}},
            {"SetPicQuality", nullptr, [](Context &c) { c.e.SetPicQuality(true); }, PortUse::Engine,
             {"SetPicQuality"}},
            {"RefreshPlay", nullptr, [](Context &c) { c.e.RefreshPlay(); }, PortUse::Engine, {"RefreshPlay"}},
            {"ResetSourceBufFlag", nullptr, [](Context &c) { c.e.ResetSourceBufFlag(); }, PortUse::Engine,
             {"ResetSourceBufFlag"}},
            {"SetDisplayCallBack", nullptr, [=](Context &c) { c.e.SetDisplayCallBack(displayCallback); },
             PortUse::Engine, {"SetDisplayCallBack"}},
            {"SetOverlayMode", nullptr, [](Context &c) { c.e.SetOverlayMode(true, 0x00FF00FF); }, PortUse::Engine,
             {"SetOverlayMode"}},
            {"SetColor", nullptr, [](Context &c) { c.e.SetColor(50, 40, 30, 20); }, PortUse::Engine, {"SetColor"}},
            // Transport.
            {"Play", nullptr, [](Context &c) { c.e.Play(); }, PortUse::Engine, {"Play", "ThrowBFrameNum"}},
            {"Pause", nullptr, [](Context &c) { c.e.Pause(true); }, PortUse::Engine, {"Pause"}},
            {"Resume", open, [](Context &c) { c.e.Pause(false); }, PortUse::Engine, {"Pause"}},
            {"Stop", open, [](Context &c) { c.e.Stop(); }, PortUse::Engine, {"Stop"}},
            {"SetSound on", nullptr, [](Context &c) { c.e.SetSound(true); }, PortUse::Engine, {"PlaySound"}},
            {"Fast", nullptr, [](Context &c) { c.e.Fast(); }, PortUse::Engine, {"ThrowBFrameNum", "Fast"}},
            {"Slow", nullptr, [](Context &c) { c.e.Slow(); }, PortUse::Engine, {"Slow"}},
            {"FrameStep", nullptr, [](Context &c) { c.e.FrameStep(); }, PortUse::Engine, {"OneByOne"}},
            // Files.
            {"OpenFile", nullptr, [](Context &c) { c.e.OpenFile(c.test.recording_); }, PortUse::Engine,
             {"Stop", "CloseFile", "SetFileRefCallBack", "OpenFile", "SetFileEndCallBack", "SetPicQuality",
              "GetLastError"}},
            {"OpenFile refused", [](Context &c) { c.fake.SetResult(c.N("OpenFile"), 0); },
             [](Context &c) { c.e.OpenFile(c.test.recording_); }, PortUse::Engine, {"OpenFile", "GetLastError"}},
            {"OpenFile replacing an open file", open, [](Context &c) { c.e.OpenFile(c.test.recording_); },
             PortUse::Engine, {"Stop", "CloseFile", "OpenFile"}},
            {"CloseFile", open, [](Context &c) { c.e.CloseFile(true); }, PortUse::Engine, {"Stop", "CloseFile"}},
            {"SaveClip", open,
             [](Context &c) {
                 // Both key-frame queries are scripted to succeed, so SaveClip reaches
                 // GetNextKeyFramePos and both calls can be checked for the port.
                 c.fake.SetOutBytes(c.N("GetKeyFramePos"), FramePosRecord(100));
                 c.fake.SetOutBytes(c.N("GetNextKeyFramePos"), FramePosRecord(400));
                 // Seconds 1 and 5. SharedBehaviour shows these become 1000 and 5000 ms in the
                 // key-frame calls.
                 c.e.SaveClip(c.test.folder_.File("clip.dav"), 1, 5);
             },
             PortUse::Engine, {"GetKeyFramePos", "GetNextKeyFramePos"}},
            // Streams.
            {"OpenStream", nullptr, [](Context &c) { c.e.OpenStream(kHead, sizeof kHead); }, PortUse::Engine,
             {"SetDDrawDevice", "OpenStream"}},
            {"OpenStream on a busy port",
             [=](Context &c) {
                 // The first open succeeds. The stream under test is then the second open on the
                 // same port.
                 openStream(c);
                 // Only the next OpenStream is refused. Later ones get the fake's default answer.
                 c.fake.QueueResults(c.N("OpenStream"), {0});
                 // With this error the entries expect GetLastError and a CloseStream on the
                 // engine's port, unlike error 4, which SharedBehaviour shows is not retried.
                 c.fake.SetResult(c.N("GetLastError"), PLAYAPI_ERR_ORDER);
             },
             [](Context &c) { c.e.OpenStream(kHead, sizeof kHead); }, PortUse::Engine,
             {"SetDDrawDevice", "OpenStream", "GetLastError", "CloseStream"}},
            {"CloseStream", openStream, [](Context &c) { c.e.CloseStream(); }, PortUse::Engine, {"CloseStream"}},
            {"InputData refused twice",
             [=](Context &c) {
                 // InputData requires an open stream. Without one it calls nothing, and the row
                 // would check no port.
                 openStream(c);
                 // Two refusals, then acceptance, so three InputData offers must all carry the
                 // engine's port.
                 c.fake.QueueResults(c.N("InputData"), {0, 0, 1});
             },
             [](Context &c) { c.e.InputData(kData, sizeof kData); }, PortUse::Engine, {"InputData"}},
            {"ResetSourceBuffer",
             [](Context &c) { c.fake.QueueResults(c.N("GetSourceBufferRemain"), {100, 50, 0}); },
             [](Context &c) { c.e.ResetSourceBuffer(); }, PortUse::Engine,
             {"GetSourceBufferRemain", "ResetSourceBuffer"}},
            // Pictures and display.
            {"CatchPic",
             [](Context &c) {
                 // A 64 x 64 picture and a 2000-byte JPEG feed the DH snapshot path. XM's CatchPic
                 // does not ask for either.
                 c.fake.SetOutInts(c.N("GetPictureSize"), {64, 64});
                 c.fake.SetOutBytes(c.N("GetPicJPEG"), std::vector<uint8_t>(2000, 0xAB));
             },
             [](Context &c) { c.e.CatchPic(c.test.folder_.File("snapshot.jpg")); }, PortUse::Engine,
             PortTraits<Traits>::SnapshotEntries()},
            {"SetDisplayRegion on",
             [](Context &c) { c.fake.SetOutInts(c.N("GetPictureSize"), {1280, 960}); },
             [](Context &c) {
                 // 190 pixels each way, above the 30-pixel size under which SharedBehaviour shows
                 // the region is switched off.
                 pf_rect rect{10, 10, 200, 200};
                 c.e.SetDisplayRegion(&rect, true);
             },
             PortUse::Engine, {"GetPictureSize", "SetDisplayRegion", "RefreshPlay"}},
            {"SetDisplayRegion off", nullptr,
             [](Context &c) {
                 // With the region off, the engine skips GetPictureSize, which is why the entries
                 // of this row leave it out.
                 pf_rect rect{10, 10, 200, 200};
                 c.e.SetDisplayRegion(&rect, false);
             },
             PortUse::Engine, {"SetDisplayRegion", "RefreshPlay"}},
            {"ConvertToBmpFile beside a port call", nullptr,
             [](Context &c) {
                 // No port of its own: it must not stop the next call from
                 // carrying the engine's port.
                 c.e.ConvertToBmpFile(kBitmap, sizeof kBitmap, 2, 2, 1, c.test.folder_.File("p.bmp"));
                 // Checks that a call without a port between two port calls leaves the next one,
                 // RefreshPlay, on the engine's port.
                 c.e.RefreshPlay();
             },
             PortUse::Engine, {"ConvertToBmpFile", "RefreshPlay"}},
            // Other files: the probe port, and port 0 for QueryFileTime.
            {"ProbeFileTime", nullptr, [](Context &c) { c.e.ProbeFileTime("other.dav"); }, PortUse::Probe,
             {"OpenFile", "GetFileTime", "CloseFile"}},
            {"ProbeFileFrames", nullptr, [](Context &c) { c.e.ProbeFileFrames("other.dav"); }, PortUse::Probe,
             {"OpenFile", "GetFileTotalFrames", "CloseFile"}},
            {"QueryFileFrames", nullptr, [](Context &c) { c.e.QueryFileFrames("other.dav"); }, PortUse::Probe,
             {"OpenFile", "GetFileTotalFrames", "CloseFile"}},
            {"ProbeFileTime of a refused file", [](Context &c) { c.fake.SetResult(c.N("OpenFile"), 0); },
             [](Context &c) { c.e.ProbeFileTime("bad.dav"); }, PortUse::Probe, {"OpenFile", "CloseFile"}},
            {"QueryFileTime", nullptr, [](Context &c) { c.e.QueryFileTime("other.dav"); }, PortUse::Zero,
             {"OpenFile", "GetFileTime", "CloseFile"}},
            // Destruction.
            {"destruction", open, [](Context &c) { c.test.engine_.reset(); }, PortUse::Engine,
             {"Stop", "CloseFile", "CloseStream"}},
        };
    }

    // Runs every row once for one PortCase, with a fresh engine each time.
    void RunRows(const PortCase &port)
    {
        SCOPED_TRACE("SetPort(" + std::to_string(port.given) + ")");
        for (const Row &row : Rows()) {
            SCOPED_TRACE(row.what);
            // Every row starts on a fresh engine set to the given port, so earlier rows leave no
            // state behind.
            FreshEngineOn(port.given);
            // Confirms the mapping from the port table, e.g. DH SetPort(99) gives FPort 499.
            ASSERT_EQ(this->engine_->FPort, port.carried);
            // Guards the table. If the carried port were 0 or kProbePort, a call made on the wrong
            // one of those ports would still pass.
            ASSERT_TRUE(port.carried != 0 && port.carried != kProbePort);
            Context context{*this, *this->engine_, *this->fake_};
            if (row.prepare)
                row.prepare(context);
            const size_t mark = this->Calls().size();
            row.operation(context);
            const std::vector<FakeCall> all = this->Calls();
            const std::vector<FakeCall> calls(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
            // Engine rows expect the carried port, probe rows expect 92, and the QueryFileTime row
            // expects 0.
            const int64_t expected = row.port == PortUse::Engine  ? port.carried
                                     : row.port == PortUse::Probe ? kProbePort
                                                                  : 0;
            // Only calls whose names are in portEntries_ are checked, so ConvertToBmpFile and
            // other entries without a port are passed over.
            EXPECT_TRUE(EveryPortCallCarries(calls, portEntries_, expected));
            std::vector<std::string> names;
            for (const std::string &suffix : row.entries)
                names.push_back(this->N(suffix));
            // Makes sure the operation really reached the library. A row that called nothing would
            // otherwise pass the port check trivially.
            EXPECT_TRUE(CallsInclude(calls, names));
        }
    }

    // Read once per fixture. TheLibraryHeaderNamesThePortTakingEntries checks this set, since an
    // empty set would make every port check pass.
    const std::set<std::string> portEntries_ =
        PortTakingEntries(std::string(PLAYBACK_INCLUDE_DIR) + "/" + PortTraits<Traits>::kHeader);
    TempFolder folder_;
    // Depends on folder_ being declared above it, because members are initialised in declaration
    // order.
    const std::string recording_ = [this] {
        const std::string path = folder_.File("recording.dav");
        // 1000 bytes give OpenFile and the open-file rows a real file to name.
        WriteFile(path, MakeRecordingBytes(1000));
        return path;
    }();
};

// TraitsName labels the two instantiations DH and XM in test names.
TYPED_TEST_SUITE(Ports, EngineTraits, TraitsName);

}  // namespace

// The library header tells which entries take a port. A misread header would
// leave the table checking nothing, so the reading is checked on known names.
TYPED_TEST(Ports, TheLibraryHeaderNamesThePortTakingEntries)
{
    // A misread header would yield few names. More than 80 shows the whole list was read.
    EXPECT_GT(this->portEntries_.size(), 80u);
    // Entries known to take a port must be in the set.
    for (const char *suffix : {"OpenFile", "CloseFile", "Play", "GetFileTime", "SetDisplayRegion", "GetColor"})
        EXPECT_EQ(this->portEntries_.count(this->N(suffix)), 1u) << suffix;
    // Entries known to take no port, such as ConvertToBmpFile, must be absent from the set.
    for (const char *suffix : {"GetFileHeadLength", "GetSdkVersion", "StopSound", "ConvertToBmpFile", "InitDDraw"})
        EXPECT_EQ(this->portEntries_.count(this->N(suffix)), 0u) << suffix;
}

// Every row of the table, on every port case of the engine under test.
TYPED_TEST(Ports, EveryOperationCallsTheLibraryOnTheEnginesPort)
{
    // DH and XM have different port tables, so each engine runs its own cases.
    for (const PortCase &port : PortTraits<TypeParam>::Ports())
        this->RunRows(port);
}

// The end-of-file message carries the port the engine plays on, whatever
// port the library names in its callback.
TYPED_TEST(Ports, EndOfFileNamesTheEnginesPort)
{
    // The check is repeated for each port case of the engine, including the moved ports.
    for (const PortCase &port : PortTraits<TypeParam>::Ports()) {
        SCOPED_TRACE(port.given);
        // A fresh engine, so only this file's end-of-file message is recorded.
        this->FreshEngineOn(port.given);
        // Sets the window and message number the end of file is reported to.
        this->engine_->SetNotifyMessage(this->window_.Handle(), WM_PLAYEND);
        ASSERT_TRUE(this->engine_->OpenFile(this->recording_));
        // The library names port 0 in its callback. The message must still carry the engine's own
        // port.
        EXPECT_EQ(this->fake_->FireFileEnd(0), 1);
        const auto messages = this->window_.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].msg, WM_PLAYEND);
        // For DH SetPort(100) this must be 500, the carried port, not the port that was given.
        EXPECT_EQ(messages[0].wparam, static_cast<WPARAM>(port.carried));
        EXPECT_EQ(messages[0].lparam, 0);
    }
}
