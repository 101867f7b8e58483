// Raster patterns and scan lines are not built yet: the job's start, its
// sessions and its pages call these resets, which have nothing to reset.
#include "image.h"

RealizedPattern *pageRealizedPatterns = nullptr;
RealizedPattern *sessionRealizedPatterns = nullptr;

void scan_InitScan(void) {}
void pat_InitPatterns(void) {}
void scan_ReleaseScan(void) {}
void pat_DeleteAllPatterns(void) {}
void pat_DeletePagePatterns(void) {}
void pat_FreeRealizedList(RealizedPattern *) {}
/* No pattern is ever defined yet: every selection finds none. */
int pat_SelectPattern(int16_t, int) { return 2; }
int pat_PreparePatternSource(int, PatternSelection *) { return 1; }
void pat_PopGSLevel(int32_t) {}
/* No raster pattern is realised yet: the groups of a pattern paint name no
** pattern object, and the band player reads past them. */
int pat_RealizePattern(const PatternSelection *) { return 1; }

/* The JPEG decoder: every JPEG block is refused as a format not taken. */
struct JpegDecoder {
    int ended;
};
JpegDecoder jpegDecoder;
uint8_t jpegPatternMapping = 0;
void jpeg_ResetTables(void) {}
void jpeg_FreeTables(void) {}
int jpeg_Start(int, uint32_t, uint32_t, uint32_t, JpegDecoder *, uint8_t *, int) {
    return xl_SetError(ERR_UNSUPPORTED_COMPRESSED_FORMAT, SUBSYS_JPEG);
}
int jpeg_ReadScanlines(int, JpegDecoder *) { return 0; }
int jpeg_DecodeAll(JpegDecoder *) { return 0; }
void jpeg_ReleaseBuffers(int, JpegDecoder *) {}
int jpeg_Ended(const JpegDecoder *) { return 1; }
uint32_t jpeg_LinesDelivered(const JpegDecoder *) { return 0; }
uint8_t *jpeg_Output(const JpegDecoder *) { return nullptr; }
