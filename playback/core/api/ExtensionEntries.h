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

    static const PLAYEXT_TABLE *Table()
    {
        static constexpr PLAYEXT_TABLE table{
            PLAYEXT_VERSION, sizeof(PLAYEXT_TABLE), &GetPictureClock, &GetClockRange, &SeekToClock,
            &GetCameraCount, &GetCamera,            &SelectCamera,
        };
        return &table;
    }
};

}  // namespace playback::api

#define PLAYEXT_DEFINE_GET_TABLE                                               \
    PLAYBACK_EXPORT const PLAYEXT_TABLE *PLAYAPI PlayerExt_GetTable(void)      \
    {                                                                          \
        return ::playback::api::ExtensionEntries<Dialect>::Table();            \
    }
