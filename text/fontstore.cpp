/*
** fontstore.cpp: the font list: the 55 built-in fonts of the directory and
** the fonts the job downloads, name lookup, SetFont with its symbol-set
** check and substitution, RemoveFont and the deletion of downloaded fonts.
**
** Every font of the list is also filed by name (kind and the name's bytes)
** in a hash index, so finding one costs the same however many the job has
** downloaded; a name stands at most once in the list, as a download of a
** name that is there is refused. Downloaded fonts stand at the head of the
** list. The index is general-heap memory beside the pool's records, a few
** words a font, as the user-defined streams' index is.
*/
#include <bit>
#include <cstring>
#include <new>
#include <unordered_map>

#include "font.h"
#include "gsattr.h"
#include "gstate.h"
#include "job.h"
#include "textint.h"

// Ties each font record to two structures at once, the linked list from fontList and the name
// index: font_AddFont enters both or neither, and font_DeleteFont takes the record out of both.
// font_InitFonts must run first, as it fills the list and notes the substitutes; font_FreeFonts
// undoes it. A name attribute becomes a FontName, font_FindFont looks it up, and the operator ends
// in a selection, a deletion, a warning or an error. The selected font is a bare pointer in
// graphicsState, so a deletion must also clear it there and in the saved states.
FontRecord *fontList = nullptr;
// Slot 0 holds Courier, 1 Symbol and 2 Wingdings, pointing at records owned by the list. A slot
// stays null if loading stopped before its font, so users must check it.
FontRecord *substituteFonts[3] = {};

