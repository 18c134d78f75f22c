// The extension table of playext.h, written once over PortApi and compiled
// per library as the shared entry points are (LibraryEntries.h): each
// library's table reaches its own ports, and so its own last errors.
//
//   using Dialect = HxDialect;
//   extern "C" {
//   PLAYEXT_DEFINE_GET_TABLE
//   }
#pragma once

#include "PortApi.h"
#include "playback/include/playext.h"

namespace playback::api {

// The reasons cross the C interface as the core's codes, value for value.
static_assert(int(FailureCode::None) == PLAYEXT_FAILURE_NONE);
// Each assertion stops the build if a core FailureCode and its C constant ever differ, so a reason
// can be handed across with a plain int cast and no lookup table.
static_assert(int(FailureCode::NotARecording) == PLAYEXT_FAILURE_NOT_A_RECORDING);
static_assert(int(FailureCode::Damaged) == PLAYEXT_FAILURE_DAMAGED);
static_assert(int(FailureCode::Truncated) == PLAYEXT_FAILURE_TRUNCATED);
static_assert(int(FailureCode::Unreadable) == PLAYEXT_FAILURE_UNREADABLE);
static_assert(int(FailureCode::Empty) == PLAYEXT_FAILURE_EMPTY);
static_assert(int(FailureCode::NoVideo) == PLAYEXT_FAILURE_NO_VIDEO);
static_assert(int(FailureCode::NoDecoder) == PLAYEXT_FAILURE_NO_DECODER);
static_assert(int(FailureCode::Timeout) == PLAYEXT_FAILURE_TIMEOUT);
static_assert(int(FailureCode::OutOfRange) == PLAYEXT_FAILURE_OUT_OF_RANGE);
static_assert(int(FailureCode::NotSeekable) == PLAYEXT_FAILURE_NOT_SEEKABLE);
static_assert(int(FailureCode::NotReady) == PLAYEXT_FAILURE_NOT_READY);
static_assert(int(FailureCode::Undecodable) == PLAYEXT_FAILURE_UNDECODABLE);
static_assert(int(FailureCode::NoPicture) == PLAYEXT_FAILURE_NO_PICTURE);
static_assert(int(FailureCode::EncodeFailed) == PLAYEXT_FAILURE_ENCODE_FAILED);
static_assert(int(FailureCode::WriteFailed) == PLAYEXT_FAILURE_WRITE_FAILED);
static_assert(int(FailureCode::BufferTooSmall) == PLAYEXT_FAILURE_BUFFER_TOO_SMALL);
static_assert(int(FailureCode::BadArgument) == PLAYEXT_FAILURE_BAD_ARGUMENT);

// D is the library's dialect, and only D::Api() is used from it. Each entry forwards to the
// PortApi method of the same meaning, which does the work under that library's port locks, and
// Bool turns its bool answer into the int32_t the C table's pointers return.
template <class D>
struct ExtensionEntries {
    static int32_t PLAYAPI GetPictureClock(int32_t port, int64_t *clockMs)
    {
        return Bool(D::Api().PictureClock(port, clockMs));
    }
    static int32_t PLAYAPI GetClockRange(int32_t port, int64_t *firstMs, int64_t *lastMs)
    {
        return Bool(D::Api().ClockRange(port, firstMs, lastMs));
    }
    static int32_t PLAYAPI SeekToClock(int32_t port, int64_t clockMs)
    {
        return Bool(D::Api().SeekToClock(port, clockMs));
    }
    static int32_t PLAYAPI GetCameraCount(int32_t port, int32_t *count)
    {
        return Bool(D::Api().CameraCount(port, count));
    }
    static int32_t PLAYAPI GetCamera(int32_t port, int32_t *camera) { return Bool(D::Api().Camera(port, camera)); }
    static int32_t PLAYAPI SelectCamera(int32_t port, int32_t camera)
    {
        return Bool(D::Api().SelectCamera(port, camera));
    }
    // size is the capacity of text, which is passed on unchanged to LastFailure together with
    // code.
    static int32_t PLAYAPI GetLastFailure(int32_t port, int32_t *code, char *text, int32_t size)
    {
        return Bool(D::Api().LastFailure(port, code, text, size));
    }

    // There is one table per dialect, since each instantiation of ExtensionEntries gets its own
    // function-local static. It is built at compile time, and the pointer stays valid for the life
    // of the process.
    static const PLAYEXT_TABLE *Table()
    {
        // The initialisers follow the declaration order of PLAYEXT_TABLE: the version, the table's
        // own size, then the seven function pointers. Reordering either side would put pointers in
        // the wrong slots without any compile error when the signatures match.
        static constexpr PLAYEXT_TABLE table{
            PLAYEXT_VERSION, sizeof(PLAYEXT_TABLE), &GetPictureClock, &GetClockRange, &SeekToClock,
            &GetCameraCount, &GetCamera,            &SelectCamera,    &GetLastFailure,
        };
        return &table;
    }
};

}  // namespace playback::api

// Expand this once per library, inside extern "C", where a type named Dialect is visible. The C
// linkage keeps PlayerExt_GetTable's exported name unmangled.
#define PLAYEXT_DEFINE_GET_TABLE                                               \
    PLAYBACK_EXPORT const PLAYEXT_TABLE *PLAYAPI PlayerExt_GetTable(void)      \
    {                                                                          \
        return ::playback::api::ExtensionEntries<Dialect>::Table();            \
    }
