/*
** scaler_none.cpp: the scaler of a build without FreeType: no face, no
** map, no glyph. Built-in scalable fonts then draw nothing.
*/
#include "glyphsrc_scaler.h"

int scaler_SizeGlyph(ScalerRequest *req, uint32_t) {
    if (req) {
        req->glyphBufferSize = 0;
        req->workSize = 0;
    }
    return 0;
}
int scaler_FillGlyph(ScalerRequest *, uint32_t, uint8_t *, uint32_t) { return 0; }
void scaler_ForgetDownload(const void *) {}
void scaler_ForgetAllDownloads(void) {}
const uint8_t *gsrc_SymbolSetMapBlock(int) { return nullptr; }
const char *scaler_FaceFile(uint32_t) { return nullptr; }
int scaler_Available(void) { return 0; }
