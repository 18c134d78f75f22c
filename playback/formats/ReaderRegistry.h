// Opens recordings with the readers of the reader table (ReaderTable.h). Each
// playback library opens its own series first and otherwise whatever any
// reader can open (the sniffer that picked the library only guessed from six
// bytes); the generic FFmpeg reader is always the last resort.
//
// The table is constant, so every lookup is safe from any thread. Each reader
// tried, and the one that opened the file, is written to the debug sink
// (Diagnostics.h); a file no reader opens comes back with the reason, which
// the caller tells or not.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ContainerReader.h"

namespace playback {

struct OpenedReader {
    std::unique_ptr<ContainerReader> reader;
    const ContainerFormat *format = nullptr;
    // Why no reader opened it (none when one did).
    Failure failure;
    explicit operator bool() const { return reader != nullptr; }
};

class ReaderRegistry {
public:
    static ReaderRegistry &Instance();

    // The table, in order.
    std::vector<const ContainerFormat *> Formats() const;

    // Tries the formats in order: those of `preferredSeries` that claim the
    // bytes, then every other format that claims them (best score first),
    // then the generic reader. Answers an empty result when none opens it,
    // with the reason of the first reader that knew the bytes (its text
    // begins with its name), else NotARecording; Unreadable or Empty when
    // there is nothing to read (Empty also for a file of nothing but zeros).
    // The reader's file fails every read once `cancel` (when given; it must
    // outlive the reader) is set.
    OpenedReader OpenFile(const std::string &path, int preferredSeries,
                          const std::atomic<bool> *cancel = nullptr) const;
    // Stream mode: `source` starts with `head`; only the best candidate is
    // tried, since a stream cannot be read twice.
    OpenedReader OpenStream(std::unique_ptr<ByteSource> source, const uint8_t *head, size_t headSize,
                            int preferredSeries) const;

    // The formats to try for these first bytes, in the order above; never
    // empty (the generic reader comes last).
    std::vector<const ContainerFormat *> Candidates(const uint8_t *data, size_t size,
                                                    const std::string &fileName, int preferredSeries) const;

private:
    ReaderRegistry();
};

}  // namespace playback
