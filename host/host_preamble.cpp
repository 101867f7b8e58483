/*
** host_preamble.cpp: skipping the PJL header and the stream header line.
**
** Behind the universal exit, lines are read one by one: "@PJL" lines, blank
** lines and further universal exits are skipped; the first other line must be
** the stream header. Without a universal exit the data are taken as they are,
** unless they begin with a stream header line. A stream header is a line that
** begins with a binding byte (')', '(' or '\'') and a space.
*/
#include "host_preamble.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr char UEL[] = "\x1B%-12345X";
constexpr size_t UEL_LENGTH = sizeof UEL - 1;

bool StartsWith(const uint8_t *data, size_t size, size_t at, const char *text)
{
    size_t n = strlen(text);
    return at <= size && size - at >= n && memcmp(data + at, text, n) == 0;
}

bool IsBindingByte(uint8_t c)
{
    return c == ')' || c == '(' || c == '\'';
}

/* The header line at start is one of ours: its end, or a refusal. */
int TakeStreamHeader(const uint8_t *data, size_t size, size_t at, size_t *start, std::string *error)
{
    uint8_t binding = data[at];
    if (binding == '(') {
        *error = "the job's stream header asks for the big-endian binding ('('); only the "
                 "little-endian binding (')') can be rendered";
        return 0;
    }
    if (binding != ')') {
        *error = "the job's stream header asks for the ASCII binding ('\\''); only the "
                 "little-endian binding (')') can be rendered";
        return 0;
    }
    const void *newline = memchr(data + at, '\n', size - at);
    if (newline == nullptr) {
        *error = "the job's stream header line has no end (no newline)";
        return 0;
    }
    *start = static_cast<size_t>(static_cast<const uint8_t *>(newline) - data) + 1;
    return 1;
}

} // namespace

int host_FindJobData(const uint8_t *data, size_t size, size_t *start, std::string *error)
{
    *start = 0;
    if (data == nullptr || size == 0)
        return 1;
    if (!StartsWith(data, size, 0, UEL)) {
        if (size >= 2 && IsBindingByte(data[0]) && data[1] == ' ')
            return TakeStreamHeader(data, size, 0, start, error);
        return 1; /* the data proper, as the renderer reads them */
    }
    size_t at = UEL_LENGTH;
    while (at < size) {
        if (StartsWith(data, size, at, UEL)) {
            at += UEL_LENGTH;
            continue;
        }
        const uint8_t *lineEnd = static_cast<const uint8_t *>(memchr(data + at, '\n', size - at));
        size_t end = lineEnd != nullptr ? static_cast<size_t>(lineEnd - data) : size;
        bool blank = true;
        for (size_t i = at; i < end && blank; i++)
            blank = data[i] == ' ' || data[i] == '\t' || data[i] == '\r';
        if (blank) {
            at = end + 1;
            continue;
        }
        if (size - at >= 4 && strncasecmp(reinterpret_cast<const char *>(data + at), "@PJL", 4) == 0) {
            at = end + 1;
            continue;
        }
        if (size - at >= 2 && IsBindingByte(data[at]) && data[at + 1] == ' ')
            return TakeStreamHeader(data, size, at, start, error);
        *error = "the PJL header is not followed by a PCL XL stream header line "
                 "(\") HP-PCL XL;...\")";
        return 0;
    }
    *error = "the job holds a PJL header but no PCL XL data";
    return 0;
}
