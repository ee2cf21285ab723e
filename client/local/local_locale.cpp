// The locale's character set, read without changing the program's own
// locale (the program itself runs in the C locale throughout).
#include "client/local/local_locale.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

bool locale_names_utf8()
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
    if (loc == (locale_t)0)
        return false;
    const char* set = nl_langinfo_l(CODESET, loc);
    bool utf8 = set && (strcmp(set, "UTF-8") == 0 || strcmp(set, "utf8") == 0);
    freelocale(loc);
    return utf8;
}
