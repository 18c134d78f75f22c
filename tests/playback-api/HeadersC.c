/* Compiles every playback header as strict C11 (with -Wpedantic and
 * -Wstrict-prototypes) in one translation unit, and defines one entry point
 * per library so that the C++ side proves, by linking, that it sees them with
 * C linkage and the same signatures. */
#include <stddef.h>
#include <stdint.h>

#include "playback/include/DHPLAY.h"
#include "playback/include/HXPLAY.h"
#include "playback/include/PlayM4.h"
#include "playback/include/TAPLAY.h"
#include "playback/include/XMPLAY.h"
#include "HeadersC.h"

#define CHECK_RECORD(T, size)                                                    \
    _Static_assert(sizeof(T) == (size), #T " size");                             \
    _Static_assert(offsetof(T, filePos) == 0, #T " filePos comes first");        \
    _Static_assert(offsetof(T, frameNum) == 4, #T " frameNum at offset 4");      \
    _Static_assert(offsetof(T, frameTime) == 8, #T " frameTime at offset 8")

CHECK_RECORD(HXPLAY_FRAME_POS, 32);
CHECK_RECORD(TAPLAY_FRAME_POS, 32);
CHECK_RECORD(XMPLAY_FRAME_POS, 32);
CHECK_RECORD(DHPLAY_FRAME_POS, 32);
CHECK_RECORD(PLAYM4_FRAME_POS, 28);
_Static_assert(sizeof(pf_rect) == 16, "a rectangle is four 32-bit values");

#define FIRST(name) {#name, 'X'},
#define AGAIN(name) {#name, 'D'},
#define UNCHECKED(name) {#name, 'U'},

static const CLookup hxplay[] = {HXPLAY_EXPORTS(FIRST, AGAIN)};
static const CLookup taplay[] = {TAPLAY_EXPORTS(FIRST, AGAIN, UNCHECKED)};
static const CLookup xmplay[] = {XMPLAY_EXPORTS(FIRST, AGAIN)};
static const CLookup dhplay[] = {DHPLAY_EXPORTS(FIRST, AGAIN)};
static const CLookup playm4[] = {PLAYM4_EXPORTS(FIRST)};

/* Every name of every list is a declared function: sizeof(&name) compiles
 * only then, and, unevaluated, links nothing. */
#define ONE(name) +(sizeof(&(name)) > 0)
#define NOTHING(name)
enum {
    DISTINCT_NAMES = 0 HXPLAY_EXPORTS(ONE, NOTHING) TAPLAY_EXPORTS(ONE, NOTHING, ONE) XMPLAY_EXPORTS(ONE, NOTHING)
        DHPLAY_EXPORTS(ONE, NOTHING) PLAYM4_EXPORTS(ONE)
};
_Static_assert(DISTINCT_NAMES == 103 + 104 + 103 + 103 + 65, "distinct names");

#define LIST(array)                                    \
    do {                                               \
        *count = sizeof(array) / sizeof((array)[0]);   \
        return (array);                                \
    } while (0)

const CLookup *CBindingList(CLibrary library, size_t *count)
{
    switch (library) {
    case C_HXPLAY: LIST(hxplay);
    case C_TAPLAY: LIST(taplay);
    case C_XMPLAY: LIST(xmplay);
    case C_DHPLAY: LIST(dhplay);
    case C_PLAYM4: LIST(playm4);
    default: break;
    }
    *count = 0;
    return NULL;
}

#define LAYOUT(T) \
    return (CRecordLayout){sizeof(T), offsetof(T, filePos), offsetof(T, frameNum), offsetof(T, frameTime)}

CRecordLayout CFramePosLayout(CLibrary library)
{
    switch (library) {
    case C_HXPLAY: LAYOUT(HXPLAY_FRAME_POS);
    case C_TAPLAY: LAYOUT(TAPLAY_FRAME_POS);
    case C_XMPLAY: LAYOUT(XMPLAY_FRAME_POS);
    case C_DHPLAY: LAYOUT(DHPLAY_FRAME_POS);
    case C_PLAYM4: LAYOUT(PLAYM4_FRAME_POS);
    default: break;
    }
    return (CRecordLayout){0, 0, 0, 0};
}

/* The version queries, defined in C against the headers' prototypes. The C++
 * test calls them through the same headers: it links only if C++ sees them
 * with C linkage. Each answers a value of its own so that a mix-up shows. */
uint32_t PLAYAPI HXPlay_GetSdkVersion(void) { return 0x0A0001u; }
uint32_t PLAYAPI TAPlay_GetSdkVersion(void) { return 0x1C0001u; }
uint32_t PLAYAPI XMPlay_GetSdkVersion(void) { return 0x120001u; }
uint32_t PLAYAPI PLAY_GetSdkVersion(void) { return 0x010001u; }
uint32_t PLAYAPI PlayM4_GetSDKVersion(void) { return 0x000001u; }
