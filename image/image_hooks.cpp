// Scan lines and the JPEG decoder are not built yet: the job's start, its
// sessions and its pages call these resets, which have nothing to reset.
#include "image.h"

void scan_InitScan(void) {}
void scan_ReleaseScan(void) {}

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
