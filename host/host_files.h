/*
** host_files.h: the host program's whole-file read, folder creation and the
** creation of its output files.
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

#endif
