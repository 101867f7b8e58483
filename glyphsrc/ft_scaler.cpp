/*
** ft_scaler.cpp: the scaler's two calls, sizing and filling.
**
** A glyph is loaded unscaled (font units, no hinting), emboldened in font
** units, and taken to device pixels by the request's matrix: the matrix
** words m give pixels per em as m / 8 (unit code 3) or m * 8782 / 65536
** (unit code 16), and a glyph point (X, Y) in ems, Y down, lands at the
** device offset (m0 X + m1 Y, m2 X + m3 Y) from the origin. A bitmap is the
** monochrome rendering of that outline with pixel centres sampled; an
** outline is its contours with every quadratic arc raised to a cubic, in
** 1/64 pixel (exponent -6).
**
** Sizing prepares the glyph and keeps it; filling a request for the same
** glyph reuses it, so a glyph is loaded once per size-and-fill pair.
*/
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ft_internal.h"

namespace {

/* Limits of what the scaler makes: pixels per em, bitmap sides and bytes,
** outline points (its offsets are 16-bit). */
constexpr double kMaxEm = 16384.0;
constexpr int32_t kMaxSide = 8192;
constexpr uint64_t kMaxBitmapBytes = 8u << 20;
constexpr uint32_t kMaxOutlineBytes = 0xFFFF;

struct Contour {
    uint32_t first;   /* index of its first point */
    uint32_t count;
};

struct Prepared {
    bool valid = false;
    /* key */
    FT_Face face = nullptr;
    FT_UInt glyph = 0;
    uint64_t serial = 0;
    int32_t matrix[4] = {};
    int32_t scaleX = 0, scaleY = 0;
    int16_t units = 0;
    uint16_t bold = 0;
    bool outline = false;
    /* the glyph */
    bool empty = true;
    int32_t left = 0, bottom = 0, width = 0, height = 0, pitch = 0;
    FT_Outline shape{};
    bool hasShape = false;
    std::vector<Contour> contours;
    std::vector<uint8_t> types;
    std::vector<int32_t> points;   /* x, y pairs */
    uint32_t size = 0;
};

Prepared gKept;

void Release(Prepared &p) {
    if (p.hasShape) FT_Outline_Done(ft_Library(), &p.shape);
    p.hasShape = false;
    p.valid = false;
    p.contours.clear();
    p.types.clear();
    p.points.clear();
}

/* Pixels per em of one matrix word. */
double EmPixels(int32_t word, int16_t units) {
    if (units == SCALER_UNITS_SCALABLE) return word * 8782.0 / 65536.0;
    return word / 8.0;
}

FT_Fixed ToFixed(double v) {
    v = std::clamp(v * 65536.0, -4.0e12, 4.0e12);
    return static_cast<FT_Fixed>(std::llround(v));
}

/* Outline decomposition into start, line and cubic points. */
struct Builder {
    Prepared *p;
    FT_Vector last{};
};

void Push(Builder *b, const FT_Vector *v, uint8_t type) {
    b->p->types.push_back(type);
    b->p->points.push_back(static_cast<int32_t>(v->x));
    b->p->points.push_back(static_cast<int32_t>(v->y));
    b->p->contours.back().count++;
    b->last = *v;
}

int MoveTo(const FT_Vector *to, void *user) {
    Builder *b = static_cast<Builder *>(user);
    b->p->contours.push_back({static_cast<uint32_t>(b->p->types.size()), 0});
    Push(b, to, SCALER_PT_START);
    return 0;
}

int LineTo(const FT_Vector *to, void *user) {
    Push(static_cast<Builder *>(user), to, SCALER_PT_LINE);
    return 0;
}

int ConicTo(const FT_Vector *control, const FT_Vector *to, void *user) {
    Builder *b = static_cast<Builder *>(user);
    const FT_Vector from = b->last;
    FT_Vector c1, c2;
    c1.x = from.x + (2 * (control->x - from.x)) / 3;
    c1.y = from.y + (2 * (control->y - from.y)) / 3;
    c2.x = to->x + (2 * (control->x - to->x)) / 3;
    c2.y = to->y + (2 * (control->y - to->y)) / 3;
    Push(b, &c1, SCALER_PT_CONTROL);
    Push(b, &c2, SCALER_PT_CONTROL);
    Push(b, to, SCALER_PT_CUBIC);
    return 0;
}

int CubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
    Builder *b = static_cast<Builder *>(user);
    Push(b, c1, SCALER_PT_CONTROL);
    Push(b, c2, SCALER_PT_CONTROL);
    Push(b, to, SCALER_PT_CUBIC);
    return 0;
}

