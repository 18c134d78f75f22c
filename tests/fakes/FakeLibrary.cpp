/*
 * Drives a fake playback library from the test side by looking up its Fake_* exports when each
 * method runs and calling them through function pointers cast to the matching signatures. The
 * constructor accepts only a module that exports Fake_Reset. Every other method resolves its
 * export through Resolve, which throws when the export is absent. The scripting methods forward an
 * entry name and values. Calls copies the fake's record into a vector the test owns, and CallNames
 * and Count work on that copy.
 */
#include "FakeLibrary.h"

#include <algorithm>
#include <stdexcept>

#include "DynamicLibrary.h"

namespace {

// The extra exports of the fakes (FakePlaybackLibrary.cpp).
using ResetFn = void (*)();
using SetResultFn = void (*)(const char *, int64_t);
using SetOutIntsFn = void (*)(const char *, const int32_t *, int32_t);
using SetOutBytesFn = void (*)(const char *, const uint8_t *, int32_t);
using CopyCallsFn = void (*)(std::vector<FakeCall> *);
using FireFn = int32_t (*)(int32_t);
using LastThreadFn = void (*)(std::thread::id *);

// The caller must choose Fn to match the export's real signature, because the cast is not checked.
template <typename Fn>
Fn As(void *address)
{
    return reinterpret_cast<Fn>(address);
}

}  // namespace

FakeLibrary::FakeLibrary(HMODULE module) : FModule(module)
{
    // Fake_Reset marks a fake, so a null handle or a library without the helper exports is refused
    // before any use.
    if (!module || !GetProcAddress(module, "Fake_Reset"))
        throw std::runtime_error("FakeLibrary: the handle is no fake playback library");
}

void *FakeLibrary::Resolve(const char *name) const
{
    void *address = GetProcAddress(FModule, name);
    // Lookup happens on every call, so a module missing one Fake_* export fails only when the
    // method that needs it runs.
    if (!address)
        throw std::runtime_error(std::string("FakeLibrary: the fake lacks ") + name);
    return address;
}

void FakeLibrary::Reset() { As<ResetFn>(Resolve("Fake_Reset"))(); }

void FakeLibrary::SetResult(const std::string &entry, int64_t value)
{
    As<SetResultFn>(Resolve("Fake_SetResult"))(entry.c_str(), value);
}

void FakeLibrary::QueueResults(const std::string &entry, std::vector<int64_t> values)
{
    // The export is resolved once before the loop. Values queue behind any still pending, and an
    // empty list queues nothing.
    const auto queue = As<SetResultFn>(Resolve("Fake_QueueResult"));
    for (int64_t value : values)
        queue(entry.c_str(), value);
}

void FakeLibrary::SetOutInts(const std::string &entry, std::vector<int32_t> values)
{
    // The fake copies the values into its script, so this local vector may go away once the call
    // returns.
    As<SetOutIntsFn>(Resolve("Fake_SetOutInts"))(entry.c_str(), values.data(), static_cast<int32_t>(values.size()));
}

void FakeLibrary::SetOutBytes(const std::string &entry, std::vector<uint8_t> bytes)
{
    As<SetOutBytesFn>(Resolve("Fake_SetOutBytes"))(entry.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::vector<FakeCall> FakeLibrary::Calls() const
{
    std::vector<FakeCall> calls;
    // The fake assigns its record into this vector under its mutex, so the copy is one consistent
    // snapshot.
    As<CopyCallsFn>(Resolve("Fake_CopyCalls"))(&calls);
    return calls;
}

std::vector<std::string> FakeLibrary::CallNames() const
{
    std::vector<std::string> names;
    for (const FakeCall &call : Calls())
        names.push_back(call.name);
    return names;
}

int FakeLibrary::Count(const std::string &entry) const
{
    const std::vector<FakeCall> calls = Calls();
    // Entry names are compared exactly against a fresh copy, so a name never called gives 0.
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const FakeCall &c) { return c.name == entry; }));
}

// Returns only after the fake's notifier thread has run every matching callback.
int FakeLibrary::FireFileEnd(int32_t port) { return As<FireFn>(Resolve("Fake_FireFileEnd"))(port); }

int FakeLibrary::FireFileRef(int32_t port) { return As<FireFn>(Resolve("Fake_FireFileRef"))(port); }

std::thread::id FakeLibrary::LastCallbackThread() const
{
    std::thread::id id;
    As<LastThreadFn>(Resolve("Fake_LastCallbackThread"))(&id);
    return id;
}
