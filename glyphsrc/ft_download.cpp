/*
** ft_download.cpp: faces of downloaded TrueType-format fonts.
**
** A download brings its global TrueType tables (no glyph table) and its
** characters separately; FreeType's incremental interface asks for each
** glyph's data by glyph id while a glyph loads, and the renderer's callback
** finds it among the font's characters. The tables are checked (every table
** inside the data, head and maxp present and long enough) and copied, so a
** face never points into the renderer's memory; it is kept while the
** download's serial stays, at most kMaxFaces of them.
*/
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_INCREMENTAL_H

#include <climits>
#include <list>
#include <vector>

#include "ft_internal.h"

/* The incremental object: the download whose callbacks serve the load. */
struct FT_IncrementalRec_ {
    const ScalerDownload *current = nullptr;
};

namespace {

constexpr size_t kMaxFaces = 8;

struct DownloadEntry {
    const void *owner = nullptr;
    uint64_t serial = 0;
    std::vector<uint8_t> tables;
    FT_Face face = nullptr;
    FT_IncrementalRec_ object;
    FT_Incremental_FuncsRec funcs{};
    FT_Incremental_InterfaceRec incremental{};
};

std::list<DownloadEntry> gEntries;   /* most recently used first */
DownloadEntry *gInUse = nullptr;

uint32_t Be16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t *p) { return Be16(p) << 16 | Be16(p + 2); }

/* 1 when the table directory and every table lie inside the data, and the
** tables FreeType cannot do without are there and long enough. */
int CheckTables(const uint8_t *data, uint32_t length) {
    if (!data || length < 12) return 0;
    const uint32_t count = Be16(data + 4);
    if (count == 0 || 12ull + 16ull * count > length) return 0;
    bool head = false, maxp = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *entry = data + 12 + 16 * i;
        const uint32_t tag = Be32(entry), offset = Be32(entry + 8), size = Be32(entry + 12);
        if (static_cast<uint64_t>(offset) + size > length) return 0;
        if (tag == 0x68656164u) head = size >= 54;       /* 'head' */
        if (tag == 0x6D617870u) maxp = size >= 6;        /* 'maxp' */
        if (tag == 0x68686561u && size < 36) return 0;   /* 'hhea' */
    }
    return head && maxp;
}

FT_Error GetGlyphData(FT_Incremental object, FT_UInt glyphId, FT_Data *data) {
    const ScalerDownload *d = object->current;
    const uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (!d || !d->glyphData || !d->glyphData(d->owner, glyphId, &bytes, &length))
        return FT_Err_Invalid_Glyph_Index;
    /* A glyph is empty, or has at least its contour count and box. */
    if (length > INT_MAX || (length != 0 && (length < 10 || !bytes)))
        return FT_Err_Invalid_Outline;
    data->pointer = bytes;
    data->length = static_cast<FT_Int>(length);
    return FT_Err_Ok;
}

void FreeGlyphData(FT_Incremental, FT_Data *) {}

/* The tables' metrics stand; this lets a download leave out hhea and hmtx. */
FT_Error GetGlyphMetrics(FT_Incremental, FT_UInt, FT_Bool, FT_Incremental_MetricsRec *) {
    return FT_Err_Ok;
}

void Drop(std::list<DownloadEntry>::iterator it) {
    ft_ForgetPrepared();
    if (it->face) FT_Done_Face(it->face);
    if (gInUse == &*it) gInUse = nullptr;
    gEntries.erase(it);
}

}  // namespace

FT_Face ft_DownloadFace(const ScalerDownload *download) {
    if (!download || !ft_Library()) return nullptr;
    for (auto it = gEntries.begin(); it != gEntries.end(); ++it) {
        if (it->owner != download->owner) continue;
        if (it->serial != download->serial) {
            Drop(it);
            break;
        }
        gEntries.splice(gEntries.begin(), gEntries, it);
        gInUse = &gEntries.front();
        gInUse->object.current = download;
        return gInUse->face;
    }
    if (!CheckTables(download->tables, download->tablesLength)) return nullptr;
    while (gEntries.size() >= kMaxFaces) Drop(std::prev(gEntries.end()));
    gEntries.emplace_front();
    DownloadEntry &e = gEntries.front();
    e.owner = download->owner;
    e.serial = download->serial;
    e.tables.assign(download->tables, download->tables + download->tablesLength);
    e.funcs.get_glyph_data = GetGlyphData;
    e.funcs.free_glyph_data = FreeGlyphData;
    e.funcs.get_glyph_metrics = GetGlyphMetrics;
    e.incremental.funcs = &e.funcs;
    e.incremental.object = &e.object;
    e.object.current = download;
    FT_Parameter param;
    param.tag = FT_PARAM_TAG_INCREMENTAL;
    param.data = &e.incremental;
    FT_Open_Args args{};
    args.flags = FT_OPEN_MEMORY | FT_OPEN_PARAMS;
    args.memory_base = e.tables.data();
    args.memory_size = static_cast<FT_Long>(e.tables.size());
    args.num_params = 1;
    args.params = &param;
    if (FT_Open_Face(ft_Library(), &args, 0, &e.face) != 0 ||
        !(e.face->face_flags & FT_FACE_FLAG_SCALABLE) || e.face->units_per_EM == 0) {
        if (e.face) FT_Done_Face(e.face);
        e.face = nullptr;
        gEntries.pop_front();
        return nullptr;
    }
    gInUse = &e;
    return e.face;
}

void ft_EndDownloadUse(void) {
    if (gInUse) gInUse->object.current = nullptr;
    gInUse = nullptr;
}

void scaler_ForgetDownload(const void *owner) {
    std::lock_guard<std::mutex> hold(scalerLock);
    for (auto it = gEntries.begin(); it != gEntries.end(); ++it) {
        if (it->owner == owner) {
            Drop(it);
            return;
        }
    }
}

void scaler_ForgetAllDownloads(void) {
    std::lock_guard<std::mutex> hold(scalerLock);
    while (!gEntries.empty()) Drop(gEntries.begin());
}
