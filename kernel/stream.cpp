/*
** stream.cpp: user-defined streams.
**
** A job records a named piece of its own stream (BeginStream, ReadStream,
** EndStream) and plays it later (ExecStream) as if its bytes stood in the job
** at that point; RemoveStream deletes a definition. A definition is a name
** and a chain of 1 KB chunks from the pool. Playing swaps the five input
** slots for the stream readers below, which take bytes from the chunks and,
** when the stream runs out, give the slots back to the job readers and go on
** with the job's own data. A newer definition of a name hides the older one,
** which comes back when the newer is removed. Definitions live for the job.
**
** The visible definitions are also filed by name (data type and bytes) in a
** hash index, so finding one costs the same however many the job holds. The
** index is general-heap memory beside the pool's definitions, a few words a
** name; the definitions themselves are counted by the pool as before.
*/
#include <cstring>
#include <new>
#include <unordered_map>

#include "job.h"
#include "kernel.h"
#include "kernint.h"

namespace {

uint8_t streamDefining = 0;

constexpr uint32_t STREAM_CHUNK_DATA = 1024;
constexpr uint8_t DETAIL_NO_SUCH_STREAM = 253;
constexpr uint8_t OP_READ_STREAM = 0x5C;
constexpr uint8_t OP_END_STREAM = 0x5D;

struct StreamChunk {
    StreamChunk *next;
    uint32_t freeBytes;
    uint8_t data[STREAM_CHUNK_DATA];
};

struct StreamDef {
    StreamDef *next, *prev;   /* the list of visible definitions, oldest first */
    StreamDef *hidden;        /* the older definition of the same name */
    StreamChunk *firstChunk;
    StreamChunk *lastChunk;
    uint32_t nameLength;      /* bytes: a uint16 name of n elements has 2n */
    uint8_t nameType;         /* DT_UBYTE_ARRAY or DT_UINT16_ARRAY */
    uint8_t *Name() { return reinterpret_cast<uint8_t *>(this + 1); }
};

/* The key of a definition points at the definition's own copy of the name. */
NameKey KeyOf(StreamDef *def) {
    return xl_NameKey(def->nameType, def->Name(), def->nameLength);
}
using NameIndex = std::unordered_map<NameKey, StreamDef *, NameKeyHash>;
NameIndex byName;

/* The index entry of `old` is taken over by `def` (same name): no allocation. */
void Refile(StreamDef *old, StreamDef *def) {
    auto node = byName.extract(KeyOf(old));
    if (node.empty()) return;
    node.key() = KeyOf(def);
    node.mapped() = def;
    byName.insert(std::move(node));
}

struct StreamState {
    StreamDef *head, *tail;
    StreamDef *defining;      /* the open definition */
    StreamChunk *playChunk;   /* the play cursor: next byte at playOffset */
    uint32_t playOffset;
    uint8_t playing;
};
StreamState st;

uint32_t Used(const StreamChunk *c) { return STREAM_CHUNK_DATA - c->freeBytes; }

StreamChunk *NewChunk() {
    StreamChunk *c = static_cast<StreamChunk *>(mem_Alloc(sizeof(StreamChunk)));
    if (!c) return nullptr;
    c->next = nullptr;
    c->freeBytes = STREAM_CHUNK_DATA;
    return c;
}

void FreeDef(StreamDef *def) {
    while (def) {
        StreamDef *older = def->hidden;
        for (StreamChunk *c = def->firstChunk; c;) {
            StreamChunk *next = c->next;
            mem_Free(c);
            c = next;
        }
        mem_Free(def);
        def = older;
    }
}

void Unlink(StreamDef *def) {
    (def->prev ? def->prev->next : st.head) = def->next;
    (def->next ? def->next->prev : st.tail) = def->prev;
    def->next = def->prev = nullptr;
}

/* Puts `def` where `old` stands in the list. */
void Replace(StreamDef *old, StreamDef *def) {
    def->prev = old->prev;
    def->next = old->next;
    (def->prev ? def->prev->next : st.head) = def;
    (def->next ? def->next->prev : st.tail) = def;
    old->next = old->prev = nullptr;
}

void Append(StreamDef *def) {
    def->next = nullptr;
    def->prev = st.tail;
    (st.tail ? st.tail->next : st.head) = def;
    st.tail = def;
}

int Fail(uint16_t code, uint8_t kind) { return xl_SetError(code, kind); }

/* The StreamName attribute of the current operator, or null after recording
** why there is none. */
const AttributeEntry *StreamNameAttr() {
    if (attrCount <= 0) {
        Fail(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
        return nullptr;
    }
    const AttributeEntry *name = nullptr;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id != ATTR_STREAM_NAME) {
            Fail(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
            return nullptr;
        }
        if (e.tag != DT_UBYTE_ARRAY && e.tag != DT_UINT16_ARRAY) {
            Fail(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            return nullptr;
        }
        if (e.count == 0) {
            Fail(ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_KERNEL);
            return nullptr;
        }
        if (!name) name = &e;
    }
    return name;
}

/* The visible definition of the operator's StreamName (only one per name is
** visible: a newer one hides the older). */
StreamDef *FindByName(const AttributeEntry *name) {
    const NameKey key = xl_NameKey(name->tag, xl_AttrData(name), xl_AttrByteSize(name));
    const auto it = byName.find(key);
    return it == byName.end() ? nullptr : it->second;
}

/* ------------------------------------------------------------------------
** Playing. The cursor skips chunks it has used up; at the end of the last
** chunk the stream has run out.
*/
uint32_t Available() {
    while (st.playChunk && st.playOffset >= Used(st.playChunk)) {
        if (!st.playChunk->next) return 0;
        st.playChunk = st.playChunk->next;
        st.playOffset = 0;
    }
    return st.playChunk ? Used(st.playChunk) - st.playOffset : 0;
}

/* The stream has run out: the job's readers and operator count come back. */
void EndPlay() {
    st.playing = 0;
    st.playChunk = nullptr;
    st.playOffset = 0;
    xl_InstallJobInput();
    errorInfo.position = errorInfo.outerPosition;
    errorInfo.outerPosition = 0;
}

uint8_t stream_ReadByte(void) {
    if (Available()) return st.playChunk->data[st.playOffset++];
    EndPlay();
    return pReadByte();
}

void stream_ReadBytes(uint8_t *dest, uint32_t count) {
    while (count) {
        uint32_t n = Available();
        if (n == 0) {
            EndPlay();
            pReadBytes(dest, count);
            return;
        }
        if (n > count) n = count;
        std::memcpy(dest, st.playChunk->data + st.playOffset, n);
        st.playOffset += n;
        dest += n;
        count -= n;
    }
}

void stream_SkipBytes(uint32_t count) {
    while (count) {
        uint32_t n = Available();
        if (n == 0) {
            EndPlay();
            pSkipBytes(count);
            return;
        }
        if (n > count) n = count;
        st.playOffset += n;
        count -= n;
    }
}

/* Peeks past the end of the stream look at the job's next bytes without
** ending the stream. */
uint8_t stream_PeekByte(void) {
    if (Available()) return st.playChunk->data[st.playOffset];
    return xl_PeekByte();
}

uint32_t stream_PeekBytes(uint8_t *dest, uint32_t count) {
    uint32_t got = 0;
    if (count && Available()) {
        const StreamChunk *c = st.playChunk;
        uint32_t offset = st.playOffset;
        while (c && got < count) {
            uint32_t n = Used(c) - offset;
            if (n > count - got) n = count - got;
            std::memcpy(dest + got, c->data + offset, n);
            got += n;
            c = c->next;
            offset = 0;
        }
    }
    if (got < count) got += xl_PeekBytes(dest + got, count - got);
    return got;
}

}  // namespace

int stream_BytesLeft(void) { return st.playing && Available() > 0; }

/* ------------------------------------------------------------------------
** Module life.
*/
void stream_Init(void) {
    byName = NameIndex{};
    st = StreamState{};
    streamDefining = 0;
}

void stream_FreeAll(void) {
    if (st.playing) {
        st.playing = 0;
        xl_InstallJobInput();
    }
    byName = NameIndex{};
    while (StreamDef *d = st.head) {
        Unlink(d);
        FreeDef(d);
    }
    st = StreamState{};
    streamDefining = 0;
}

/* ------------------------------------------------------------------------
** The operators.
*/
int stream_BeginStream(void) {
    if (streamDefining) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    const AttributeEntry *name = StreamNameAttr();
    if (!name) return 0;
    const uint32_t length = xl_AttrByteSize(name);
    StreamDef *def = static_cast<StreamDef *>(mem_Alloc(static_cast<uint32_t>(sizeof(StreamDef)) + length));
    StreamChunk *chunk = def ? NewChunk() : nullptr;
    if (!chunk) {
        if (def) mem_Free(def);
        pageMemFailed = 1;
        return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_USERSTREAM);
    }
    std::memset(def, 0, sizeof *def);
    def->nameLength = length;
    def->nameType = name->tag;
    std::memcpy(def->Name(), xl_AttrData(name), length);
    def->firstChunk = def->lastChunk = chunk;
    /* The older definition of the name leaves the list (it is kept, hidden). */
    if (StreamDef *old = FindByName(name)) {
        Refile(old, def);
        Unlink(old);
        def->hidden = old;
    } else {
        bool filed = false;
        try {
            filed = byName.emplace(KeyOf(def), def).second;
        } catch (const std::bad_alloc &) {
        }
        if (!filed) {
            mem_Free(chunk);
            mem_Free(def);
            pageMemFailed = 1;
            return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_USERSTREAM);
        }
    }
    Append(def);
    st.defining = def;
    streamDefining = 1;
    nextOperator = OP_READ_STREAM;
    nextOperatorAlt = 0;
    return 1;
}

