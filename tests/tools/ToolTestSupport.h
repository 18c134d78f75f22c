// Helpers of the recording tests: a temporary folder, running a command,
// asking ffprobe, and decoding a recording's pictures with libavcodec.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tooltest {

// Creates a folder, named after name and the process id, in the system temporary folder. The
// destructor removes it with everything inside. Passing an error code keeps a failed removal from
// throwing out of the destructor.
class TempFolder {
public:
    explicit TempFolder(const std::string &name)
        : path_(std::filesystem::temp_directory_path() /
                (name + "_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Builds a path inside the folder; the file itself is not created.
    std::string File(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// exitCode stays −1 when the command could not be started or did not exit normally.
struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Wraps s in single quotes for a POSIX shell. An inside quote becomes '\'', which closes the
// quoted part, adds an escaped quote and reopens it. For example, a'b becomes 'a'\''b'.
inline std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline CommandResult Run(const std::string &command)
{
    CommandResult r;
    // Appending 2>&1 makes the shell send stderr into the same pipe as stdout.
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    size_t n;
    // Reads until end of file. pclose then waits for the command and returns its wait status.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    const int status = pclose(pipe);
    // A command killed by a signal gives −1 instead of an exit code.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// key=value lines of `ffprobe -of default=nw=1` for one stream or the format,
// prefixed "stream0.", "stream1." or "format.".
inline std::map<std::string, std::string> Probe(const std::string &file)
{
    std::map<std::string, std::string> values;
    // -count_frames makes ffprobe read through the streams so that nb_read_frames is filled in.
    // The flat writer prints one key="value" line per field.
    const CommandResult r = Run(std::string(FFPROBE_PATH) +
                                " -v error -count_frames -show_entries "
                                "format=format_name,duration:stream=index,codec_type,codec_name,"
                                "nb_read_frames,r_frame_rate,avg_frame_rate,duration,width,height,"
                                "sample_rate,channels -of flat " + Quote(file));
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        // streams.stream.0.codec_name="h264"   format.duration="2.000000"
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // "streams.stream." is 15 characters long, so streams.stream.0.codec_name becomes
        // stream0.codec_name. Format keys keep their names.
        if (key.starts_with("streams.stream."))
            key = "stream" + key.substr(15);
        // Surrounding double quotes are stripped. If a key repeats, the last value wins.
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        values[key] = value;
    }
    // The exit key is always present, so callers can check that ffprobe ran before trusting the
    // other values.
    values["exit"] = std::to_string(r.exitCode);
    return values;
}

// The index of the first stream of `type` ("video", "audio") in probe values, or -1.
inline int StreamOfType(const std::map<std::string, std::string> &probe, const std::string &type)
{
    // Only streams 0 to 3 are looked at.
    for (int i = 0; i < 4; ++i) {
        const auto found = probe.find("stream" + std::to_string(i) + ".codec_type");
        if (found != probe.end() && found->second == type)
            return i;
    }
    return -1;
}

// Reads a whole file. A file that cannot be opened gives an empty vector.
inline std::vector<uint8_t> FileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Decodes every picture of the first video stream in display order and hands
// it to `visit` as BGRA of the given size (0 = the picture's own size).
inline bool DecodePictures(const std::string &file, int outWidth, int outHeight,
                           const std::function<void(const uint8_t *, int, int, int)> &visit)
{
    // Each setup step runs only if the previous ones succeeded, and ok records whether all of them
    // did. The return value reports this setup, not how many pictures were decoded.
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
    const int index = ok ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    const AVCodec *codec =
        index >= 0 ? avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    ok = ctx && avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0 &&
         avcodec_open2(ctx, codec, nullptr) >= 0;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    std::vector<uint8_t> bgra;
    // Converts each ready picture to BGRA at the requested size, or at its own size where a
    // dimension is 0. It hands the picture to visit with a stride of four bytes per pixel. The
    // buffer is reused, so the pointer is valid only during the call.
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            const int w = outWidth ? outWidth : frame->width;
            const int h = outHeight ? outHeight : frame->height;
            SwsContext *sws = sws_getContext(frame->width, frame->height,
                                             AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGRA,
                                             SWS_BILINEAR, nullptr, nullptr, nullptr);
            bgra.assign(size_t(w) * size_t(h) * 4, 0);
            uint8_t *dst[1] = {bgra.data()};
            const int stride[1] = {w * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            sws_freeContext(sws);
            visit(bgra.data(), w, h, w * 4);
            av_frame_unref(frame);
        }
    };
    while (ok && av_read_frame(fmt, pkt) >= 0) {
        // Packets from other streams are dropped without being decoded.
        if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0)
            drain();
        av_packet_unref(pkt);
    }
    // Flushing returns pictures the decoder held back, such as those waiting to be reordered.
    if (ok && avcodec_send_packet(ctx, nullptr) >= 0)
        drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return ok;
}

}  // namespace tooltest