namespace {

struct FontDirEntry {
    char name[17];
    int32_t flags;
    uint32_t id;
    // With fixedSet 0 this is a column, 0 to 2, of the support table; with fixedSet 1 it is the
    // one symbol set code the font accepts, as 277 for "Line Printer  8U".
    uint16_t set;      /* class, or the fixed set */
    uint16_t fixedSet;
};

constexpr FontDirEntry DIRECTORY[FONT_DIRECTORY_SIZE] = {
    {"Courier         ", 0x04, 11, 0, 0},    {"Courier       Bd", 0x04, 13, 0, 0},
    {"Courier       It", 0x04, 12, 0, 0},    {"Courier     BdIt", 0x04, 14, 0, 0},
    {"Arial           ", 0x02, 5, 2, 0},     {"Arial         Bd", 0x02, 7, 2, 0},
    {"Arial         It", 0x02, 6, 2, 0},     {"Arial       BdIt", 0x02, 8, 2, 0},
    {"TimesNewRmn     ", 0x02, 32, 2, 0},    {"TimesNewRmn   Bd", 0x02, 34, 2, 0},
    {"TimesNewRmn   It", 0x02, 33, 2, 0},    {"TimesNewRmn BdIt", 0x02, 35, 2, 0},
    {"Univers       Bd", 0x04, 38, 0, 0},    {"Univers   CdBdIt", 0x04, 43, 1, 0},
    {"Univers     BdIt", 0x04, 39, 0, 0},    {"Univers       Md", 0x04, 36, 0, 0},
    {"Univers     CdMd", 0x04, 40, 1, 0},    {"Univers   CdMdIt", 0x04, 41, 1, 0},
    {"Univers     MdIt", 0x04, 37, 0, 0},    {"Univers     CdBd", 0x04, 42, 1, 0},
    {"Wingdings       ", 0x02, 45, 18540, 1},
    {"LetterGothic    ", 0x04, 19, 1, 0},    {"LetterGothic  Bd", 0x04, 21, 1, 0},
    {"LetterGothic  It", 0x04, 20, 1, 0},
    {"Albertus      Md", 0x04, 0, 1, 0},     {"Albertus      Xb", 0x04, 1, 1, 0},
    {"AntiqOlive      ", 0x04, 2, 1, 0},     {"AntiqOlive    Bd", 0x04, 4, 1, 0},
    {"AntiqOlive    It", 0x04, 3, 1, 0},
    {"CG Omega        ", 0x04, 23, 1, 0},    {"CG Omega      Bd", 0x04, 25, 1, 0},
    {"CG Omega    BdIt", 0x04, 26, 1, 0},    {"CG Omega      It", 0x04, 24, 1, 0},
    {"CG Times        ", 0x04, 28, 0, 0},    {"CG Times      Bd", 0x04, 30, 0, 0},
    {"CG Times    BdIt", 0x04, 31, 0, 0},    {"CG Times      It", 0x04, 29, 0, 0},
    {"Clarendon   CdBd", 0x04, 9, 1, 0},     {"Coronet         ", 0x04, 10, 1, 0},
    {"Garamond Antiqua", 0x04, 15, 1, 0},    {"Garamond     Hlb", 0x04, 17, 1, 0},
    {"Garamond    Krsv", 0x04, 16, 1, 0},    {"Garamond KrsvHlb", 0x04, 18, 1, 0},
    {"Marigold        ", 0x04, 22, 1, 0},
    {"Symbol          ", 0x02, 27, 621, 1},
    {"Line Printer  0N", 0, 0xFFFE, 14, 1},  {"Line Printer 10U", 0, 0xFFFC, 341, 1},
    {"Line Printer 11U", 0, 0xFFFB, 373, 1}, {"Line Printer 12U", 0, 0xFFFA, 405, 1},
    {"Line Printer  1U", 0, 0xFFFD, 53, 1},  {"Line Printer  2N", 0, 0xFFF9, 78, 1},
    {"Line Printer  5N", 0, 0xFFF8, 174, 1}, {"Line Printer  6N", 0, 0xFFF7, 206, 1},
    {"Line Printer  8U", 0, 0xFFFF, 277, 1}, {"Line Printer  3R", 0, 0xFFF6, 114, 1},
};

// Packs a set's number and letter into its code: 8U gives 8 * 32 + 21 = 277, and 579L gives 18528
// + 12 = 18540.
constexpr uint16_t Set(int number, char letter) { return static_cast<uint16_t>(number * 32 + (letter - 64)); }

/* The 40 known sets in the order of their rows; every other set has the
** catch-all row. */
constexpr uint16_t KNOWN_SETS[] = {
    Set(0, 'D'),  Set(0, 'I'),  Set(0, 'N'),  Set(0, 'S'),  Set(0, 'U'),  Set(1, 'E'),  Set(1, 'F'),
    Set(1, 'G'),  Set(1, 'U'),  Set(2, 'N'),  Set(2, 'S'),  Set(3, 'R'),  Set(5, 'M'),  Set(5, 'N'),
    Set(5, 'T'),  Set(6, 'J'),  Set(6, 'M'),  Set(6, 'N'),  Set(7, 'J'),  Set(8, 'M'),  Set(8, 'U'),
    Set(9, 'E'),  Set(9, 'J'),  Set(9, 'T'),  Set(9, 'U'),  Set(10, 'J'), Set(10, 'U'), Set(11, 'U'),
    Set(12, 'J'), Set(12, 'U'), Set(13, 'J'), Set(14, 'J'), Set(15, 'U'), Set(17, 'U'), Set(18, 'N'),
    Set(19, 'L'), Set(19, 'M'), Set(19, 'U'), Set(26, 'U'), Set(579, 'L'),
};
constexpr int CATCH_ALL_ROW = 38;
constexpr int SUPPORT_ROWS = 41;

// One row per symbol set, one column per font class; 1 means that fonts of the class can be used
// with the set.
struct SupportRow {
    int32_t cls[3];
};

constexpr std::array<SupportRow, SUPPORT_ROWS> BuildSupport() {
    std::array<SupportRow, SUPPORT_ROWS> t{};
    // Support is the default, so the loop below needs to name only the exceptions.
    for (int r = 0; r < SUPPORT_ROWS; r++) t[r] = SupportRow{{1, 1, 1}};
    /* The rows follow the list above but for the catch-all row, which stands
    ** at row 38 and pushes the last two sets down one. */
    for (int k = 0; k < 40; k++) {
        // No k lands on row 38: Set(26, 'U') at k = 38 goes to row 39 and Set(579, 'L') at k = 39
        // to row 40. font_SymbolSetRow must keep the same mapping.
        const int row = k < CATCH_ALL_ROW ? k : k + 1;
        const uint16_t s = KNOWN_SETS[k];
        if (s == Set(13, 'J') || s == Set(14, 'J') || s == Set(6, 'M') || s == Set(19, 'M') || s == Set(579, 'L'))
            t[row] = SupportRow{{0, 0, 0}};
        else if (s == Set(3, 'R'))
            t[row] = SupportRow{{1, 0, 0}};
    }
    // The loop skips this row, so without this line the default ones would let class fonts accept
    // every unknown set.
    t[CATCH_ALL_ROW] = SupportRow{{0, 0, 0}};
    return t;
}
constexpr std::array<SupportRow, SUPPORT_ROWS> symbolSetSupport = BuildSupport();

/* The one error text of the module. */
uint8_t errorText[160];

constexpr uint16_t SET_WINGDINGS = 18540;
constexpr uint16_t SET_SYMBOL = 621;

// The name is the record's variable tail: a name 24 bytes longer than FONT_NAME_ROOM makes the
// record 24 bytes larger, while a shorter one still gets the full room. nameBytes counts bytes,
// not elements. The rest is zeroed, so pointers start null and flags clear; returns null when the
// pool has no room.
FontRecord *NewRecord(uint32_t nameBytes) {
    const uint32_t room = nameBytes > FONT_NAME_ROOM ? nameBytes : FONT_NAME_ROOM;
    const uint32_t size = static_cast<uint32_t>(sizeof(FontRecord)) - FONT_NAME_ROOM + room;
    FontRecord *f = static_cast<FontRecord *>(mem_Alloc(size));
    if (!f) return nullptr;
    std::memset(f, 0, size);
    f->allocSize = size;
    return f;
}

/* The index of the list by name. A uint16 name is held in machine order,
** the attribute's own little-endian order on every machine this runs on, so
** a requested name is looked up by the attribute's bytes as they stand. */
static_assert(std::endian::native == std::endian::little, "font names are keyed by little-endian bytes");
using FontIndex = std::unordered_map<NameKey, FontRecord *, NameKeyHash>;
// Changes in step with the list: each record filed here is linked there. A record's name and kind
// must not change while it is filed, as font_DeleteFont rebuilds the key from them to find the
// entry.
FontIndex byName;

NameKey KeyOf(const FontRecord *f) {
    // nameLength counts elements, so a uint16 name of 5 elements is keyed by 10 bytes, matching
    // the byte size font_FindFont takes from the attribute.
    return xl_NameKey(static_cast<uint8_t>(f->nameKind), font_NameBytes(f),
                      f->nameKind ? 2u * f->nameLength : f->nameLength);
}

// Stops at the first failed allocation or refused name and keeps what is loaded so far. As
// font_AddFont puts each font at the head, the list ends up in reverse directory order.
void LoadBuiltinFonts() {
    for (const FontDirEntry &d : DIRECTORY) {
        FontRecord *f = NewRecord(FONT_NAME_ROOM);
        if (!f) return;
        f->flags = d.flags;
        f->nameKind = 0;
        f->nameLength = FONT_NAME_ROOM;
        std::memcpy(f->name, d.name, FONT_NAME_ROOM);
        f->fontId = d.id;
        f->symbolSet = d.set;
        f->fixedSet = d.fixedSet;
        if (d.id >= GLYPHSRC_FIRST_BITMAP_ID && d.id <= GLYPHSRC_LAST_BITMAP_ID)
            f->bitmapTable = gsrc_BitmapFontTable(d.id);
        if (!font_AddFont(f)) {
            // A refused record was never linked, so it still belongs to this function.
            mem_Free(f);
            return;
        }
        if (d.id == 11) substituteFonts[0] = f;
        if (d.id == 27) substituteFonts[1] = f;
        if (d.id == 45) substituteFonts[2] = f;
    }
}

void Select(FontRecord *f, uint16_t set, float size) {
    graphicsState.curFont = f;
    graphicsState.curSymbolSet = set;
    graphicsState.curCharSize = size;
    // A copy of the low 16 flag bits taken at selection; a later change to the record's flags does
    // not reach it.
    graphicsState.curFontFlags = static_cast<uint16_t>(f->flags & 0xFFFF);
}

uint8_t *CopyText(const uint8_t *text, uint32_t length, uint16_t *outLength) {
    *outLength = 0;
    // Lengths are reported as uint16, so a longer text gives null with length 0, as an empty text
    // or a failed allocation does.
    if (length == 0 || length > 0xFFFF) return nullptr;
    uint8_t *block = static_cast<uint8_t *>(mem_Alloc(length));
    if (!block) return nullptr;
    std::memcpy(block, text, length);
    *outLength = static_cast<uint16_t>(length);
    return block;
}

/* A name's bytes, two per element for a uint16 name (high byte first). */
uint32_t NameBytes(const FontName &name, uint8_t *out, uint32_t room) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < name.length; i++) {
        const uint32_t v = xl_AttrUInt(name.entry, i);
        if (name.kind == 0) {
            if (n < room) out[n++] = static_cast<uint8_t>(v);
        } else {
            // Never splits an element: with room for 5 bytes, two elements are written and the
            // fifth byte stays unused.
            if (n + 2 > room) break;
            out[n++] = static_cast<uint8_t>(v >> 8);
            out[n++] = static_cast<uint8_t>(v);
        }
    }
    return n;
}

