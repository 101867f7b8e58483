/*
** ft_faces.cpp: the scaler's built-in faces.
**
** Each built-in font id (0-45) names a face file of the system's fonts; the
** choice only has to look like the font, since Text never reads advance
** widths. Type 1 files are used where the URW set has the face, so that a
** PostScript rendering of the same file is a fair reference. Faces open on
** first use and stay open. Wingdings (font set 2, the only font of its
** set) takes Wine's Wingdings face.
*/
#include <array>
#include <cstring>
#include <map>
#include <string>

#include "ft_internal.h"
#include "ft_maps.h"

std::mutex scalerLock;

namespace {

constexpr const char *kUrw = "/usr/share/fonts/type1/urw-base35/";
constexpr const char *kDejaVu = "/usr/share/fonts/truetype/dejavu/";
constexpr const char *kWine = "/usr/share/wine/fonts/";
constexpr uint32_t kWingdingsId = 45;

struct FaceFile {
    const char *dir;
    const char *file;
};

/* Font id to face file; an empty entry has no face. */
const std::array<FaceFile, 46> kFaceFiles = {{
    {kUrw, "URWBookman-Light.t1"},          /* 0 Albertus Md */
    {kUrw, "URWBookman-Demi.t1"},           /* 1 Albertus Xb */
    {kUrw, "URWGothic-Book.t1"},            /* 2 AntiqOlive */
    {kUrw, "URWGothic-BookOblique.t1"},     /* 3 AntiqOlive It */
    {kUrw, "URWGothic-Demi.t1"},            /* 4 AntiqOlive Bd */
    {kUrw, "NimbusSans-Regular.t1"},        /* 5 Arial */
    {kUrw, "NimbusSans-Italic.t1"},         /* 6 Arial It */
    {kUrw, "NimbusSans-Bold.t1"},           /* 7 Arial Bd */
    {kUrw, "NimbusSans-BoldItalic.t1"},     /* 8 Arial BdIt */
    {kUrw, "C059-Bold.t1"},                 /* 9 Clarendon CdBd */
    {kUrw, "Z003-MediumItalic.t1"},         /* 10 Coronet */
    {kUrw, "NimbusMonoPS-Regular.t1"},      /* 11 Courier */
    {kUrw, "NimbusMonoPS-Italic.t1"},       /* 12 Courier It */
    {kUrw, "NimbusMonoPS-Bold.t1"},         /* 13 Courier Bd */
    {kUrw, "NimbusMonoPS-BoldItalic.t1"},   /* 14 Courier BdIt */
    {kUrw, "P052-Roman.t1"},                /* 15 Garamond Antiqua */
    {kUrw, "P052-Italic.t1"},               /* 16 Garamond Krsv */
    {kUrw, "P052-Bold.t1"},                 /* 17 Garamond Hlb */
    {kUrw, "P052-BoldItalic.t1"},           /* 18 Garamond KrsvHlb */
    {kDejaVu, "DejaVuSansMono.ttf"},        /* 19 LetterGothic */
    {kDejaVu, "DejaVuSansMono-Oblique.ttf"},/* 20 LetterGothic It */
    {kDejaVu, "DejaVuSansMono-Bold.ttf"},   /* 21 LetterGothic Bd */
    {kUrw, "Z003-MediumItalic.t1"},         /* 22 Marigold */
    {kUrw, "URWGothic-Book.t1"},            /* 23 CG Omega */
    {kUrw, "URWGothic-BookOblique.t1"},     /* 24 CG Omega It */
    {kUrw, "URWGothic-Demi.t1"},            /* 25 CG Omega Bd */
    {kUrw, "URWGothic-DemiOblique.t1"},     /* 26 CG Omega BdIt */
    {kUrw, "StandardSymbolsPS.t1"},         /* 27 Symbol */
    {kUrw, "NimbusRoman-Regular.t1"},       /* 28 CG Times */
    {kUrw, "NimbusRoman-Italic.t1"},        /* 29 CG Times It */
    {kUrw, "NimbusRoman-Bold.t1"},          /* 30 CG Times Bd */
    {kUrw, "NimbusRoman-BoldItalic.t1"},    /* 31 CG Times BdIt */
    {kUrw, "NimbusRoman-Regular.t1"},       /* 32 TimesNewRmn */
    {kUrw, "NimbusRoman-Italic.t1"},        /* 33 TimesNewRmn It */
    {kUrw, "NimbusRoman-Bold.t1"},          /* 34 TimesNewRmn Bd */
    {kUrw, "NimbusRoman-BoldItalic.t1"},    /* 35 TimesNewRmn BdIt */
    {kUrw, "NimbusSans-Regular.t1"},        /* 36 Univers Md */
    {kUrw, "NimbusSans-Italic.t1"},         /* 37 Univers MdIt */
    {kUrw, "NimbusSans-Bold.t1"},           /* 38 Univers Bd */
    {kUrw, "NimbusSans-BoldItalic.t1"},     /* 39 Univers BdIt */
    {kUrw, "NimbusSansNarrow-Regular.t1"},  /* 40 Univers CdMd */
    {kUrw, "NimbusSansNarrow-Oblique.t1"},  /* 41 Univers CdMdIt */
    {kUrw, "NimbusSansNarrow-Bold.t1"},     /* 42 Univers CdBd */
    {kUrw, "NimbusSansNarrow-BoldOblique.t1"}, /* 43 Univers CdBdIt */
    {nullptr, nullptr},                     /* 44 */
    {kWine, "wingding.ttf"},                /* 45 Wingdings */
}};

/* The symbol faces: indexes are their own codes. */
bool IsSymbolId(uint32_t id) { return id == 27 || id == kWingdingsId; }

/* A symbol-encoded TrueType face keeps its codes 0x00-0xFF at U+F000-U+F0FF
** of its (3,0) charmap. */
constexpr uint32_t kMsSymbolBase = 0xF000;

FT_Library gLibrary = nullptr;
bool gLibraryFailed = false;
std::map<std::string, FtFace> gFaces;   /* by path; failed opens hold a null face */
std::array<std::string, 46> gPaths;

const char *FacePath(uint32_t fontId) {
    if (fontId >= kFaceFiles.size() || !kFaceFiles[fontId].file) return nullptr;
    std::string &path = gPaths[fontId];
    if (path.empty()) path = std::string(kFaceFiles[fontId].dir) + kFaceFiles[fontId].file;
    return path.c_str();
}

}  // namespace

