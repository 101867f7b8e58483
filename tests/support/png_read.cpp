/*
** png_read.cpp: PNG pages read back through libpng's simplified reader.
*/
#include "support/png_read.h"

#include <cstring>
#include <png.h>

// Reads the header first, then the pixels into a buffer sized from it. On failure the width and
// height stay unset, though the gray buffer may already have been resized.
bool test_ReadPngGray(const std::string &path, std::vector<uint8_t> *gray, uint32_t *width, uint32_t *height,
                      std::string *error)
{
    png_image read;
    memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&read, path.c_str())) {
        *error = read.message;
        return false;
    }
    // PNG_IMAGE_SIZE depends on the format, so this comes first.
    read.format = PNG_FORMAT_GRAY;
    gray->assign(PNG_IMAGE_SIZE(read), 0);
    if (!png_image_finish_read(&read, nullptr, gray->data(), 0, nullptr)) {
        *error = read.message;
        return false;
    }
    *width = read.width;
    *height = read.height;
    return true;
}
