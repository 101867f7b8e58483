/*
** plat_msgbox.cpp: the message box.
**
** The answer is the host's when it has set one. Otherwise, when a person is
** at a terminal (standard input and standard error both terminals), the box
** is shown there and the answer read from the keyboard: an empty line takes
** the first button (OK), as Enter does on a box; end of input takes Cancel
** when the box has one. Without a terminal the text goes to standard error
** and the answer is OK. Every box is counted.
*/
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <mutex>
#include <unistd.h>

#include "plat_internal.h"

namespace {

std::atomic<int> hostAnswer{-1};
std::atomic<int> boxCount{0};
std::mutex terminalLock; /* one box on the terminal at a time */

void PutText(const std::string &text)
{
    const char *p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t w = write(2, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

/* "\r\n" as a terminal line end. */
std::string TerminalText(const WCHAR *text)
{
    std::string s = plat_Utf16ToUtf8(text), out;
    for (char c : s)
        if (c != '\r')
            out += c;
    return out;
}

/* Reads one line from standard input, lower-cased and trimmed; false at the
** end of input. */
bool ReadAnswer(std::string *line)
{
    line->clear();
    for (;;) {
        char c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line->empty();
        if (c == '\n')
            break;
        if (line->size() < 32 && !isspace(static_cast<unsigned char>(c)))
            line->push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    }
    return true;
}

int AskTerminal(const WCHAR *text, const WCHAR *caption, unsigned type)
{
    std::lock_guard<std::mutex> guard(terminalLock);
    bool hasCancel = (type & 0xFu) != MB_OK;
    PutText("\n== " + TerminalText(caption) + " ==\n" + TerminalText(text));
    for (int tries = 0; tries < 10; tries++) {
        PutText(hasCancel ? "[OK/Cancel] " : "[OK] ");
        std::string line;
        if (!ReadAnswer(&line))
            return hasCancel ? IDCANCEL : IDOK;
        if (line.empty() || line == "ok" || line == "o" || line == "y" || line == "yes")
            return IDOK;
        if (hasCancel && (line == "cancel" || line == "c" || line == "n" || line == "no"))
            return IDCANCEL;
    }
    return hasCancel ? IDCANCEL : IDOK;
}

void AppendUtf8(std::string *out, uint32_t cp)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::string plat_Utf16ToUtf8(const WCHAR *text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (size_t i = 0; text[i] != 0; i++) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(&out, c);
    }
    return out;
}

void Plat_SetMessageBoxAnswer(int answer)
{
    hostAnswer.store(answer == IDOK || answer == IDCANCEL ? answer : -1);
    boxCount.store(0);
}

int Plat_MessageBoxCount(void)
{
    return boxCount.load();
}

int MessageBoxW(HWND owner, const WCHAR *text, const WCHAR *caption, unsigned type)
{
    (void)owner;
    boxCount++;
    int answer = hostAnswer.load();
    if (answer == IDOK || answer == IDCANCEL)
        return answer;
    try {
        if (isatty(0) && isatty(2))
            return AskTerminal(text, caption, type);
        std::string body = TerminalText(text);
        if (body.empty() || body.back() != '\n')
            body += '\n';
        PutText(TerminalText(caption) + ": " + body);
    } catch (...) {
    }
    return IDOK;
}
