// A fake playback library for tests: built once per library (the header
// chosen by FAKE_LIBRARY_HEADER, the entry points listed in FAKE_ENTRIES,
// generated from that header), it exports every entry point with its exact
// signature, records each call and answers from a script. Variants that lack
// chosen entry points are the same objects linked with those names hidden.
//
// Calls come from the test's thread; Fake_Fire* call the registered
// callbacks from a thread of their own, as a real library does. One mutex
// guards the state; it is never held while a callback runs.
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include FAKE_LIBRARY_HEADER
#include "FakeCall.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr double kMillionths = 1e6;  // floating values cross the script as integers

struct Script {
    std::optional<int64_t> result;
    std::deque<int64_t> queued;
    std::optional<std::vector<int32_t>> outInts;
    std::optional<std::vector<uint8_t>> outBytes;
};

struct Registration {
    void *callback;
    void *user;
};

struct FakeState {
    std::mutex mutex;
    std::vector<FakeCall> calls;
    std::map<std::string, Script> scripts;
    std::map<std::string, Registration> callbacks;  // by registering entry
    std::thread::id lastCallbackThread;
};

FakeState &State()
{
    static FakeState state;
    return state;
}

// What an argument is, as far as recording and scripting care.
struct Argument {
    enum Kind { Value, Text, Rect, Callback, IntOut, Buffer, Record, Pointer } kind;
    int64_t value;      // the recorded value
    void *address;      // pointer arguments
    size_t recordSize;  // Record: the size of the pointed-to record
};

template <typename T>
Argument Describe(T argument)
{
    using Pointee = std::remove_pointer_t<T>;
    if constexpr (std::is_floating_point_v<T>) {
        return {Argument::Value, std::llround(static_cast<double>(argument) * kMillionths), nullptr, 0};
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return {Argument::Value, static_cast<int64_t>(argument), nullptr, 0};
    } else if constexpr (std::is_function_v<Pointee>) {
        return {Argument::Callback, reinterpret_cast<intptr_t>(argument), reinterpret_cast<void *>(argument), 0};
    } else {
        static_assert(std::is_pointer_v<T>, "arguments are numbers or pointers");
        void *address = const_cast<void *>(static_cast<const void *>(argument));
        const int64_t value = reinterpret_cast<intptr_t>(address);
        Argument::Kind kind = Argument::Pointer;
        size_t recordSize = 0;
        if constexpr (std::is_same_v<T, const char *>)
            kind = Argument::Text;
        else if constexpr (std::is_same_v<T, const pf_rect *>)
            kind = Argument::Rect;
        else if constexpr (std::is_same_v<T, int32_t *> || std::is_same_v<T, uint32_t *>)
            kind = Argument::IntOut;
        else if constexpr (std::is_same_v<T, uint8_t *> || std::is_same_v<T, char *>)
            kind = Argument::Buffer;
        else if constexpr (std::is_class_v<Pointee> && !std::is_const_v<Pointee> &&
                           !std::is_same_v<Pointee, pf_window>) {
            kind = Argument::Record;
            recordSize = sizeof(Pointee);
        }
        return {kind, value, address, recordSize};
    }
}

FakeCall Record(const char *name, const std::vector<Argument> &arguments)
{
    FakeCall call{name, {}, {}, {}};
    for (const Argument &argument : arguments) {
        call.args.push_back(argument.value);
        if (argument.kind == Argument::Text && argument.address && call.text.empty())
            call.text = static_cast<const char *>(argument.address);
        if (argument.kind == Argument::Rect && argument.address && call.rect.empty()) {
            const auto *rect = static_cast<const pf_rect *>(argument.address);
            call.rect = {rect->left, rect->top, rect->right, rect->bottom};
        }
    }
    return call;
}

// Keeps (or, for a null callback, forgets) the entry's callback and the user
// value that follows it.
void Register(FakeState &state, const char *name, const std::vector<Argument> &arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].kind != Argument::Callback)
            continue;
        if (!arguments[i].address) {
            state.callbacks.erase(name);
        } else {
            const bool userFollows = i + 1 < arguments.size() && arguments[i + 1].kind == Argument::Pointer;
            state.callbacks[name] = {arguments[i].address, userFollows ? arguments[i + 1].address : nullptr};
        }
        return;
    }
}

// The caller's capacity for the buffer at index `buffer`: the record's size,
// or the size argument right after it (by value, or in/out through a pointer).
size_t Capacity(const std::vector<Argument> &arguments, size_t buffer)
{
    if (arguments[buffer].kind == Argument::Record)
        return arguments[buffer].recordSize;
    if (buffer + 1 >= arguments.size())
        return 0;
    const Argument &size = arguments[buffer + 1];
    if (size.kind == Argument::Value)
        return size.value > 0 ? static_cast<size_t>(size.value) : 0;
    if (size.kind == Argument::IntOut && size.address)
        return *static_cast<const uint32_t *>(size.address);
    return 0;
}