// The saved states count too: restoring one that still named the deleted font would bring back a
// pointer to freed memory. The second bound ends the walk at MAX_GS_DEPTH even if gsDepth is
// larger.
void ClearFontEverywhere(const FontRecord *f) {
    if (graphicsState.curFont == f) graphicsState.curFont = GS_NO_FONT;
    for (int i = 0; i < gsDepth && i < MAX_GS_DEPTH; i++)
        if (gsSavedStates[i].curFont == f) gsSavedStates[i].curFont = GS_NO_FONT;
}

}  // namespace

/* ------------------------------------------------------------------------
** Names.
*/
int font_NameFromAttr(const AttributeEntry *entry, FontName *name) {
    // Only the pointer is kept, so the FontName is good no longer than the attribute entry it came
    // from.
    name->entry = entry;
    name->kind = entry->tag == DT_UINT16_ARRAY ? 1 : 0;
    name->length = entry->count;
    return 1;
}

uint32_t font_NameElement(const FontRecord *font, uint32_t i) {
    const uint8_t *bytes = font_NameBytes(font);
    if (font->nameKind == 0) return bytes[i];
    uint16_t v;
    // Copied bytewise because the name bytes need not be aligned for a uint16 read. The caller
    // keeps i below nameLength, which is not checked here.
    std::memcpy(&v, bytes + 2 * i, 2);
    return v;
}

