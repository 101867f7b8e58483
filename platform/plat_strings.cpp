/*
** plat_strings.cpp: the renderer's string resources.
**
** Two resources, 1 the caption and 2 the low-disk message, each in English,
** Korean, simplified and traditional Chinese. The language follows the
** locale the way POSIX programs choose their messages' language: the first
** of LC_ALL, LC_MESSAGES and LANG that is set; "ko" is Korean, "zh_TW",
** "zh_HK" and "zh_MO" traditional Chinese, any other "zh" simplified Chinese,
** everything else English.
*/
#include <cstdlib>
#include <cstring>
#include <cctype>

#include "plat_internal.h"

namespace {

enum Language { LANG_ENGLISH = 0, LANG_KOREAN = 1, LANG_CHINESE_SIMPLIFIED = 2,
                LANG_CHINESE_TRADITIONAL = 3, LANGUAGE_COUNT = 4 };

constexpr const char16_t *CAPTIONS[LANGUAGE_COUNT] = {
    u"Warning",
    u"경고",
    u"警告",
    u"警告",
};

constexpr const char16_t *LOW_DISK_MESSAGES[LANGUAGE_COUNT] = {
    u"You have not sufficient disk space on system drive.\r\nClick OK  to stop printing.\r\n",
    u"시스템 드라이브의 디스크 공간이 부족합니다.\r\n인쇄를 중지하려면 [확인]을 누르십시오.\r\n",
    u"系统驱动器上的磁盘空间不足。\r\n请单击“确定”停止打印。\r\n",
    u"系統磁碟機上的磁碟空間不足。\r\n請按一下「確定」以停止列印。\r\n",
};

/* "ll_TT.codeset@modifier": the language and territory, lower-cased and
** cut to the room given. */
void SplitLocale(const char *locale, char *language, char *territory, size_t room)
{
    const char *p = locale;
    size_t n = 0;
    for (; *p != '\0' && *p != '_' && *p != '-' && *p != '.' && *p != '@'; p++)
        if (n + 1 < room)
            language[n++] = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    language[n] = '\0';
    n = 0;
    if (*p == '_' || *p == '-')
        for (p++; *p != '\0' && *p != '.' && *p != '@'; p++)
            if (n + 1 < room)
                territory[n++] = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    territory[n] = '\0';
}

Language CurrentLanguage()
{
    const char *locale = nullptr;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = getenv(name);
        if (v != nullptr && v[0] != '\0') {
            locale = v;
            break;
        }
    }
    if (locale == nullptr)
        return LANG_ENGLISH;
    char language[8], territory[8];
    SplitLocale(locale, language, territory, sizeof language);
    if (strcmp(language, "ko") == 0)
        return LANG_KOREAN;
    if (strcmp(language, "zh") == 0) {
        if (strcmp(territory, "tw") == 0 || strcmp(territory, "hk") == 0 ||
            strcmp(territory, "mo") == 0)
            return LANG_CHINESE_TRADITIONAL;
        return LANG_CHINESE_SIMPLIFIED;
    }
    return LANG_ENGLISH;
}

} // namespace

int LoadStringW(HINSTANCE instance, unsigned id, WCHAR *buffer, int bufferMax)
{
    (void)instance;
    if (buffer == nullptr || bufferMax <= 0)
        return 0;
    buffer[0] = 0;
    Language lang = CurrentLanguage();
    const char16_t *text = id == 1 ? CAPTIONS[lang] : id == 2 ? LOW_DISK_MESSAGES[lang] : nullptr;
    if (text == nullptr)
        return 0;
    int n = 0;
    while (text[n] != 0 && n < bufferMax - 1) {
        buffer[n] = text[n];
        n++;
    }
    buffer[n] = 0;
    return n;
}
