/*
** plat_handles.cpp: the table of live handles.
**
** A handle is HANDLE_TAG | (serial << 2): the tag sets bits 62 and 60, so
** the value is a non-canonical address on every 64-bit machine and never
** equals a pointer, null or INVALID_HANDLE_VALUE. Serials are not reused.
*/
#include <mutex>
#include <unordered_map>

#include "plat_internal.h"

namespace {

constexpr uintptr_t HANDLE_TAG = 0x5000000000000000ull;
constexpr uintptr_t HANDLE_SERIAL_LIMIT = 0x0400000000000000ull;

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<PlatObject>> objects;
    uintptr_t nextSerial = 1;
};

HandleTable &TheHandleTable()
{
    static HandleTable *table = new HandleTable; /* lives to process end */
    return *table;
}

} // namespace

HANDLE plat_AddHandle(std::shared_ptr<PlatObject> object)
{
    if (!object)
        return nullptr;
    HandleTable &t = TheHandleTable();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.nextSerial >= HANDLE_SERIAL_LIMIT)
        return nullptr;
    uintptr_t key = HANDLE_TAG | (t.nextSerial << 2);
    try {
        t.objects.emplace(key, std::move(object));
    } catch (...) {
        return nullptr;
    }
    t.nextSerial++;
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<PlatObject> plat_FindHandle(HANDLE handle, uint32_t kind)
{
    HandleTable &t = TheHandleTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end() || it->second->kind != kind)
        return nullptr;
    return it->second;
}

std::shared_ptr<PlatObject> plat_TakeHandle(HANDLE handle, uint32_t kind)
{
    HandleTable &t = TheHandleTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end() || it->second->kind != kind)
        return nullptr;
    std::shared_ptr<PlatObject> object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

DWORD plat_CopyOut(const std::string &text, char *buffer, DWORD size)
{
    if (buffer == nullptr || text.size() + 1 > size) {
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return static_cast<DWORD>(text.size() + 1);
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return static_cast<DWORD>(text.size());
}