// The match is exact in kind and bytes: "Arial" without its padding does not find "Arial
// ", and a uint16 name does not find a ubyte name.
FontRecord *font_FindFont(const FontName &name) {
    const auto it = byName.find(xl_NameKey(static_cast<uint8_t>(name.kind), xl_AttrData(name.entry),
                                           xl_AttrByteSize(name.entry)));
    return it == byName.end() ? nullptr : it->second;
}

// The name must be complete before the call, since the key is built from it. On 0, for a name
// already filed or no memory for the index, the list is untouched and the caller still owns the
// record.
int font_AddFont(FontRecord *f) {
    bool filed = false;
    try {
        // Filing comes before linking so that a failure needs no undoing; emplace leaves an
        // existing entry of the same name as it is.
        filed = byName.emplace(KeyOf(f), f).second;
    } catch (const std::bad_alloc &) {
    }
    if (!filed) return 0;
    f->prev = nullptr;
    f->next = fontList;
    if (fontList) fontList->prev = f;
    fontList = f;
    return 1;
}

int font_SymbolSetRow(uint16_t set) {
    for (int k = 0; k < 40; k++)
        if (KNOWN_SETS[k] == set) return k < CATCH_ALL_ROW ? k : k + 1;
    return CATCH_ALL_ROW;
}

