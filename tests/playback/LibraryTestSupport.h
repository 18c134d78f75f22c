// Shared steps of the tests every playback library runs: the library under
// test (the test's parameter), a port with a file open on it, and the
// picture on display as a JPEG snapshot decoded back to BGRA.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "LibraryApi.h"
#include "PlaybackFixtures.h"
#include "RecordingWindow.h"
#include "ReferenceDecoder.h"

namespace playback_test {

class LibraryTestBase : public ::testing::Test {
protected:
    explicit LibraryTestBase(Library library) : lib_(Loaded(library)) {}

    void SetUp() override
    {
        ASSERT_TRUE(lib_.loaded) << LibraryName(lib_.which) << " not found in " << PLAYBACK_LIBRARY_FOLDER;
        ASSERT_EQ(lib_.missing, 0);
    }
    void TearDown() override
    {
        for (int32_t port : ports_) {
            lib_.CloseFile(port);
            lib_.CloseStream(port);
            lib_.FreePort(port);
        }
    }
    LibraryApi &lib() { return lib_; }
    bool Is(Library library) const { return lib_.which == library; }

    int32_t NewPort()
    {
        int32_t port = -1;
        EXPECT_TRUE(lib_.GetPort(&port));
        ports_.push_back(port);
        return port;
    }
    // A port with `path` open on it (the test fails when it cannot be opened).
    int32_t OpenOn(const std::string &path)
    {
        const int32_t port = NewPort();
        EXPECT_TRUE(lib_.OpenFile(port, path.c_str())) << path;
        return port;
    }
    // The picture on display, through a JPEG snapshot, decoded back to BGRA.
    std::vector<uint8_t> Snapshot(int32_t port, int *width = nullptr, int *height = nullptr)
    {
        std::vector<uint8_t> jpeg(4 * 1024 * 1024);
        uint32_t size = 0;
        if (!lib_.GetJpeg(port, jpeg.data(), static_cast<uint32_t>(jpeg.size()), &size))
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

    LibraryApi &lib_;
    std::vector<std::unique_ptr<RecordingWindow>> windows_;  // destroyed after TearDown
    std::vector<int32_t> ports_;
};

// A test every library runs: TEST_P(LibraryTest, ...), instantiated with
// INSTANTIATE_LIBRARY_TESTS.
class LibraryTest : public ::testing::WithParamInterface<Library>, public LibraryTestBase {
protected:
    LibraryTest() : LibraryTestBase(GetParam()) {}
};

// A test of what only libPlayM4.so does.
class PlayM4Test : public LibraryTestBase {
protected:
    PlayM4Test() : LibraryTestBase(Library::PlayM4) {}
};

// A test of what only libHXPLAY.so does.
class HxPlayTest : public LibraryTestBase {
protected:
    HxPlayTest() : LibraryTestBase(Library::HXPLAY) {}
};

// A test of what only libDHPLAY.so does.
class DhPlayTest : public LibraryTestBase {
protected:
    DhPlayTest() : LibraryTestBase(Library::DHPLAY) {}
};

// A test of what only libXMPLAY.so does.
class XmPlayTest : public LibraryTestBase {
protected:
    XmPlayTest() : LibraryTestBase(Library::XMPLAY) {}
};

// A test of what only libTAPlay.so does.
class TaPlayTest : public LibraryTestBase {
protected:
    TaPlayTest() : LibraryTestBase(Library::TAPlay) {}
};

inline const Library kAllLibraries[] = {Library::PlayM4, Library::HXPLAY, Library::DHPLAY, Library::XMPLAY,
                                        Library::TAPlay};

inline std::string LibraryParamName(const ::testing::TestParamInfo<Library> &info)
{
    return LibraryName(info.param);
}

#define INSTANTIATE_LIBRARY_TESTS(suite) \
    INSTANTIATE_TEST_SUITE_P(Libraries, suite, ::testing::ValuesIn(kAllLibraries), LibraryParamName)

}  // namespace playback_test
