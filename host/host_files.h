/*
** host_files.h: the host program's whole-file read, folder creation and the
** creation of its output files, and the heap kept from page to page.
*/
#ifndef XL_HOST_FILES_H
#define XL_HOST_FILES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/* Reads the regular file at path whole (at most maxBytes). Returns 1, or 0
** with *error set. */
int host_LoadFile(const std::string &path, uint64_t maxBytes, std::vector<uint8_t> *data,
                  std::string *error);
/* The same checks, reading only the file's first `want` bytes (all of a
** smaller file); *size is the whole file's size. */
int host_LoadFileHead(const std::string &path, uint64_t maxBytes, uint64_t want, std::vector<uint8_t> *data,
                      uint64_t *size, std::string *error);
/* Makes the folder and the folders above it that are missing (mkdir -p). */
int host_MakeFolder(const std::string &path);
/* Creates the file for writing, replacing a former file of the name but
** never writing through a link (O_NOFOLLOW). Null on failure. */
FILE *host_CreateFile(const std::string &path);

/* Keeps the heap memory that a page gives back for the next page, instead of
** handing the heap's top and its large blocks back to the system at every
** page end (call once, before the job). The renderer frees a page's blocks (its bands, image
** strips and stored bands, some MiB) when the page is output and takes as
** many again for the next; given back each time, every page of them would
** be faulted in anew, a tenth of the renderer's thread on a job of images.
** The heap stays within the job's peak. */
void host_KeepFreedHeap(void);

#endif