// The caller gets a pool block without a terminator, 6 bytes for a uint16 name of 3 elements. An
// empty name, one over 65535 bytes or a failed allocation gives null and length 0.
uint8_t *font_FormatFontName(const FontName &name, uint16_t *length) {
    const uint32_t n = name.kind == 0 ? name.length : 2u * name.length;
    *length = 0;
    if (n == 0 || n > 0xFFFF) return nullptr;
    uint8_t *block = static_cast<uint8_t *>(mem_Alloc(n));
    if (!block) return nullptr;
    *length = static_cast<uint16_t>(NameBytes(name, block, n));
    return block;
}

uint8_t *font_FormatSubstituteText(const FontName &name, uint16_t *length) {
    if (name.kind == 0) return font_FormatFontName(name, length);
    static const char HEX[] = "0123456789abcdef";
    // Seven characters per element, so 0x0041 becomes "0x0041 " with its trailing space. 9362
    // elements still fit the uint16 length, at 65534 bytes.
    const uint32_t n = name.length * 7u;
    *length = 0;
    if (n == 0 || n > 0xFFFF) return nullptr;
    uint8_t *block = static_cast<uint8_t *>(mem_Alloc(n));
    if (!block) return nullptr;
    for (uint32_t i = 0; i < name.length; i++) {
        const uint32_t v = xl_AttrUInt(name.entry, i);
        uint8_t *p = block + 7 * i;
        p[0] = '0';
        p[1] = 'x';
        for (int d = 0; d < 4; d++) p[2 + d] = HEX[(v >> (12 - 4 * d)) & 0xF];
        p[6] = ' ';
    }
    *length = static_cast<uint16_t>(n);
    return block;
}

const uint8_t *font_ErrorText(const uint8_t *text, uint32_t length, uint16_t *outLength) {
    if (length > sizeof errorText) length = sizeof errorText;
    // memmove, as the text may itself lie inside errorText. The result stays valid only until the
    // next error text is written, including one from font_ErrorWithName.
    if (text != errorText) std::memmove(errorText, text, length);
    *outLength = static_cast<uint16_t>(length);
    return errorText;
}

int font_ErrorWithName(uint16_t code, const FontName &name) {
    const uint32_t n = NameBytes(name, errorText, sizeof errorText);
    return xl_SetErrorInfo(code, SUBSYS_TEXT, 0, n ? errorText : nullptr, static_cast<uint16_t>(n), nullptr, 0);
}

/* ------------------------------------------------------------------------
** The list's life.
*/
void font_InitFonts(void) {
    // Pointers are dropped here, not freed, so an earlier list must have gone through
    // font_FreeFonts first.
    byName = FontIndex{};
    fontList = nullptr;
    substituteFonts[0] = substituteFonts[1] = substituteFonts[2] = nullptr;
    glyphReleaseQueue = glyphReleaseTail = nullptr;
    for (GlyphRecord *&head : bandGlyphFreeLists) head = nullptr;
    font_InitDownload();
    LoadBuiltinFonts();
}

void font_FreeFonts(void) {
    font_ResetDownload();
    // Downloaded fonts go through font_DeleteFont, which also frees their characters, headers and
    // tables. The loop below frees bare records, which suffices for built-in fonts as
    // LoadBuiltinFonts gives them none of these.
    font_RemoveAllDownloaded();
    font_ForgetAllScaledFonts();
    font_EmptyBandGlyphFreeLists();
    FontRecord *f = fontList;
    while (f) {
        FontRecord *next = f->next;
        font_QueueFontGlyphs(f);
        mem_Free(f);
        f = next;
    }
    byName = FontIndex{};
    fontList = nullptr;
    substituteFonts[0] = substituteFonts[1] = substituteFonts[2] = nullptr;
}

void font_ResetCurrentFont(void) {
    // Size and flags keep their old values, so font_CurrentFont is what tells whether a font is
    // set.
    graphicsState.curFont = GS_NO_FONT;
    graphicsState.curSymbolSet = 0xFFFF;
}

