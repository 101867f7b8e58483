/*
** ft_maps.h: the symbol-set map blocks (ft_maps.cpp, made by a tool).
*/
#ifndef XL_GLYPHSRC_FT_MAPS_H
#define XL_GLYPHSRC_FT_MAPS_H

#include <cstdint>

extern const uint8_t scalerMapsTrueType[];
extern const uint8_t scalerMapsScalable[];
extern const uint32_t scalerMapsTrueTypeLength;
extern const uint32_t scalerMapsScalableLength;

#endif