/* The face and glyph of a request's index; 0 when the font has none. */
int FindGlyph(const ScalerRequest *req, uint32_t index, FT_Face *face, FT_UInt *glyph,
              uint64_t *serial) {
    *serial = 0;
    if (req->fontData) {
        const ScalerDownload *d = static_cast<const ScalerDownload *>(req->fontData);
        uint32_t id = 0;
        if (!d->glyphIdOfCode || !d->glyphIdOfCode(d->owner, index, &id) || id > 0xFFFF) return 0;
        *face = ft_DownloadFace(d);
        *glyph = id;
        *serial = d->serial;
        return *face != nullptr;
    }
    const FtFace *f = ft_BuiltinFace(req->fontIdWord);
    if (!f) return 0;
    *face = f->face;
    const FT_ULong code = f->codeBase && index < 0x100 ? f->codeBase + index : index;
    *glyph = FT_Get_Char_Index(f->face, code);
    return *glyph != 0;
}

bool SameKey(const Prepared &p, const ScalerRequest *req, FT_Face face, FT_UInt glyph,
             uint64_t serial, bool outline) {
    return p.valid && p.face == face && p.glyph == glyph && p.serial == serial &&
           std::equal(p.matrix, p.matrix + 4, req->matrix) && p.scaleX == req->scaleX &&
           p.scaleY == req->scaleY && p.units == req->outlineUnitCode && p.bold == req->bold &&
           p.outline == outline;
}

