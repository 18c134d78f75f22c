/* What our five playback libraries offer beyond their own entry points: the
 * recorder's clock and the cameras of a recording (version 1), and why the
 * last open, seek or snapshot failed (version 2), through one table of
 * functions that each library hands out from one more exported symbol,
 * PlayerExt_GetTable. The libraries' own entry points, their behaviour and
 * the engines' call sequences stay exactly as they are; a library without
 * the symbol (another build, a test fake) simply offers none of this.
 *
 * Versioning: a caller checks `version` and `size` before using a member.
 * A newer library keeps every member of an older version in place and only
 * appends; `size` is sizeof the table the library was built with, so a
 * member lies within the table only when its offset is below `size`.
 *
 * Clock values are milliseconds since 1970-01-01 00:00:00 of the recorder's
 * own local time read as if it were UTC (no time zone is applied: the time is
 * shown as the recorder wrote it). Ports are the same ports as the library's
 * entry points (0 .. PLAYAPI_PORT_COUNT - 1). Every function answers false
 * (0) with the port's last error set when it cannot answer; booleans are
 * 32-bit ints as everywhere in these libraries. Thread-safety as the
 * library's other entry points: one caller per port at a time.
 */
#ifndef PLAYEXT_H
#define PLAYEXT_H

#include <stdint.h>

#include "playback/include/playapi.h"

#define PLAYEXT_VERSION 2

/* Why a call failed (GetLastFailure). Opening: */
#define PLAYEXT_FAILURE_NONE 0            /* nothing failed since the port's last open */
#define PLAYEXT_FAILURE_NOT_A_RECORDING 1 /* no reader of the library knows the bytes */
#define PLAYEXT_FAILURE_DAMAGED 2         /* a recording's head, but nothing after it gives a first picture */
#define PLAYEXT_FAILURE_TRUNCATED 3       /* a recording's head, but the data ends before its first picture */
#define PLAYEXT_FAILURE_UNREADABLE 4      /* the file cannot be opened or read */
#define PLAYEXT_FAILURE_EMPTY 5           /* no bytes, or nothing but zeros */
#define PLAYEXT_FAILURE_NO_VIDEO 6        /* a container without video (sound only, or no streams) */
#define PLAYEXT_FAILURE_NO_DECODER 7      /* video in a coding the library cannot decode */
#define PLAYEXT_FAILURE_TIMEOUT 8         /* the picture asked for did not come in time */
/* Seeking: */
#define PLAYEXT_FAILURE_OUT_OF_RANGE 9  /* a position outside the recording */
#define PLAYEXT_FAILURE_NOT_SEEKABLE 10 /* a stream, or no way to find frames by position */
#define PLAYEXT_FAILURE_NOT_READY 11    /* needs the part of the frame index still being read */
#define PLAYEXT_FAILURE_UNDECODABLE 12  /* no picture could be shown at the position */
/* Snapshots: */
#define PLAYEXT_FAILURE_NO_PICTURE 13       /* nothing on display yet */
#define PLAYEXT_FAILURE_ENCODE_FAILED 14    /* the picture could not be encoded */
#define PLAYEXT_FAILURE_WRITE_FAILED 15     /* the picture file could not be written */
#define PLAYEXT_FAILURE_BUFFER_TOO_SMALL 16 /* the caller's buffer cannot hold the picture */
/* Any call: */
#define PLAYEXT_FAILURE_BAD_ARGUMENT 17 /* a value the call does not take */

typedef struct PLAYEXT_TABLE {
    uint32_t version; /* PLAYEXT_VERSION the library implements */
    uint32_t size;    /* sizeof(PLAYEXT_TABLE) the library was built with */

    /* The recorder's clock of the picture on display. False when the
     * recording carries no clock or nothing has been shown yet. Precise to
     * the millisecond where the recording says so; to the second where its
     * frames carry only a date (the milliseconds then follow the frames'
     * times within that second). */
    int32_t(PLAYAPI *GetPictureClock)(int32_t port, int64_t *clockMs);

    /* The clock of the first and of the last picture of the recording;
     * false when the recording has no clock or it is not known yet. */
    int32_t(PLAYAPI *GetClockRange)(int32_t port, int64_t *firstMs, int64_t *lastMs);

    /* Shows the picture whose clock is at or before `clockMs` (the last such
     * picture in file order), paused, exactly as SetCurrentFrameNum lands;
     * false when the recording has no clock, when `clockMs` is before its
     * first picture, or when the answer needs the frame index that is still
     * being read (last error PLAYAPI_ERR_NOT_READY: ask again later). */
    int32_t(PLAYAPI *SeekToClock)(int32_t port, int64_t clockMs);

    /* Cameras: a recording may interleave the pictures of several cameras.
     * They are numbered 0 .. count - 1 in the order of their channel numbers
     * in the file; camera 0 is the one played after OpenFile or OpenStream,
     * whichever camera's frames come first. A recording that does not tell
     * cameras apart has one. */
    int32_t(PLAYAPI *GetCameraCount)(int32_t port, int32_t *count);
    int32_t(PLAYAPI *GetCamera)(int32_t port, int32_t *camera);
    /* Plays camera `camera` from now on: the port shows its first picture,
     * paused, and every frame number, count, time, step and seek is that
     * camera's own. False (PLAYAPI_ERR_PARAMETER) for a camera that is not
     * there; not available for streams. */
    int32_t(PLAYAPI *SelectCamera)(int32_t port, int32_t camera);

    /* Version 2. Why the last OpenFile, seek (SetPlayPos, SetCurrentFrameNum,
     * SetPlayedTimeEx, SeekToClock), snapshot (GetJPEG, GetBMP, CatchPic,
     * ...) or SelectCamera on the port failed: `*code` one of the
     * PLAYEXT_FAILURE_* codes (NONE when none failed since the port's last
     * open, or since it was handed out), and, when `text` is given with a
     * `size` above 0, a short text in plain words (at most size - 1 bytes,
     * always ended by a zero byte; empty for NONE). A later code this
     * header does not name is to be read as a failure without a known
     * reason. False only for a bad port or a null `code`; it changes neither
     * the port's last error nor its last failure. Never waits behind another
     * call on the port. */
    int32_t(PLAYAPI *GetLastFailure)(int32_t port, int32_t *code, char *text, int32_t size);
} PLAYEXT_TABLE;

#ifdef __cplusplus
extern "C" {
#endif

/* The library's table (static, never freed); null never. */
PLAYBACK_EXPORT const PLAYEXT_TABLE *PLAYAPI PlayerExt_GetTable(void);

#ifdef __cplusplus
}
#endif

#endif /* PLAYEXT_H */
