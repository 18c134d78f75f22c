/*
 * Tests RecordingWindow, which records what the helper calls send it. It counts messages posted
 * from many threads and copies presented pictures row by row without stride padding. It also
 * counts invalidations, and the helpers ignore a null window.
 */
#include <gtest/gtest.h>

#include <thread>

#include "RecordingWindow.h"

TEST(RecordingWindow, RecordsMessagesFromManyThreads)
{
    RecordingWindow window;
    HWND hwnd = window.Handle();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([hwnd, t] {
            for (int i = 0; i < 250; ++i)
                pf_post_message(hwnd, WM_PLAYEND, static_cast<WPARAM>(t), i);
        });
    for (auto &thread : threads)
        thread.join();
    // Waits up to 100 ms for all 1000 messages from the four threads.
    EXPECT_TRUE(window.WaitForMessages(WM_PLAYEND, 1000, std::chrono::milliseconds(100)));
    EXPECT_EQ(window.MessageCount(WM_PLAYEND), 1000);
}

TEST(RecordingWindow, PresentCopiesRowsAndClientRectAnswersSize)
{
    RecordingWindow window(320, 200);
    pf_rect rect{};
    ASSERT_TRUE(pf_client_rect(window.Handle(), &rect));
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 200);

    // 2x2 picture with a padded stride of 12 bytes.
    const uint8_t pixels[24] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0};
    // Each row holds 8 pixel bytes followed by 4 zero bytes of padding, and the recorded picture
    // keeps only the 16 pixel bytes.
    pf_picture picture{pixels, 2, 2, 12};
    pf_present(window.Handle(), &picture);
    const auto last = window.LastPicture();
    EXPECT_EQ(last.width, 2);
    EXPECT_EQ(last.bgra, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    // Two 4-byte pixels need 8 bytes per row, so a stride of 4 is too short and the present count
    // stays 1.
    pf_picture bad{pixels, 2, 2, 4};  // stride shorter than a row: ignored
    pf_present(window.Handle(), &bad);
    EXPECT_EQ(window.PresentCount(), 1);

    pf_invalidate(window.Handle(), 1);
    pf_invalidate(window.Handle(), 0);
    EXPECT_EQ(window.Invalidations(false), 2);
    EXPECT_EQ(window.Invalidations(true), 1);
}

TEST(RecordingWindow, NullWindowIsIgnoredByTheHelpers)
{
    EXPECT_EQ(pf_post_message(nullptr, 1, 0, 0), 0);
    pf_invalidate(nullptr, 1);
    pf_rect rect{};
    EXPECT_EQ(pf_client_rect(nullptr, &rect), 0);
}
