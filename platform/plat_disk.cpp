/*
** plat_disk.cpp: free disk space and the system folder.
**
** The free space is that of the file system holding the folder asked about
** (statvfs), or the host's override for every folder. The system folder,
** whose free space the renderer's low-disk test asks for, is where printer
** output goes: the host's setting, else the folder of the last printer
** output, else the temporary folder.
*/
#include <atomic>
#include <mutex>
#include <sys/statvfs.h>

#include "plat_internal.h"

namespace {

std::atomic<long long> freeSpaceOverride{-1};

struct FolderSettings {
    std::mutex lock;
    std::string systemFolder;
    std::string lastOutputFolder;
};

FolderSettings &TheFolderSettings()
{
    static FolderSettings *s = new FolderSettings;
    return *s;
}

} // namespace

void Plat_SetFreeSpaceOverride(long long bytes)
{
    freeSpaceOverride.store(bytes < 0 ? -1 : bytes);
}

BOOL GetDiskFreeSpaceExA(const char *dir, ULARGE_INTEGER *freeToCaller, ULARGE_INTEGER *total,
                         ULARGE_INTEGER *totalFree)
{
    uint64_t avail, all, free;
    long long override = freeSpaceOverride.load();
    if (override >= 0) {
        avail = all = free = static_cast<uint64_t>(override);
    } else {
        struct statvfs st;
        if (statvfs(dir != nullptr && dir[0] != '\0' ? dir : ".", &st) != 0)
            return FALSE;
        avail = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
        all = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
        free = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
    }
    if (freeToCaller != nullptr)
        freeToCaller->QuadPart = avail;
    if (total != nullptr)
        total->QuadPart = all;
    if (totalFree != nullptr)
        totalFree->QuadPart = free;
    return TRUE;
}

/* One sector per cluster, the block size as the sector: the product the
** caller forms is the free byte count, with the cluster counts capped at 32
** bits. */
BOOL GetDiskFreeSpaceA(const char *root, DWORD *sectorsPerCluster, DWORD *bytesPerSector,
                       DWORD *freeClusters, DWORD *totalClusters)
{
    uint64_t sector, freeCount, allCount;
    long long override = freeSpaceOverride.load();
    if (override >= 0) {
        sector = 1;
        freeCount = allCount = static_cast<uint64_t>(override);
    } else {
        struct statvfs st;
        if (statvfs(root != nullptr && root[0] != '\0' ? root : ".", &st) != 0)
            return FALSE;
        sector = st.f_frsize;
        freeCount = st.f_bavail;
        allCount = st.f_blocks;
    }
    auto cap = [](uint64_t v) { return static_cast<DWORD>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v); };
    if (sectorsPerCluster != nullptr)
        *sectorsPerCluster = 1;
    if (bytesPerSector != nullptr)
        *bytesPerSector = cap(sector);
    if (freeClusters != nullptr)
        *freeClusters = cap(freeCount);
    if (totalClusters != nullptr)
        *totalClusters = cap(allCount);
    return TRUE;
}

void Plat_SetSystemFolder(const char *dir)
{
    FolderSettings &s = TheFolderSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    try {
        s.systemFolder = dir != nullptr ? dir : "";
        while (s.systemFolder.size() > 1 && s.systemFolder.back() == '/')
            s.systemFolder.pop_back();
    } catch (...) {
        s.systemFolder.clear();
    }
}

std::string plat_LastOutputFolder(void)
{
    FolderSettings &s = TheFolderSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.lastOutputFolder;
}

void plat_SetLastOutputFolder(const std::string &folder)
{
    FolderSettings &s = TheFolderSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.lastOutputFolder = folder;
}

unsigned GetWindowsDirectoryA(char *buffer, unsigned size)
{
    try {
        std::string folder;
        {
            FolderSettings &s = TheFolderSettings();
            std::lock_guard<std::mutex> guard(s.lock);
            folder = !s.systemFolder.empty() ? s.systemFolder : s.lastOutputFolder;
        }
        if (folder.empty()) {
            folder = plat_TempFolder();
            if (folder.size() > 1)
                folder.pop_back(); /* no trailing '/' */
        }
        return plat_CopyOut(folder, buffer, size);
    } catch (...) {
        return 0;
    }
}