FT_Library ft_Library(void) {
    if (!gLibrary && !gLibraryFailed && FT_Init_FreeType(&gLibrary) != 0) {
        gLibrary = nullptr;
        gLibraryFailed = true;
    }
    return gLibrary;
}

const FtFace *ft_BuiltinFace(int32_t fontIdWord) {
    const uint32_t set = static_cast<uint32_t>(fontIdWord) >> 16;
    uint32_t id = static_cast<uint32_t>(fontIdWord) & 0xFFFF;
    /* Wingdings' word names only its set. */
    if (set == SCALER_FONTSET_DINGBATS && id == 0) id = kWingdingsId;
    else if (set != SCALER_FONTSET_BUILTIN) return nullptr;
    if (id >= kFaceFiles.size()) return nullptr;
    const char *path = FacePath(id);
    if (!path || !ft_Library()) return nullptr;
    auto found = gFaces.find(path);
    if (found == gFaces.end()) {
        FtFace entry;
        if (FT_New_Face(gLibrary, path, 0, &entry.face) != 0) {
            entry.face = nullptr;
        } else if (!(entry.face->face_flags & FT_FACE_FLAG_SCALABLE)) {
            FT_Done_Face(entry.face);
            entry.face = nullptr;
        } else if (IsSymbolId(id)) {
            /* The face's own encoding: its (3,0) symbol charmap, else the
            ** first charmap that is not Unicode. */
            entry.faceCodes = true;
            if (FT_Select_Charmap(entry.face, FT_ENCODING_MS_SYMBOL) == 0) {
                entry.codeBase = kMsSymbolBase;
            } else {
                for (int i = 0; i < entry.face->num_charmaps; ++i) {
                    if (entry.face->charmaps[i]->encoding != FT_ENCODING_UNICODE) {
                        FT_Set_Charmap(entry.face, entry.face->charmaps[i]);
                        break;
                    }
                }
            }
        } else {
            FT_Select_Charmap(entry.face, FT_ENCODING_UNICODE);
        }
        found = gFaces.emplace(path, entry).first;
    }
    return found->second.face ? &found->second : nullptr;
}

const char *scaler_FaceFile(uint32_t fontId) {
    std::lock_guard<std::mutex> hold(scalerLock);
    return FacePath(fontId);
}

int scaler_Available(void) {
    std::lock_guard<std::mutex> hold(scalerLock);
    return ft_Library() != nullptr;
}

/* The map blocks, each with its total length in bytes 0-3. */
const uint8_t *gsrc_SymbolSetMapBlock(int scalable) {
    return scalable ? scalerMapsScalable : scalerMapsTrueType;
}