FontRecord *font_CurrentFont(void) {
    FontRecord *f = graphicsState.curFont;
    // GS_NO_FONT is a marker and not a record; callers here test for null instead.
    return f == GS_NO_FONT ? nullptr : f;
}

/* ------------------------------------------------------------------------
** SetFont.
*/
int font_SetFont(void) {
    static const GsAttrRule RULES[] = {
        {ATTR_CHAR_SIZE, {DT_UBYTE, DT_UINT16, DT_REAL32}, SUBSYS_KERNEL},
        {ATTR_FONT_NAME, {DT_UBYTE_ARRAY, DT_UINT16_ARRAY}, SUBSYS_KERNEL},
        {ATTR_SYMBOL_SET, {DT_UINT16}, SUBSYS_KERNEL},
    };
    const AttributeEntry *found[3];
    if (!gs_WalkAttrs(RULES, 3, found)) return 0;
    if (!found[0] || !found[1] || !found[2]) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    const float size = xl_AttrReal(found[0], 0);
    // The comparison with itself is true only for NaN. Negative sizes pass.
    if (size == 0.0f || size != size) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT);
    const uint16_t set = static_cast<uint16_t>(xl_AttrUInt(found[2], 0));
    FontName name;
    font_NameFromAttr(found[1], &name);

    FontRecord *f = font_FindFont(name);
    if (f) {
        // Arial is class 2, and set 3R (114) has the row {1, 0, 0}, so that pair is refused, while
        // Courier, class 0, passes. A refusal returns before Select and leaves the current font as
        // it was.
        const bool ok = f->fixedSet ? set == f->symbolSet
                                    : f->symbolSet < 3 && symbolSetSupport[font_SymbolSetRow(set)].cls[f->symbolSet] == 1;
        if (!ok) {
            uint8_t text[sizeof errorText];
            uint32_t n = NameBytes(name, text, sizeof text - 8);
            n += static_cast<uint32_t>(std::snprintf(reinterpret_cast<char *>(text + n), sizeof text - n, " : %u",
                                                     static_cast<unsigned>(set)));
            uint16_t len;
            const uint8_t *t = font_ErrorText(text, n, &len);
            return xl_SetErrorInfo(ERR_SYMBOL_SET_REMAP_UNDEFINED, SUBSYS_TEXT, 0, t, len, nullptr, 0);
        }
        Select(f, set, size);
        return 1;
    }
    // An unknown font is replaced only when its set has a row of its own; otherwise there is
    // nothing to choose a substitute by.
    if (font_SymbolSetRow(set) == CATCH_ALL_ROW) return font_ErrorWithName(ERR_FONT_UNDEFINED_NO_SUBSTITUTE_FOUND, name);

    // The set alone decides: a missing font asked for with 277 gets Courier, with 621 Symbol, with
    // 18540 Wingdings.
    FontRecord *sub = set == SET_WINGDINGS ? substituteFonts[2] : set == SET_SYMBOL ? substituteFonts[1] : substituteFonts[0];
    if (!sub) return xl_SetError(ERR_FONT_UNDEFINED_NO_SUBSTITUTE_FOUND, SUBSYS_TEXT);
    uint16_t len1 = 0, len2 = 0;
    // Failed copies give null with length 0, and the font is still selected; the texts only serve
    // the warning.
    uint8_t *t1 = CopyText(sub->name, FONT_NAME_ROOM, &len1);
    uint8_t *t2 = font_FormatSubstituteText(name, &len2);
    xl_AddWarning(ERR_FONT_SUBSTITUTED, t1, len1, t2, len2);
    Select(sub, set, size);
    return 1;
}

/* ------------------------------------------------------------------------
** RemoveFont and deletion.
*/
int font_RemoveFont(void) {
    static const GsAttrRule RULE = {ATTR_FONT_NAME, {DT_UBYTE_ARRAY, DT_UINT16_ARRAY}, SUBSYS_KERNEL};
    const AttributeEntry *e = gs_SingleAttr(RULE);
    if (!e) return 0;
    FontName name;
    font_NameFromAttr(e, &name);
    FontRecord *f = font_FindFont(name);
    if (f && (f->flags & FONT_DOWNLOADED)) {
        font_DeleteFont(f);
        return 1;
    }
    uint16_t len = 0;
    uint8_t *text = font_FormatFontName(name, &len);
    // Neither case is an error: the operator still returns 1. A record found here is a built-in
    // one, as downloaded fonts returned above.
    xl_AddWarning(f ? ERR_INTERNAL_FONT_NOT_REMOVED : ERR_UNDEFINED_FONT_NOT_REMOVED, nullptr, 0, text, len);
    return 1;
}