/* Loads, emboldens and transforms the glyph; works out its result size. */
int Prepare(Prepared &p, const ScalerRequest *req, FT_Face face, FT_UInt glyph, uint64_t serial,
            bool outline) {
    Release(p);
    p.face = face;
    p.glyph = glyph;
    p.serial = serial;
    std::copy(req->matrix, req->matrix + 4, p.matrix);
    p.scaleX = req->scaleX;
    p.scaleY = req->scaleY;
    p.units = req->outlineUnitCode;
    p.bold = req->bold;
    p.outline = outline;

    double m[4];
    for (int i = 0; i < 4; ++i) m[i] = EmPixels(req->matrix[i], req->outlineUnitCode);
    const double sx = req->scaleX / 65536.0, sy = req->scaleY / 65536.0;
    m[0] *= sx; m[2] *= sx;
    m[1] *= sy; m[3] *= sy;
    for (double v : m)
        if (!(std::fabs(v) <= kMaxEm)) return 0;

    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return 0;
    const FT_Outline &src = face->glyph->outline;
    if (FT_Outline_New(ft_Library(), src.n_points, src.n_contours, &p.shape) != 0) return 0;
    p.hasShape = true;
    if (FT_Outline_Copy(&src, &p.shape) != 0) return 0;

    const double upem = face->units_per_EM ? face->units_per_EM : 1000;
    if (req->bold && !outline && p.shape.n_points > 0)
        FT_Outline_Embolden(&p.shape, static_cast<FT_Pos>(req->bold * upem / 32768.0));
    /* Font units, y up, to 1/64 device pixel, y up. */
    FT_Matrix t;
    const double k = 64.0 / upem;
    t.xx = ToFixed(m[0] * k);
    t.xy = ToFixed(-m[1] * k);
    t.yx = ToFixed(-m[2] * k);
    t.yy = ToFixed(m[3] * k);
    FT_Outline_Transform(&p.shape, &t);

    p.empty = p.shape.n_points == 0 || p.shape.n_contours == 0;
    if (outline) {
        if (!p.empty) {
            FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
            Builder b{&p, {}};
            if (FT_Outline_Decompose(&p.shape, &funcs, &b) != 0) return 0;
        }
        const uint64_t pointAt = (SCALER_CONTOUR_RECORD * p.contours.size() + p.types.size() + 3) & ~3ull;
        const uint64_t size = SCALER_OUTLINE_RECORDS + pointAt + 4ull * p.points.size();
        if (size > kMaxOutlineBytes) return 0;
        p.size = static_cast<uint32_t>(size);
    } else if (p.empty) {
        p.size = SCALER_BITMAP_ROWS;
    } else {
        FT_BBox box;
        FT_Outline_Get_CBox(&p.shape, &box);
        const int64_t left = box.xMin >> 6, bottom = box.yMin >> 6;
        const int64_t right = (box.xMax + 63) >> 6, top = (box.yMax + 63) >> 6;
        if (right - left > kMaxSide || top - bottom > kMaxSide || right <= left || top <= bottom) {
            p.empty = right <= left || top <= bottom;
            if (!p.empty) return 0;
            p.size = SCALER_BITMAP_ROWS;
        } else {
            p.left = static_cast<int32_t>(left);
            p.bottom = static_cast<int32_t>(bottom);
            p.width = static_cast<int32_t>(right - left);
            p.height = static_cast<int32_t>(top - bottom);
            p.pitch = (p.width + 31) / 32 * 4;
            const uint64_t bytes = static_cast<uint64_t>(p.pitch) * p.height;
            if (bytes > kMaxBitmapBytes) return 0;
            p.size = SCALER_BITMAP_ROWS + static_cast<uint32_t>(bytes);
        }
    }
    p.valid = true;
    return 1;
}

/* The kept glyph for this request, prepared when it is another one. */
Prepared *Get(ScalerRequest *req, uint32_t index) {
    if (!req) return nullptr;
    const bool outline = (static_cast<uint16_t>(req->modeWord) & SCALER_MODE_OUTLINE) == SCALER_MODE_OUTLINE;
    FT_Face face = nullptr;
    FT_UInt glyph = 0;
    uint64_t serial = 0;
    if (!FindGlyph(req, index, &face, &glyph, &serial)) return nullptr;
    if (SameKey(gKept, req, face, glyph, serial, outline)) return &gKept;
    if (!Prepare(gKept, req, face, glyph, serial, outline)) {
        Release(gKept);
        return nullptr;
    }
    return &gKept;
}

void Put16(uint8_t *at, uint32_t v) { std::memcpy(at, &v, 2); }
void Put32(uint8_t *at, int32_t v) { std::memcpy(at, &v, 4); }