int stream_ReadStream(void) {
    if (!streamDefining || !st.defining) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    if (attrCount <= 0) return Fail(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    const AttributeEntry *lengthAttr = nullptr;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id != ATTR_STREAM_DATA_LENGTH) return Fail(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        if (e.tag != DT_UINT32) return Fail(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
        if (!lengthAttr) lengthAttr = &e;
    }
    const uint32_t wanted = xl_AttrUInt(lengthAttr, 0);
    if (wanted == 0) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_USERSTREAM);
    uint32_t length = 0;
    if (!xl_ReadEmbeddedLength(&length)) return Fail(ERR_MISSING_DATA, SUBSYS_USERSTREAM);
    if (length < wanted) return Fail(ERR_MISSING_DATA, SUBSYS_USERSTREAM);
    if (length > wanted) return Fail(ERR_EXTRA_DATA, SUBSYS_USERSTREAM);
    if (!dataSourceOpen) return Fail(ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_USERSTREAM);

    StreamDef *def = st.defining;
    uint32_t left = length;
    while (left) {
        StreamChunk *c = def->lastChunk;
        if (c->freeBytes == 0) {
            StreamChunk *fresh = NewChunk();
            if (!fresh) {
                pageMemFailed = 1;
                return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_USERSTREAM);
            }
            c->next = fresh;
            def->lastChunk = c = fresh;
        }
        const uint32_t n = left < c->freeBytes ? left : c->freeBytes;
        pReadBytes(c->data + Used(c), n);
        c->freeBytes -= n;
        left -= n;
    }
    nextOperator = OP_READ_STREAM;
    nextOperatorAlt = OP_END_STREAM;
    return 1;
}

