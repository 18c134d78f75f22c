/* A tiny library for the engine base's lookup of PlayerExt_GetTable: built
 * once per variant, with the table's version and size (or no export at all)
 * chosen by EXT_VERSION, EXT_SIZE and EXT_NO_TABLE. */
#include <stddef.h>

#include "playback/include/playext.h"

#ifndef EXT_NO_TABLE
static int32_t PLAYAPI Camera(int32_t port, int32_t *camera)
{
    (void)port;
    *camera = 7;
    return 1;
}

static const PLAYEXT_TABLE table = {
    EXT_VERSION, EXT_SIZE, NULL, NULL, NULL, NULL, Camera, NULL, NULL,
};

const PLAYEXT_TABLE *PLAYAPI PlayerExt_GetTable(void) { return &table; }
#else
PLAYBACK_EXPORT int32_t PLAYAPI Something_Else(void);
int32_t PLAYAPI Something_Else(void) { return 1; }
#endif
