/*
** attr.cpp: reading attribute values and embedded-data headers.
**
** Values sit in an AttributeEntry as the stream's own little-endian bytes:
** scalars, xy pairs and boxes in place, arrays in the ArrayBlock chain. The
** handlers of every module read them through these accessors, which know the
** element size and signedness of each data-type tag.
*/
#include <cstring>

#include "kernel.h"
#include "kernint.h"

// Decodes attribute values in two stages: the tag alone gives form, number type and element size,
// and the accessors use these to find, bound and convert one element of an entry. The numeric
// readers share RawElement, so a null entry, an index past the count or a tag without a size reads
// as 0; a handler that must tell a missing value from a real 0 has to check the entry itself.
int xl_TagForm(uint8_t tag) {
    if (tag >= DT_UBYTE && tag <= DT_REAL32) return ATTR_FORM_SCALAR;
    if (tag >= DT_UBYTE_ARRAY && tag <= DT_REAL32_ARRAY) return ATTR_FORM_ARRAY;
    if (tag >= DT_UBYTE_XY && tag <= DT_REAL32_XY) return ATTR_FORM_XY;
    if (tag >= DT_UBYTE_BOX && tag <= DT_REAL32_BOX) return ATTR_FORM_BOX;
    return ATTR_FORM_NONE;
}

int xl_TagType(uint8_t tag) {
    if (xl_TagForm(tag) == ATTR_FORM_NONE) return ATTR_TYPE_NONE;
    // Array tags hold the type code plus 8 in the low nibble: 0x0B in the array range gives 11 - 8
    // = 3, the same type as a scalar tag ending in 3.
    return (tag & 0x0F) - (tag >= DT_UBYTE_ARRAY && tag <= DT_REAL32_ARRAY ? 8 : 0);
}

int xl_TagElementSize(uint8_t tag) {
    switch (xl_TagType(tag)) {
    case ATTR_TYPE_UBYTE: return 1;
    case ATTR_TYPE_UINT16:
    case ATTR_TYPE_SINT16: return 2;
    case ATTR_TYPE_UINT32:
    case ATTR_TYPE_SINT32:
    case ATTR_TYPE_REAL32: return 4;
    default: return 0;
    }
}

const uint8_t *xl_AttrData(const AttributeEntry *entry) {
    if (!entry) return nullptr;
    if (xl_TagForm(entry->tag) == ATTR_FORM_ARRAY) return entry->value.array;
    return entry->value.bytes;
}

uint32_t xl_AttrByteSize(const AttributeEntry *entry) {
    if (!entry) return 0;
    return static_cast<uint32_t>(entry->count) * static_cast<uint32_t>(xl_TagElementSize(entry->tag));
}

/* The raw element bits, little-endian, or 0 past the value. */
static uint32_t RawElement(const AttributeEntry *entry, uint32_t index, int size) {
    if (!entry || index >= entry->count || size == 0) return 0;
    const uint8_t *data = xl_AttrData(entry);
    if (!data) return 0;
    // Values in the entry itself are read only within their first 16 bytes: with 4-byte elements
    // index 3 ends at 16 and passes, index 4 would end at 20 and gives 0. Arrays are bounded by
    // count alone.
    if (xl_TagForm(entry->tag) != ATTR_FORM_ARRAY && (index + 1) * static_cast<uint32_t>(size) > 16)
        return 0;
    const uint8_t *p = data + static_cast<size_t>(index) * size;
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

// Shares the signed path, so a SINT16 of -1 comes back as 0xFFFFFFFF.
uint32_t xl_AttrUInt(const AttributeEntry *entry, uint32_t index) {
    return static_cast<uint32_t>(xl_AttrSInt(entry, index));
}

int32_t xl_AttrSInt(const AttributeEntry *entry, uint32_t index) {
    if (!entry) return 0;
    const int size = xl_TagElementSize(entry->tag);
    const uint32_t raw = RawElement(entry, index, size);
    switch (xl_TagType(entry->tag)) {
    case ATTR_TYPE_SINT16: return static_cast<int16_t>(raw);
    // A UINT16 was zero-extended, so 0xFFFF stays 65535. A REAL32 comes back as its bit pattern,
    // not as a rounded number.
    default: return static_cast<int32_t>(raw);
    }
}

float xl_AttrReal(const AttributeEntry *entry, uint32_t index) {
    if (!entry) return 0.0f;
    const int size = xl_TagElementSize(entry->tag);
    const uint32_t raw = RawElement(entry, index, size);
    switch (xl_TagType(entry->tag)) {
    case ATTR_TYPE_UBYTE:
    case ATTR_TYPE_UINT16:
    case ATTR_TYPE_UINT32: return static_cast<float>(raw);
    case ATTR_TYPE_SINT16: return static_cast<float>(static_cast<int16_t>(raw));
    case ATTR_TYPE_SINT32: return static_cast<float>(static_cast<int32_t>(raw));
    case ATTR_TYPE_REAL32: {
        float f;
        std::memcpy(&f, &raw, sizeof f);
        return f;
    }
    default: return 0.0f;
    }
}

int xl_ReadEmbeddedLength(uint32_t *length) {
    const uint8_t tag = pReadByte();
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (tag == DT_EMBEDDED_DATA_BYTE) {
        bytes[0] = pReadByte();
    } else if (tag == DT_EMBEDDED_DATA) {
        pReadBytes(bytes, 4);
    } else {
        // The tag byte is already consumed here, and *length is left as it was.
        return 0;
    }
    *length = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
              (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return 1;
}