int stream_EndStream(void) {
    if (!streamDefining) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    if (attrCount > 0) return Fail(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    streamDefining = 0;
    st.defining = nullptr;
    nextOperator = 0;
    nextOperatorAlt = 0;
    return 1;
}

int stream_ExecStream(void) {
    if (st.playing) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    const AttributeEntry *name = StreamNameAttr();
    if (!name) return 0;
    StreamDef *def = FindByName(name);
    if (!def) return Fail(ERR_STREAM_UNDEFINED, SUBSYS_USERSTREAM);
    st.playChunk = def->firstChunk;
    st.playOffset = 0;
    st.playing = 1;
    pReadByte = stream_ReadByte;
    pReadBytes = stream_ReadBytes;
    pPeekByte = stream_PeekByte;
    pPeekBytes = stream_PeekBytes;
    pSkipBytes = stream_SkipBytes;
    errorInfo.outerPosition = errorInfo.position;
    errorInfo.position = 0;
    return 1;
}

int stream_RemoveStream(void) {
    if (st.playing) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    const AttributeEntry *name = StreamNameAttr();
    if (!name) return 0;
    StreamDef *def = FindByName(name);
    if (!def)
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_USERSTREAM, DETAIL_NO_SUCH_STREAM, nullptr, 0,
                               nullptr, 0);
    if (st.defining == def) {  /* cannot happen under the lock; kept safe anyway */
        st.defining = nullptr;
        streamDefining = 0;
    }
    if (def->hidden) {
        Refile(def, def->hidden);
        Replace(def, def->hidden);
        def->hidden = nullptr;
    } else {
        byName.erase(KeyOf(def));
        Unlink(def);
    }
    FreeDef(def);
    return 1;
}
