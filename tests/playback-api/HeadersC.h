/* What the C translation unit of the header test reports to the C++ side:
 * the binding lists as C sees them through the X-macros, and the record
 * layouts as the C compiler lays them out. */
#ifndef HEADERS_C_H
#define HEADERS_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CLibrary { C_HXPLAY, C_TAPLAY, C_XMPLAY, C_DHPLAY, C_PLAYM4, C_LIBRARY_COUNT } CLibrary;

/* One lookup of a binding list: kind 'X' first lookup, 'D' repeated lookup, 'U' unchecked. */
typedef struct CLookup {
    const char *name;
    char kind;
} CLookup;

/* The lookups of a library's X-macro list, in order; *count receives their number. */
const CLookup *CBindingList(CLibrary library, size_t *count);

/* sizeof and field offsets of a library's key-frame record, as compiled as C. */
typedef struct CRecordLayout {
    size_t size;
    size_t filePos;
    size_t frameNum;
    size_t frameTime;
} CRecordLayout;
CRecordLayout CFramePosLayout(CLibrary library);

#ifdef __cplusplus
}
#endif

#endif /* HEADERS_C_H */
