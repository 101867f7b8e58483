/*
** glyphcache.cpp: the glyph cache: per font a hash table of rendered glyphs
** keyed by code and character matrix, stamped with the page generation that
** last used them.
**
** Display lists name glyph records in place until their page is output, so
** a record is freed only when no pending page can still name it: a purge
** keeps every record whose stamp lies after the pages already printed, and
** records taken out of a cache while pages are pending go to the release
** queue (freed with the next page record) or to the per-band free lists
** (freed once the whole page has been rendered). Stamps keep 16 bits of the
** page counters, so they are compared modulo 2^16.
*/
#include <cstring>

#include "font.h"
#include "job.h"
#include "textint.h"

GlyphRecord *glyphReleaseQueue = nullptr;
GlyphRecord *glyphReleaseTail = nullptr;
GlyphRecord *bandGlyphFreeLists[80];

namespace {

int32_t BucketCountFor(const FontRecord *f) {
    if (!(f->flags & FONT_DOWNLOADED)) return 512;
    return (f->flags & FONT_VERTICAL) ? 4096 : 256;
}

void QueueRelease(GlyphRecord *g) {
    g->link = nullptr;
    if (glyphReleaseQueue == nullptr) glyphReleaseQueue = g;
    else glyphReleaseTail->link = g;
    glyphReleaseTail = g;
}

/* Takes every record out of a font's buckets, handing each to take, and
** frees the bucket array. */
template <typename TakeFn>
void EmptyBuckets(FontRecord *f, TakeFn take) {
    if (!f->buckets) return;
    for (int32_t i = 0; i < f->bucketCount; i++) {
        GlyphRecord *g = f->buckets[i];
        while (g) {
            GlyphRecord *next = g->link;
            take(g);
            g = next;
        }
    }
    mem_Free(f->buckets);
    f->buckets = nullptr;
    f->bucketCount = 0;
}

void FreeBuckets(FontRecord *f) {
    if (f->buckets) mem_Free(f->buckets);
    f->buckets = nullptr;
    f->bucketCount = 0;
}

}  // namespace

int font_StampPending(uint32_t stamp) {
    const uint16_t printed = static_cast<uint16_t>(pagesPrinted);
    return static_cast<int16_t>(static_cast<uint16_t>(stamp) - printed) > 0;
}

GlyphRecord *font_LookupGlyph(FontRecord *font, uint16_t code, uint32_t vertical, const uint32_t keys[4]) {
    if (!font || !font->buckets || font->bucketCount <= 0) return nullptr;
    const bool checkVertical = (font->flags & FONT_DOWNLOADED) && (font->flags & FONT_VERTICAL);
    for (GlyphRecord *g = font->buckets[code % font->bucketCount]; g; g = g->link) {
        if (g->code != code || std::memcmp(g->keys, keys, sizeof g->keys) != 0) continue;
        if (checkVertical && ((g->stamp & GLYPH_VERTICAL) != 0) != (vertical != 0)) continue;
        const uint16_t now = static_cast<uint16_t>(pageGeneration);
        if ((g->stamp & GLYPH_STAMP_MASK) != now) {
            g->bandByte = 0;
            g->stamp = (g->stamp & ~GLYPH_STAMP_MASK) | now;
        }
        return g;
    }
    return nullptr;
}

int font_CacheGlyph(FontRecord *font, GlyphRecord *record) {
    if (!font->buckets) {
        const int32_t count = BucketCountFor(font);
        const uint32_t bytes = static_cast<uint32_t>(count) * sizeof(GlyphRecord *);
        GlyphRecord **b = static_cast<GlyphRecord **>(mem_Alloc(bytes));
        if (!b) {
            font_FlushScaler();
            font_ResetScalerRequest();
            b = static_cast<GlyphRecord **>(mem_Alloc(bytes));
        }
        if (!b) return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
        std::memset(b, 0, bytes);
        font->buckets = b;
        font->bucketCount = count;
    }
    record->bandByte = 0;
    record->stamp = (record->stamp & ~GLYPH_STAMP_MASK) | static_cast<uint16_t>(pageGeneration);
    GlyphRecord **head = &font->buckets[record->code % font->bucketCount];
    record->link = *head;
    *head = record;
    return 1;
}

void font_PurgeFontGlyphs(FontRecord *font) {
    if (!font || !font->buckets) {
        if (font) FreeBuckets(font);
        return;
    }
    bool any = false;
    for (int32_t i = 0; i < font->bucketCount; i++) {
        GlyphRecord *g = font->buckets[i];
        font->buckets[i] = nullptr;
        while (g) {
            GlyphRecord *next = g->link;
            if (font_StampPending(g->stamp)) {
                g->link = font->buckets[i];
                font->buckets[i] = g;
                any = true;
            } else {
                mem_Free(g);
            }
            g = next;
        }
    }
    if (!any) FreeBuckets(font);
}

void font_PurgeGlyphCaches(void) {
    for (FontRecord *f = fontList; f; f = f->next) font_PurgeFontGlyphs(f);
}

void font_QueueFontGlyphs(FontRecord *font) {
    if (font) EmptyBuckets(font, QueueRelease);
}

void font_DeferAllGlyphs(void) {
    auto defer = [](GlyphRecord *g) {
        const uint32_t band = g->bandByte < 80 ? g->bandByte : 79;
        g->link = bandGlyphFreeLists[band];
        bandGlyphFreeLists[band] = g;
    };
    for (FontRecord *f = fontList; f; f = f->next) EmptyBuckets(f, defer);
    GlyphRecord *g = glyphReleaseQueue;
    while (g) {
        GlyphRecord *next = g->link;
        defer(g);
        g = next;
    }
    glyphReleaseQueue = glyphReleaseTail = nullptr;
}

void font_FreeGlyphChain(GlyphRecord *chain) {
    while (chain) {
        GlyphRecord *next = chain->link;
        mem_Free(chain);
        chain = next;
    }
}

void font_FreeBandGlyphFreeList(uint32_t band) {
    if (band >= 80) return;
    font_FreeGlyphChain(bandGlyphFreeLists[band]);
    bandGlyphFreeLists[band] = nullptr;
}

void font_EmptyBandGlyphFreeLists(void) {
    for (uint32_t b = 0; b < 80; b++) font_FreeBandGlyphFreeList(b);
}
