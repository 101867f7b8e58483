// gs_attrs.h: attribute lists for the graphics-state tests, built in place
// of the byte loop: each entry gets its id, tag, count and the value as the
// stream's little-endian bytes (arrays point at storage kept here).
#ifndef XL_TESTS_GS_ATTRS_H
#define XL_TESTS_GS_ATTRS_H

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

#include "kernel.h"
#include "kernint.h"

namespace gstest {

struct Attr {
    uint16_t id;
    uint8_t tag;
    uint16_t count;
    std::vector<uint8_t> bytes;  // the value's bytes (inline or array data)
};

namespace detail {
inline void Put(std::vector<uint8_t> &out, uint32_t v, int size) {
    for (int i = 0; i < size; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
template <typename T>
Attr Make(uint16_t id, uint8_t tag, std::initializer_list<T> values, int size) {
    Attr a{id, tag, static_cast<uint16_t>(values.size()), {}};
    for (T v : values) {
        if constexpr (std::is_same_v<T, float>) Put(a.bytes, Bits(v), size);
        else Put(a.bytes, static_cast<uint32_t>(v), size);
    }
    return a;
}
template <typename T>
Attr MakeArray(uint16_t id, uint8_t tag, const std::vector<T> &values, int size) {
    Attr a{id, tag, static_cast<uint16_t>(values.size()), {}};
    for (T v : values) {
        if constexpr (std::is_same_v<T, float>) Put(a.bytes, Bits(v), size);
        else Put(a.bytes, static_cast<uint32_t>(v), size);
    }
    return a;
}
inline std::deque<std::vector<uint8_t>> &ArrayStore() {
    static std::deque<std::vector<uint8_t>> store;
    return store;
}
}  // namespace detail

inline Attr UByte(uint16_t id, uint8_t v) { return detail::Make<uint8_t>(id, DT_UBYTE, {v}, 1); }
inline Attr UInt16(uint16_t id, uint16_t v) { return detail::Make<uint16_t>(id, DT_UINT16, {v}, 2); }
inline Attr SInt16(uint16_t id, int16_t v) { return detail::Make<int16_t>(id, DT_SINT16, {v}, 2); }
inline Attr UInt32(uint16_t id, uint32_t v) { return detail::Make<uint32_t>(id, DT_UINT32, {v}, 4); }
inline Attr Real32(uint16_t id, float v) { return detail::Make<float>(id, DT_REAL32, {v}, 4); }
inline Attr UByteXY(uint16_t id, uint8_t x, uint8_t y) { return detail::Make<uint8_t>(id, DT_UBYTE_XY, {x, y}, 1); }
inline Attr UInt16XY(uint16_t id, uint16_t x, uint16_t y) {
    return detail::Make<uint16_t>(id, DT_UINT16_XY, {x, y}, 2);
}
inline Attr SInt16XY(uint16_t id, int16_t x, int16_t y) {
    return detail::Make<int16_t>(id, DT_SINT16_XY, {x, y}, 2);
}
inline Attr Real32XY(uint16_t id, float x, float y) { return detail::Make<float>(id, DT_REAL32_XY, {x, y}, 4); }
inline Attr UByteArray(uint16_t id, const std::vector<uint8_t> &v) {
    return detail::MakeArray(id, DT_UBYTE_ARRAY, v, 1);
}
inline Attr UInt16Array(uint16_t id, const std::vector<uint16_t> &v) {
    return detail::MakeArray(id, DT_UINT16_ARRAY, v, 2);
}
inline Attr SInt16Array(uint16_t id, const std::vector<int16_t> &v) {
    return detail::MakeArray(id, DT_SINT16_ARRAY, v, 2);
}
inline Attr Real32Array(uint16_t id, const std::vector<float> &v) {
    return detail::MakeArray(id, DT_REAL32_ARRAY, v, 4);
}
// An id that came without a value (tag 0).
inline Attr NoValue(uint16_t id) { return Attr{id, 0, 0, {}}; }

// Fills attrList with the entries in stream order and sets attrCount.
inline void SetAttrs(const std::vector<Attr> &attrs) {
    detail::ArrayStore().clear();
    for (int i = 0; i < ATTR_LIST_SIZE; i++) attrList[i] = AttributeEntry{};
    int n = 0;
    for (const Attr &a : attrs) {
        AttributeEntry &e = attrList[n++];
        e.id = a.id;
        e.tag = a.tag;
        e.count = a.count;
        if (xl_TagForm(a.tag) == ATTR_FORM_ARRAY) {
            detail::ArrayStore().push_back(a.bytes);
            detail::ArrayStore().back().push_back(0);  // never an empty vector
            e.value.array = detail::ArrayStore().back().data();
        } else {
            if (!a.bytes.empty())
                std::memcpy(e.value.bytes, a.bytes.data(), a.bytes.size() < 16 ? a.bytes.size() : 16);
        }
    }
    attrCount = n;
}

// Runs a handler over the attributes; 1 or 0 as the handler returns.
inline int Call(int (*handler)(void), const std::vector<Attr> &attrs) {
    SetAttrs(attrs);
    xl_ClearError();
    const int r = handler();
    attrCount = 0;
    return r;
}

}  // namespace gstest

#endif
