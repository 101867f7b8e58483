/*
** clipprep.cpp: the clip as a drawing operation holds it: a clip box, up to
** four rectangles (the page outside an exterior rectangle), or the clip
** region; and SetClipToPage, which makes the page rectangle the clip.
*/
#include <algorithm>

#include "displaylist.h"
#include "job.h"
#include "path.h"
#include "vecint.h"

namespace {

Fixed PageEdge(int32_t v) { return vec_ToFixed(static_cast<double>(v)); }

}  // namespace

/*
** Run by every drawing operation before it emits: the clip box is the page
** clip rectangle cut by the clip path's box, one pixel taller; a clip path
** that is one rectangle stays a box (or, exterior, the page parts around
** it), any other becomes the clip region.
*/
int scm_PrepareClip(void) {
    const Path &clip = pathState.clipPath;
    const ClipRect &page = pageClipRect;
    clipBox.left = vec_ToFixed(std::max(static_cast<double>(page.left), static_cast<double>(clip.minX)));
    clipBox.top = vec_ToFixed(std::max(static_cast<double>(page.top), static_cast<double>(clip.minY)));
    clipBox.right = vec_ToFixed(std::min(static_cast<double>(page.right), static_cast<double>(clip.maxX)));
    clipBox.bottom = vec_ToFixed(std::min(static_cast<double>(page.bottom), static_cast<double>(clip.maxY)));
    clipBox.bottom = clipBox.bottom > INT32_MAX - FIXED_ONE ? INT32_MAX : clipBox.bottom + FIXED_ONE;
    vec_CloseBandRuns(0, MAX_BANDS - 1);

    int result = 1;
    const uint32_t both = PF_RECTANGLE | PF_SINGLE_SUBPATH;
    if ((pathState.clipPath.flags & both) != both) {
        if (clip.pointCount <= 1) return 1;
        vec_MarkRectanglePath(&pathState.clipPath);
        if ((pathState.clipPath.flags & both) != both) {
            clipKind = CLIP_KIND_REGION;
            result = clip_BuildRegion(1);
            if (pathState.clipFlags & CF_EXTERIOR)
                clipBox = FixedRect{PageEdge(page.left), PageEdge(page.top), PageEdge(page.right), PageEdge(page.bottom)};
            return result;
        }
    }
    if (!(pathState.clipFlags & CF_EXTERIOR)) {
        clipKind = CLIP_KIND_BOX;
        clipRegistered = 0;
        return 1;
    }
    const Fixed l = PageEdge(page.left), t = PageEdge(page.top), r = PageEdge(page.right), b = PageEdge(page.bottom);
    clipRectCount = 0;
    if (t < clipBox.top) clipRects[clipRectCount++] = FixedRect{l, t, r, clipBox.top};
    if (b > clipBox.bottom) clipRects[clipRectCount++] = FixedRect{l, clipBox.bottom, r, b};
    if (l < clipBox.left) clipRects[clipRectCount++] = FixedRect{l, clipBox.top, clipBox.left, clipBox.bottom};
    if (r > clipBox.right) clipRects[clipRectCount++] = FixedRect{clipBox.right, clipBox.top, r, clipBox.bottom};
    clipKind = CLIP_KIND_RECTS;
    clipBox = FixedRect{l, t, r, b};
    return 1;
}

/* The page rectangle as a closed path, with the page clip's flags. */
int clip_SetClipToPage(void) {
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    Path &clip = pathState.clipPath;
    vec_EmptyPath(&clip);
    vec_EmptyPath(&pathState.curPath);
    pathState.subpathChunk = nullptr;
    pathState.subpathIndex = 0;
    const float l = static_cast<float>(pageClipRect.left), t = static_cast<float>(pageClipRect.top);
    const float r = static_cast<float>(pageClipRect.right), b = static_cast<float>(pageClipRect.bottom);
    if (!vec_AppendPoint(&clip, l, t, PT_MOVE) || !vec_AppendPoint(&clip, l, b, PT_LINE) ||
        !vec_AppendPoint(&clip, r, b, PT_LINE) || !vec_AppendPoint(&clip, r, t, PT_LINE) ||
        !vec_AppendPoint(&clip, l, t, PT_CLOSE))
        return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
    clip.flags |= PF_RECTANGLE | PF_SINGLE_SUBPATH | PF_CLOSED | PF_PAGE;
    pathState.clipFlags = 0;
    clip_ReleaseRegion();
    pathState.clipRegion = nullptr;
    return 1;
}