// The font must stand in the list, because a null prev is taken to mean the head. substituteFonts
// is not adjusted, so built-in fonts must not be deleted this way; the callers here check
// FONT_DOWNLOADED first.
void font_DeleteFont(FontRecord *font) {
    if (!font) return;
    font_QueueFontGlyphs(font);
    font_ForgetLoadingFont(font);
    /* characters filed only in the glyph-id index (code 0xFFFF) go first,
    ** while every chain they stand in is still whole */
    if (font->header && font->header->glyphIdIndex) {
        for (uint32_t i = 0; i < FONT_GLYPH_ID_CHAINS; i++) {
            TrueTypeChar *t = font->header->glyphIdIndex[i];
            while (t) {
                TrueTypeChar *next = t->idLink;
                // Characters with any other code are left for the charTable walk below, so that
                // each is freed once.
                if (t->code == 0xFFFF) mem_Free(t);
                t = next;
            }
        }
        mem_Free(font->header->glyphIdIndex);
    }
    // Decides the type of the chain nodes, and so which link field is followed. A font with both
    // flags set has its chains walked as BitmapChar.
    const bool trueType = (font->flags & FONT_TRUETYPE) && !(font->flags & FONT_SCALABLE);
    if (font->charTable) {
        for (uint32_t c = 0; c < FONT_CHAR_CHAINS; c++) {
            void *p = font->charTable[c];
            while (p) {
                void *next = trueType ? static_cast<void *>(static_cast<TrueTypeChar *>(p)->link)
                                      : static_cast<void *>(static_cast<BitmapChar *>(p)->link);
                mem_Free(p);
                p = next;
            }
        }
        mem_Free(font->charTable);
    }
    if (font->header) mem_Free(font->header);
    if (font->galleyData) mem_Free(font->galleyData);
    ClearFontEverywhere(font);
    // Must precede freeing the record, whose name the key is read from. Comparing the record keeps
    // an entry that belongs to another font.
    const auto filed = byName.find(KeyOf(font));
    if (filed != byName.end() && filed->second == font) byName.erase(filed);
    if (font->prev) font->prev->next = font->next;
    else fontList = font->next;
    if (font->next) font->next->prev = font->prev;
    mem_Free(font);
}

void font_RemoveAllDownloaded(void) {
    FontRecord *f = fontList;
    while (f) {
        // Read before the deletion, which frees f.
        FontRecord *next = f->next;
        if (f->flags & FONT_DOWNLOADED) font_DeleteFont(f);
        f = next;
    }
}

// Reads the chains as BitmapChar, so the current font must not be one that holds TrueTypeChar
// nodes. Null without a warning means no font, no table or no such character.
const BitmapChar *font_FindBitmapChar(uint16_t code) {
    const FontRecord *f = font_CurrentFont();
    if (!f || !f->charTable) return nullptr;
    const bool res600 = f->flags & FONT_RES_600, res1200 = f->flags & FONT_RES_1200;
    const int code_ = xl_ResolutionCode();
    /* a font marked for a finer resolution than the device's has no glyphs */
    if ((code_ == 0 && (res600 || res1200)) || (code_ == 1 && res1200)) {
        xl_AddWarning(ERR_INVALID_FONT_RESOLUTION, nullptr, 0, nullptr, 0);
        return nullptr;
    }
    // Chains are picked by the low byte, so 0x0041 and 0x0141 share chain 0x41 and the full code
    // must be compared.
    for (const BitmapChar *c = static_cast<const BitmapChar *>(f->charTable[code & 0xFF]); c; c = c->link)
        if (c->code == code) return c;
    return nullptr;
}
