// tastor, the key inspector: for every key pressed it prints the KeyCode and
// every key name the settings text accepts for it, until Esc.  The texts are
// CP850 like all program texts and go to the terminal as UTF-8.
#include <cstdio>
#include <cstring>

#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "settings/keys.h"

// Writes CP850 text to standard output as UTF-8 (control bytes act).
static void out(const char* text)
{
    char buf[1024];
    size_t n = cp850::to_utf8(text, strlen(text), buf, sizeof buf, false);
    fwrite(buf, 1, n, stdout);
}

// Shows one CP850 byte as its glyph (control bytes as the PC glyphs, so a
// key's character never acts on the terminal).
static void out_char(unsigned char b)
{
    if (b == 0)
        return;
    char g[4];
    int n = cp850::glyph_utf8(b, g, true);
    fwrite(g, 1, (size_t)n, stdout);
}

int main()
{
    kbd_set_binary();

    out("\n");
    // The title line is the program's name and nothing else.
    out("tastor");
    out("\n\n");
    out("-----------------------------------------------------------\n");
    out("Tryck Esc för att avsluta, andra tangenter för att se ASCII-kod resp namn.\n"
        "Om inget visas beror det på att\n"
        "1) inget tecken genereras med tangentkombinationen (tex: ctrl-8).\n"
        "2) operativsystemet tar hand om tecknet (tex: alt-home).\n"
        "\n"
        "Kod :         :\n"_cp);
    fflush(stdout);

    for (;;) {
        int k = GetKey();
        if (k <= 256)
            printf("%4d :         : ", k);
        else
            printf("%4d : %3d+%3d : ", k, 256, k - 256);
        const char* names[16];
        int count = KeyCodeToNames(k, names, 16);
        for (int i = 0; i < count; i++)
            printf("[%s] ", names[i]);
        if (count == 0)
            out_char((unsigned char)(k & 0xFF));
        printf("\n");
        fflush(stdout);
        if (k == 27)
            break;
    }
    term_restore();
    return 0;
}
