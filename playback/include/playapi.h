/* Conventions shared by the five playback library headers.
 *
 * Plain C, usable from C and C++. Every entry point of every library is
 * declared as
 *     PLAYBACK_EXPORT <result> PLAYAPI <Name>(<arguments>);
 * and every callback type carries PLAYAPI too. README.md beside this file
 * tells the rules (ports, booleans, threads, records, scales).
 */
#ifndef PLAYAPI_H
#define PLAYAPI_H

#include <stdint.h>

#include "playback/include/pf_window.h"

/* Standard calling convention of exported library functions: __stdcall on
 * 32-bit Windows, the platform default everywhere else. WinTypes.h defines
 * the same macro with the same tokens, so either header may come first. */
#ifndef PLAYAPI
#if defined(_WIN32) && !defined(_WIN64)
#define PLAYAPI __stdcall
#else
#define PLAYAPI
#endif
#endif

/* Visibility of the entry points. A playback library (ours or a test fake)
 * defines PLAYBACK_BUILD_LIBRARY while it compiles, builds with hidden
 * visibility, and so exports exactly the declared entry points; everyone
 * else sees plain declarations. */
#ifndef PLAYBACK_EXPORT
#if defined(PLAYBACK_BUILD_LIBRARY)
#if defined(_WIN32)
#define PLAYBACK_EXPORT __declspec(dllexport)
#else
#define PLAYBACK_EXPORT __attribute__((visibility("default")))
#endif
#else
#define PLAYBACK_EXPORT
#endif
#endif

/* A compile-time check that works in C11 and C++. */
#ifdef __cplusplus
#define PLAYAPI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PLAYAPI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Ports: every library serves ports 0 .. PLAYAPI_PORT_COUNT - 1. The engines
 * query other files on the probe port while the window plays on port 0. Any
 * other number (-1, 500, ...) is refused: false, last error
 * PLAYAPI_ERR_PARAMETER. */
#define PLAYAPI_PORT_COUNT 500
#define PLAYAPI_PROBE_PORT 92

/* Last error codes, answered by each library's GetLastError(port) for the
 * last call made on that port. The engines rely on exactly one of them:
 * after a refused OpenStream, PLAYAPI_ERR_ORDER means "something is already
 * open on the port": the engine closes the stream and tries once more. */
#define PLAYAPI_NOERROR 0
#define PLAYAPI_ERR_PARAMETER 1     /* bad argument or port out of range */
#define PLAYAPI_ERR_ORDER 2         /* port busy (already open) or nothing open */
#define PLAYAPI_ERR_OPEN_FILE 3     /* the file cannot be opened or read */
#define PLAYAPI_ERR_FORMAT 4        /* not a recording this library can read */
#define PLAYAPI_ERR_MEMORY 5        /* out of memory */
#define PLAYAPI_ERR_BUFFER 6        /* caller's buffer too small, or source buffer full */
#define PLAYAPI_ERR_DECODE 7        /* decoder failure */
#define PLAYAPI_ERR_NOT_SUPPORTED 8 /* the entry point has no meaning in this library */
#define PLAYAPI_ERR_NO_PICTURE 9    /* no picture decoded yet */
#define PLAYAPI_ERR_NOT_READY 10    /* the answer needs the part of the frame index still being read: ask again later */

/* Picture formats of the display callbacks and of ConvertToBmpFile's type. */
#define PLAYAPI_FRAME_BGRA32 1 /* B, G, R, A bytes per pixel; rows of width * 4 bytes */
#define PLAYAPI_FRAME_I420 2   /* planar Y, then U and V at half width and height */

/* Picture file formats of CatchPicEx. */
#define PLAYAPI_PICTURE_JPEG 0
#define PLAYAPI_PICTURE_BMP 1

/* Key-frame search types of GetKeyFramePos / GetNextKeyFramePos. The engines
 * search by time (type 2, value in milliseconds). */
#define PLAYAPI_BY_FRAME_NUM 1
#define PLAYAPI_BY_FRAME_TIME 2

/* Display types of SetDisplayType / GetDisplayType. */
#define PLAYAPI_DISPLAY_NORMAL 1
#define PLAYAPI_DISPLAY_QUARTER 2

#endif /* PLAYAPI_H */
