/* A window handle that the player and the playback libraries share.
 *
 * A window is a pointer to a pf_window: a table of operations plus the
 * implementation's own pointer. The Qt side implements it for every widget
 * that receives messages or pictures; tests use a recording implementation.
 * This header is plain C so that the playback libraries can include it.
 *
 * Thread-safety: post_message and present may be called from any thread and
 * return at once; invalidate and client_rect too (client_rect answers the
 * size last seen on the GUI thread).
 */
#ifndef PF_WINDOW_H
#define PF_WINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pf_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} pf_rect;

/* A decoded picture in BGRA byte order (B, G, R, A per pixel). */
typedef struct pf_picture {
    const uint8_t *bgra;
    int32_t width;
    int32_t height;
    int32_t stride; /* bytes from one row to the next */
} pf_picture;

typedef struct pf_window pf_window;

typedef struct pf_window_ops {
    /* Queue a message for the window's own thread; nonzero when queued. */
    int32_t (*post_message)(pf_window *w, uint32_t msg, uintptr_t wparam, intptr_t lparam);
    /* Ask for a repaint; erase nonzero clears the background first. */
    void (*invalidate)(pf_window *w, int32_t erase);
    /* Client area in the window's own pixels (left = top = 0); nonzero on success. */
    int32_t (*client_rect)(pf_window *w, pf_rect *out);
    /* Show a picture: the window copies it before returning. */
    void (*present)(pf_window *w, const pf_picture *picture);
} pf_window_ops;

struct pf_window {
    const pf_window_ops *ops;
    void *impl;
};

static inline int32_t pf_post_message(pf_window *w, uint32_t msg, uintptr_t wparam, intptr_t lparam)
{
    return (w && w->ops && w->ops->post_message) ? w->ops->post_message(w, msg, wparam, lparam) : 0;
}

static inline void pf_invalidate(pf_window *w, int32_t erase)
{
    if (w && w->ops && w->ops->invalidate)
        w->ops->invalidate(w, erase);
}

static inline int32_t pf_client_rect(pf_window *w, pf_rect *out)
{
    return (w && w->ops && w->ops->client_rect) ? w->ops->client_rect(w, out) : 0;
}

static inline void pf_present(pf_window *w, const pf_picture *picture)
{
    if (w && w->ops && w->ops->present)
        w->ops->present(w, picture);
}

#ifdef __cplusplus
}
#endif

#endif /* PF_WINDOW_H */
