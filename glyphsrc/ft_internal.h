/*
** ft_internal.h: the scaler's faces, shared by its files.
**
** One FreeType library for the process, opened on first use, and the faces
** made from it: the built-in faces by file (kept until the process ends),
** and one face per downloaded font (kept while its serial stays). Every
** entry point takes scalerLock first; nothing below it locks again.
*/
#ifndef XL_GLYPHSRC_FT_INTERNAL_H
#define XL_GLYPHSRC_FT_INTERNAL_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

#include "glyphsrc_scaler.h"

extern std::mutex scalerLock;

/* The library, or null when FreeType cannot start. */
FT_Library ft_Library(void);

/* A face and how its glyphs are found. */
struct FtFace {
    FT_Face face = nullptr;
    bool faceCodes = false;   /* indexes are the face's own codes, not Unicode */
    uint32_t codeBase = 0;    /* added to an own code below 0x100 to find it in the charmap */
};

/* The face of a request's built-in font (id word), or null. */
const FtFace *ft_BuiltinFace(int32_t fontIdWord);
/* The face of a downloaded font, made or kept for its serial; null when its
** tables are unusable. Its glyph data is read through `download` during the
** calls that follow, until ft_EndDownloadUse. */
FT_Face ft_DownloadFace(const ScalerDownload *download);
void ft_EndDownloadUse(void);
/* Drops the scaler's kept glyph (its face is going). */
void ft_ForgetPrepared(void);

#endif