void WriteOutParameters(const Script &script, const std::vector<Argument> &arguments)
{
    std::optional<size_t> sizeOut;
    if (script.outBytes) {
        for (size_t i = 0; i < arguments.size(); ++i) {
            const Argument &buffer = arguments[i];
            if ((buffer.kind != Argument::Buffer && buffer.kind != Argument::Record) || !buffer.address)
                continue;
            const std::vector<uint8_t> &bytes = *script.outBytes;
            const size_t count = std::min(bytes.size(), Capacity(arguments, i));
            if (count > 0)
                std::memcpy(buffer.address, bytes.data(), count);
            for (size_t j = i + 1; j < arguments.size(); ++j) {
                if (arguments[j].kind == Argument::IntOut && arguments[j].address) {
                    *static_cast<uint32_t *>(arguments[j].address) = static_cast<uint32_t>(bytes.size());
                    sizeOut = j;
                    break;
                }
            }
            break;
        }
    }
    if (script.outInts) {
        size_t next = 0;
        for (size_t i = 0; i < arguments.size() && next < script.outInts->size(); ++i) {
            if (arguments[i].kind != Argument::IntOut || !arguments[i].address || sizeOut == i)
                continue;
            std::memcpy(arguments[i].address, &(*script.outInts)[next++], sizeof(int32_t));
        }
    }
}

int64_t NextResult(Script &script)
{
    if (!script.queued.empty()) {
        const int64_t value = script.queued.front();
        script.queued.pop_front();
        return value;
    }
    return script.result.value_or(1);
}

template <typename R>
R Answer(int64_t value)
{
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_floating_point_v<R>)
        return static_cast<R>(static_cast<double>(value) / kMillionths);
    else
        return static_cast<R>(value);
}

template <typename R, typename... A>
R Call(const char *name, A... args)
{
    const std::vector<Argument> arguments{Describe(args)...};
    FakeState &state = State();
    std::lock_guard lock(state.mutex);
    state.calls.push_back(Record(name, arguments));
    Register(state, name, arguments);
    Script &script = state.scripts[name];
    WriteOutParameters(script, arguments);
    return Answer<R>(NextResult(script));
}

// Calls every registered callback whose registering entry's name contains
// `kind`, with (port, user value), from a new thread; waits for it.
int Fire(const char *kind, int32_t port)
{
    using NoticeCallback = void(PLAYAPI *)(int32_t, void *);
    std::vector<Registration> targets;
    FakeState &state = State();
    {
        std::lock_guard lock(state.mutex);
        for (const auto &[entry, registration] : state.callbacks)
            if (entry.find(kind) != std::string::npos)
                targets.push_back(registration);
    }
    std::thread notifier([&] {
        {
            std::lock_guard lock(state.mutex);
            state.lastCallbackThread = std::this_thread::get_id();
        }
        for (const Registration &target : targets)
            reinterpret_cast<NoticeCallback>(target.callback)(port, target.user);
    });
    notifier.join();
    return static_cast<int>(targets.size());
}

}  // namespace

// The entry points of the library.
#define FAKE_ENTRY(R, NAME, PARAMETERS, ARGUMENTS) \
    extern "C" PLAYBACK_EXPORT R PLAYAPI NAME PARAMETERS { return Call<R> ARGUMENTS_WITH_NAME(#NAME, ARGUMENTS); }
#define ARGUMENTS_WITH_NAME(name, arguments) (name FAKE_UNPACK arguments)
#define FAKE_UNPACK(...) __VA_OPT__(, ) __VA_ARGS__
#include FAKE_ENTRIES
#undef FAKE_ENTRY

// The script and the record, for the test-side FakeLibrary helper.
FAKE_EXPORT void Fake_Reset()
{
    FakeState &state = State();
    std::lock_guard lock(state.mutex);
    state.calls.clear();
    state.scripts.clear();
    state.callbacks.clear();
    state.lastCallbackThread = {};
}

FAKE_EXPORT void Fake_SetResult(const char *entry, int64_t value)
{
    std::lock_guard lock(State().mutex);
    State().scripts[entry].result = value;
}

FAKE_EXPORT void Fake_QueueResult(const char *entry, int64_t value)
{
    std::lock_guard lock(State().mutex);
    State().scripts[entry].queued.push_back(value);
}

FAKE_EXPORT void Fake_SetOutInts(const char *entry, const int32_t *values, int32_t count)
{
    std::lock_guard lock(State().mutex);
    State().scripts[entry].outInts = std::vector<int32_t>(values, values + count);
}

FAKE_EXPORT void Fake_SetOutBytes(const char *entry, const uint8_t *bytes, int32_t count)
{
    std::lock_guard lock(State().mutex);
    State().scripts[entry].outBytes = std::vector<uint8_t>(bytes, bytes + count);
}

FAKE_EXPORT void Fake_CopyCalls(std::vector<FakeCall> *calls)
{
    std::lock_guard lock(State().mutex);
    *calls = State().calls;
}

FAKE_EXPORT int32_t Fake_FireFileEnd(int32_t port) { return Fire("FileEnd", port); }

FAKE_EXPORT int32_t Fake_FireFileRef(int32_t port) { return Fire("FileRef", port); }

FAKE_EXPORT void Fake_LastCallbackThread(std::thread::id *id)
{
    std::lock_guard lock(State().mutex);
    *id = State().lastCallbackThread;
}
