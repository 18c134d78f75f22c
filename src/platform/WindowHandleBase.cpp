/*
 * Bridges the C window handle to C++ objects. One static table of function pointers serves every
 * handle; each entry recovers the owning object from the handle's impl pointer and calls its
 * virtual member. A null output rectangle and unreadable pictures are rejected here, before any
 * subclass sees them.
 */
#include "WindowHandleBase.h"

// The C operations: each finds its object and calls its member.
struct WindowHandleOps {
    // The constructor stores this in impl, so the cast recovers the object that owns the handle.
    static WindowHandleBase &Self(pf_window *w) { return *static_cast<WindowHandleBase *>(w->impl); }

    static int32_t PostMessage(pf_window *w, uint32_t msg, uintptr_t wparam, intptr_t lparam)
    {
        Self(w).PostMessage(msg, wparam, lparam);
        // Posting always reports success to the C caller.
        return 1;
    }

    static void Invalidate(pf_window *w, int32_t erase) { Self(w).Invalidate(erase != 0); }

    static int32_t ClientRect(pf_window *w, pf_rect *out)
    {
        if (!out)
            return 0;
        *out = Self(w).ClientRect();
        return 1;
    }

    static void Present(pf_window *w, const pf_picture *picture)
    {
        // With width 100 the stride must be at least 400. Widening to int64_t keeps width * 4 from
        // overflowing for large widths.
        if (!picture || !picture->bgra || picture->width <= 0 || picture->height <= 0 ||
            picture->stride < int64_t{picture->width} * 4)
            return;
        Self(w).Present(*picture);
    }
};

const pf_window_ops WindowHandleBase::kOps = {
    &WindowHandleOps::PostMessage,
    &WindowHandleOps::Invalidate,
    &WindowHandleOps::ClientRect,
    &WindowHandleOps::Present,
};

// The handle points at the shared table and back at this object. Because window_ is a member and
// copying is deleted, the pointer in impl always names the object that holds the handle.
WindowHandleBase::WindowHandleBase() : window_{&kOps, this} {}
