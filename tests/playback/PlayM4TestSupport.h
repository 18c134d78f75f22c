// Shared steps of the libPlayM4.so tests: a port with a file open on it, and
// the picture on display as a JPEG snapshot decoded back to BGRA.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PlayM4Api.h"
#include "PlaybackFixtures.h"
#include "RecordingWindow.h"
#include "ReferenceDecoder.h"

namespace playback_test {

class PlayM4Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(api().module, 0u) << "libPlayM4.so not found in " << PLAYBACK_LIBRARY_FOLDER;
        ASSERT_EQ(api().missing, 0);
        // As the player's binding does once: snapshots at full quality.
        ASSERT_TRUE(api().PlayM4_SetJpegQuality(100));
    }
    void TearDown() override
    {
        for (int32_t port : ports_) {
            api().PlayM4_CloseFile(port);
            api().PlayM4_CloseStream(port);
            api().PlayM4_FreePort(port);
        }
    }
    static PlayM4Api &api() { return PlayM4(); }

    int32_t NewPort()
    {
        int32_t port = -1;
        EXPECT_TRUE(api().PlayM4_GetPort(&port));
        ports_.push_back(port);
        return port;
    }
    // A port with `path` open on it (the test fails when it cannot be opened).
    int32_t OpenOn(const std::string &path)
    {
        const int32_t port = NewPort();
        EXPECT_TRUE(api().PlayM4_OpenFile(port, path.c_str())) << path;
        return port;
    }
    // The picture on display, through GetJPEG, decoded back to BGRA.
    std::vector<uint8_t> Snapshot(int32_t port, int *width = nullptr, int *height = nullptr)
    {
        std::vector<uint8_t> jpeg(4 * 1024 * 1024);
        uint32_t size = 0;
        if (!api().PlayM4_GetJPEG(port, jpeg.data(), static_cast<uint32_t>(jpeg.size()), &size))
            return {};
        std::vector<uint8_t> bgra;
        int w = 0, h = 0;
        if (!DecodeJpeg(jpeg.data(), size, bgra, &w, &h))
            return {};
        if (width)
            *width = w;
        if (height)
            *height = h;
        return bgra;
    }
    // Which reference frame the port shows (by best PSNR), -1 when none.
    int ShownFrame(int32_t port, const ReferenceVideo &reference, double *psnr = nullptr)
    {
        const auto picture = Snapshot(port);
        return picture.empty() ? -1 : reference.BestMatch(picture, psnr);
    }

    // A window that outlives the ports of the test (they are closed in TearDown).
    RecordingWindow &NewWindow(int32_t width, int32_t height)
    {
        windows_.push_back(std::make_unique<RecordingWindow>(width, height));
        return *windows_.back();
    }

    std::vector<std::unique_ptr<RecordingWindow>> windows_;  // destroyed after TearDown
    std::vector<int32_t> ports_;
};

}  // namespace playback_test
