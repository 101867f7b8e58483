/*
** png_read.h: reading a PNG page back in the tests, as 8-bit gray.
*/
#ifndef XL_TESTS_PNG_READ_H
#define XL_TESTS_PNG_READ_H

#include <cstdint>
#include <string>
#include <vector>

/* The file's pixels as 8-bit gray, row after row (0 black, 255 white).
** Returns false when libpng can't read it whole; *error says why. */
bool test_ReadPngGray(const std::string &path, std::vector<uint8_t> *gray, uint32_t *width, uint32_t *height,
                      std::string *error);

#endif