void FillBitmap(const Prepared &p, uint8_t *result) {
    std::memset(result, 0, p.size);
    if (p.empty) return;
    Put16(result + SCALER_BITMAP_PITCH, static_cast<uint32_t>(p.pitch));
    Put16(result + SCALER_BITMAP_WIDTH, static_cast<uint32_t>(p.width));
    Put16(result + SCALER_BITMAP_HEIGHT, static_cast<uint32_t>(p.height));
    Put32(result + SCALER_BITMAP_XORIGIN, p.left * 16);
    Put32(result + SCALER_BITMAP_YORIGIN, (p.bottom + p.height) * 16);
    uint8_t *rows = result + SCALER_BITMAP_ROWS;
    FT_Bitmap bm{};
    bm.rows = static_cast<unsigned>(p.height);
    bm.width = static_cast<unsigned>(p.width);
    bm.pitch = p.pitch;
    bm.buffer = rows;
    bm.num_grays = 2;
    bm.pixel_mode = FT_PIXEL_MODE_MONO;
    FT_Outline shape = p.shape;   /* shares the points: translated and back */
    FT_Outline_Translate(&shape, -static_cast<FT_Pos>(p.left) * 64, -static_cast<FT_Pos>(p.bottom) * 64);
    const FT_Error error = FT_Outline_Get_Bitmap(ft_Library(), &shape, &bm);
    FT_Outline_Translate(&shape, static_cast<FT_Pos>(p.left) * 64, static_cast<FT_Pos>(p.bottom) * 64);
    if (error != 0) {
        Put16(result + SCALER_BITMAP_WIDTH, 0);
        return;
    }
    /* Bytes, left-most pixel in the first byte's top bit, to native words. */
    const size_t words = static_cast<size_t>(p.pitch) / 4 * p.height;
    for (size_t i = 0; i < words; ++i) {
        uint8_t *w = rows + 4 * i;
        const uint32_t v = static_cast<uint32_t>(w[0]) << 24 | w[1] << 16 | w[2] << 8 | w[3];
        std::memcpy(w, &v, 4);
    }
}

void FillOutline(const Prepared &p, uint8_t *result) {
    std::memset(result, 0, p.size);
    Put16(result + SCALER_OUTLINE_EXPONENT, static_cast<uint32_t>(static_cast<uint16_t>(-6)));
    Put16(result + SCALER_OUTLINE_CONTOURS, static_cast<uint32_t>(p.contours.size()));
    const uint32_t typeAt = SCALER_CONTOUR_RECORD * static_cast<uint32_t>(p.contours.size());
    const uint32_t pointAt = (typeAt + static_cast<uint32_t>(p.types.size()) + 3) & ~3u;
    uint8_t *base = result + SCALER_OUTLINE_RECORDS;
    for (size_t i = 0; i < p.contours.size(); ++i) {
        const Contour &c = p.contours[i];
        uint8_t *rec = base + SCALER_CONTOUR_RECORD * i;
        Put16(rec + SCALER_CONTOUR_STEPS, c.count);
        Put16(rec + SCALER_CONTOUR_POINTS, c.count);
        Put16(rec + SCALER_CONTOUR_TYPES_AT, typeAt + c.first);
        Put16(rec + SCALER_CONTOUR_POINTS_AT, pointAt + 8 * c.first);
    }
    std::memcpy(base + typeAt, p.types.data(), p.types.size());
    std::memcpy(base + pointAt, p.points.data(), 4 * p.points.size());
}

}  // namespace

void ft_ForgetPrepared(void) { Release(gKept); }

int scaler_SizeGlyph(ScalerRequest *req, uint32_t index) {
    if (!req) return 0;
    std::lock_guard<std::mutex> hold(scalerLock);
    req->glyphBufferSize = 0;
    req->workSize = 0;
    Prepared *p = Get(req, index);
    ft_EndDownloadUse();
    if (!p) return 0;
    req->glyphBufferSize = p->size;
    return 1;
}

int scaler_FillGlyph(ScalerRequest *req, uint32_t index, uint8_t *buffer, uint32_t bufferSize) {
    if (!req || !buffer || bufferSize < SCALER_RESULT_OFFSET) return 0;
    std::lock_guard<std::mutex> hold(scalerLock);
    uint8_t *result = buffer + SCALER_RESULT_OFFSET;
    const uint32_t room = bufferSize - SCALER_RESULT_OFFSET;
    std::memset(result, 0, std::min<uint32_t>(room, SCALER_OUTLINE_RECORDS));
    req->result = result;
    Prepared *p = Get(req, index);
    ft_EndDownloadUse();
    if (!p || p->size > room) return 0;
    if (p->outline)
        FillOutline(*p, result);
    else
        FillBitmap(*p, result);
    return 1;
}
