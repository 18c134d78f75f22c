// What the pipeline says when a file its reader opens gives no first
// picture: the data ends with nothing decoded (damage), or the wait for it
// runs out (a first key frame that decodes to nothing, then 32 GiB of
// zeros, a sparse file: the next picture is seconds of reading away). And
// the reasons of seeks it refuses before asking the video thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "DahFrame.h"
#include "PlaybackFixtures.h"
#include "Pipeline.h"
#include "playback/include/playapi.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using playback::FailureCode;
using playback::Pipeline;

class NullEvents final : public playback::PipelineEvents {
public:
    void OnFileEnd() override {}
    void OnIndexReady() override {}
    playback::PictureSettings CurrentSettings() override { return {}; }
};

struct DhavFrame {
    size_t offset;
    dah::FrameHeader header;
};

std::vector<DhavFrame> Frames(const std::vector<uint8_t> &bytes)
{
    std::vector<DhavFrame> frames;
    for (size_t at = 0; at + dah::kHeaderSize <= bytes.size();) {
        const auto h = dah::ParseHeader(bytes.data() + at);
        if (!h || at + h->length > bytes.size())
            break;
        frames.push_back({at, *h});
        at += h->length;
    }
    return frames;
}

// The payload of a video frame made into bytes no decoder makes a picture
// of (no start code in them); header, extensions and trailer stay whole.
void Scramble(std::vector<uint8_t> &bytes, const DhavFrame &f)
{
    const size_t from = f.offset + dah::kHeaderSize + f.header.extensionLength;
    const size_t to = f.offset + f.header.length - dah::kTrailerSize;
    for (size_t i = from; i < to; ++i)
        bytes[i] = static_cast<uint8_t>(0x80 | (i % 50));
}

bool IsVideo(const dah::FrameHeader &h) { return h.type == dah::kKeyVideo || h.type == dah::kVideo; }

class PipelineOpenFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        recording_ = ReadAll(Fixture("series1.dav"));
        frames_ = Frames(recording_);
        ASSERT_GT(frames_.size(), 10u);
        ASSERT_EQ(frames_.back().offset + frames_.back().header.length, recording_.size());
    }

    std::vector<uint8_t> recording_;
    std::vector<DhavFrame> frames_;
    NullEvents events_;
};

TEST_F(PipelineOpenFailureTest, NothingDecodedBeforeTheDataEndsIsDamage)
{
    std::vector<uint8_t> bytes = recording_;
    for (const DhavFrame &f : frames_)
        if (IsVideo(f.header))
            Scramble(bytes, f);
    const std::string path = WriteFixture("nothing-decodes.dav", bytes);
    int error = PLAYAPI_NOERROR;
    playback::Failure why;
    EXPECT_FALSE(Pipeline::OpenFile(path, 1, &events_, &error, &why));
    EXPECT_EQ(error, PLAYAPI_ERR_FORMAT);
    EXPECT_EQ(why.code, FailureCode::Damaged) << why.text;
    EXPECT_NE(why.text.find("decodes"), std::string::npos) << why.text;
}

TEST_F(PipelineOpenFailureTest, AFirstPictureThatDoesNotComeInTimeIsATimeout)
{
    // The first video frame (a key frame) decodes to nothing; what follows
    // it begins 32 GiB further on.
    size_t firstVideo = 0;
    while (!IsVideo(frames_[firstVideo].header))
        ++firstVideo;
    ASSERT_EQ(frames_[firstVideo].header.type, dah::kKeyVideo);
    std::vector<uint8_t> head(recording_.begin(),
                              recording_.begin() + static_cast<std::ptrdiff_t>(frames_[firstVideo + 1].offset));
    Scramble(head, frames_[firstVideo]);
    const std::string path = WriteFixture("first-picture-far-away.dav", head);
    const int64_t gapEnd = int64_t(32) << 30;
    ASSERT_EQ(::truncate(path.c_str(), gapEnd), 0);
    {
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(gapEnd);
        out.write(reinterpret_cast<const char *>(recording_.data() + frames_[firstVideo + 1].offset),
                  static_cast<std::streamsize>(recording_.size() - frames_[firstVideo + 1].offset));
        ASSERT_TRUE(out.good());
    }

    const auto start = std::chrono::steady_clock::now();
    int error = PLAYAPI_NOERROR;
    playback::Failure why;
    EXPECT_FALSE(Pipeline::OpenFile(path, 1, &events_, &error, &why, 0, 200ms));
    // Generous: only a close that waits for the whole file to be read takes longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(error, PLAYAPI_ERR_FORMAT);
    EXPECT_EQ(why.code, FailureCode::Timeout) << why.text;
    ::unlink(path.c_str());
}

TEST_F(PipelineOpenFailureTest, SeeksItCannotMakeSayWhy)
{
    int error = PLAYAPI_NOERROR;
    playback::Failure why;
    auto file = Pipeline::OpenFile(Fixture("series1.dav"), 1, &events_, &error, &why);
    ASSERT_TRUE(file) << why.text;
    EXPECT_FALSE(why);
    EXPECT_FALSE(file->SeekToFrame(-1, &why));
    EXPECT_EQ(why.code, FailureCode::OutOfRange);
    EXPECT_FALSE(file->SeekToTimeMs(-5, &why));
    EXPECT_EQ(why.code, FailureCode::OutOfRange);
    EXPECT_TRUE(file->SeekToFrame(10, &why));

    auto stream = Pipeline::OpenStream(recording_.data(), 4096, 1 << 20, 1, &events_);
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->SeekToFrame(0, &why));
    EXPECT_EQ(why.code, FailureCode::NotSeekable);
    EXPECT_FALSE(stream->SeekToTimeMs(0, &why));
    EXPECT_EQ(why.code, FailureCode::NotSeekable);
}

}  // namespace
}  // namespace playback_test
