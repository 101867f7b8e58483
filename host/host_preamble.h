/*
** host_preamble.h: finding where the PCL XL data proper start in a job file.
**
** A job as a driver writes it may begin with a PJL header behind the
** universal exit (ESC %-12345X) and, before the binary data, the stream
** header line: a binding byte, a space, "HP-PCL XL;..." and a newline. The
** renderer reads the data without either. Only the little-endian binding
** (the byte ')') is the renderer's; a header with another binding ('(' big-
** endian, '\'' ASCII) is refused with a message.
*/
#ifndef XL_HOST_PREAMBLE_H
#define XL_HOST_PREAMBLE_H

#include <cstddef>
#include <cstdint>
#include <string>

/* Sets *start to the offset of the PCL XL data. Returns 1, or 0 with *error
** set when the job can't be given to the renderer. Data without a PJL
** header or stream header start at 0. */
int host_FindJobData(const uint8_t *data, size_t size, size_t *start, std::string *error);

#endif
