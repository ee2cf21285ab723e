// Loading the settings text into its marked form, and the lookups by
// section, key and item that the compiler reads every value with.  All
// positions are plain pointers into the loaded buffer, so texts of any size
// up to INI_MAX_FILE are handled alike.
#include "compiler/ini.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/memory.h"
#include "settings/keys.h"

// Marking state carried from one chunk of the file to the next.
struct MarkState {
    bool at_line_start = true;
    bool in_comment = false;
};

static std::size_t mark_bytes(MarkState* st, const char* in, std::size_t len, char* out)
{
    std::size_t o = 0;
    for (std::size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)in[i];
        if (st->in_comment) {
            if (c == '\n') {
                st->in_comment = false;
                st->at_line_start = true;
            }
        } else if (st->at_line_start && c == ';') {
            st->in_comment = true;
            st->at_line_start = false;
        } else if (c == '\n') {
            if (!st->at_line_start)
                out[o++] = 0;
            st->at_line_start = true;
        } else if (c > 31 || c == 7 || c == 9 || c == 27) {
            if (st->at_line_start && c == '[')
                out[o++] = INI_MARK_SECTION;
            out[o++] = (char)c;
            st->at_line_start = false;
        }
        // every other control byte, carriage return among them, is dropped
    }
    return o;
}

static std::size_t mark_finish(MarkState* st, char* out)
{
    std::size_t o = 0;
    // A last line without a line feed is ended here (a comment there leaves
    // a lone zero byte, which the walks below step over like an empty line).
    if (!st->at_line_start)
        out[o++] = 0;
    out[o++] = INI_MARK_END;
    return o;
}

// Every marker stands before a '[' that followed a line feed (or the file
// start), so markers are at most (len + 1) / 2; zero bytes replace line
// feeds; the last line's zero and the end marker add two.
std::size_t ini_marked_bound(std::size_t len)
{
    return len + len / 2 + 3;
}

std::size_t ini_mark(const char* in, std::size_t len, char* out)
{
    MarkState st;
    std::size_t o = mark_bytes(&st, in, len, out);
    return o + mark_finish(&st, out + o);
}

int LoadIni(const char* path, char** text, std::size_t* size)
{
    *text = nullptr;
    *size = 0;
    // O_NONBLOCK keeps a FIFO from blocking the open; it is then refused
    // as a file whose length cannot be determined.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return INI_NO_OPEN;
    struct stat sb;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size < 0) {
        close(fd);
        return INI_NO_LENGTH;
    }
    std::size_t length = (std::size_t)sb.st_size;
    if (length > INI_MAX_FILE) {
        close(fd);
        return INI_TOO_LARGE;
    }
    char* buf = (char*)Allocate(length == 0 ? 0 : ini_marked_bound(length));
    if (!buf) {
        close(fd);
        return INI_EMPTY;
    }

    // Only the length found above is read, so a file that grows meanwhile
    // cannot overrun the buffer.
    MarkState st;
    std::size_t o = 0, done = 0;
    char chunk[4096];
    while (done < length) {
        std::size_t want = length - done < sizeof chunk ? length - done : sizeof chunk;
        ssize_t got = read(fd, chunk, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            DeAllocate(buf);
            return INI_NO_OPEN;
        }
        if (got == 0)
            break;
        o += mark_bytes(&st, chunk, (std::size_t)got, buf + o);
        done += (std::size_t)got;
    }
    o += mark_finish(&st, buf + o);
    close(fd);
    *text = buf;
    *size = o;
    return INI_LOADED;
}

// Compares len characters; stops at the first difference, so it never
// reads past the zero byte that ends a line.
static bool same_prefix(const char* a, const char* b, std::size_t len)
{
    for (std::size_t i = 0; i < len; i++)
        if (a[i] == 0 || settings_fold((unsigned char)a[i]) != settings_fold((unsigned char)b[i]))
            return false;
    return true;
}

// Both markers sit at the start of a line (a string ended by its zero
// byte), so the walk goes from line start to line start.
const char* FindSection(const char* text, const char* name)
{
    std::size_t len = std::strlen(name);
    for (const char* p = text; *p != INI_MARK_END; p += std::strlen(p) + 1) {
        if (*p == INI_MARK_SECTION && p[1] == '[' && same_prefix(p + 2, name, len) && p[2 + len] == ']')
            // The body begins two characters after the bracket: the next
            // line when the header ends there, else text on the header line.
            return p + 2 + len + 2;
    }
    return nullptr;
}

// Markers never occur inside a line (loading drops those bytes), so only
// the position itself can be one; the rest of the line is skipped whole.
const char* NextLine(const char* pos)
{
    if (*pos == INI_MARK_SECTION || *pos == INI_MARK_END)
        return nullptr;
    const char* p = pos + std::strlen(pos);
    while (*p == 0)
        p++;
    if (*p == INI_MARK_SECTION || *p == INI_MARK_END)
        return nullptr;
    return p;
}

static bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int GetField(const char* text, int n, char* out, std::size_t outsz)
{
    if (outsz == 0)
        return 0;
    out[0] = 0;
    if (n < 0)
        return 0;

    // The first separator, quoting disregarded.
    const char* sep = nullptr;
    std::size_t quotes = 0;
    for (const char* q = text; *q; q++) {
        if (*q == '"')
            quotes++;
        else if (*q == '=' || *q == ',') {
            sep = q;
            break;
        }
    }
    const char* p = text;
    if (n == 0) {
        if (!sep || *sep != '=')
            return 0;
    } else if (sep && *sep == '=' && quotes % 2 == 0) {
        p = sep + 1;
    }

    bool quoted = false;
    for (int item = 1; item < n; item++) {
        for (;;) {
            char c = *p;
            if (c == 0)
                return 0;
            p++;
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == '=' || c == ','))
                break;
        }
    }

    while (is_space(*p))
        p++;
    std::size_t o = 0;
    for (; *p; p++) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == '=' || c == ','))
            break;
        if (o + 1 < outsz)
            out[o++] = c;
    }
    while (o > 0 && (is_space(out[o - 1]) || out[o - 1] == '"'))
        o--;
    out[o] = 0;
    return 1;
}

const char* FindKeyLine(const char* text, const char* section, const char* key)
{
    const char* line = FindSection(text, section);
    if (!line || *line == INI_MARK_SECTION || *line == INI_MARK_END)
        return nullptr;
    for (; line; line = NextLine(line)) {
        // Quick refusal: unless a quote comes first, a line's key starts
        // with its first non-blank character.
        const char* first = line;
        while (is_space(*first))
            first++;
        if (*first != '"' && settings_fold((unsigned char)*first) != settings_fold((unsigned char)key[0]))
            continue;
        char k[INI_FIELD_MAX];
        if (GetField(line, 0, k, sizeof k) && settings_same_name(k, key))
            return line;
    }
    return nullptr;
}

int GetRaw(const char* text, const char* section, const char* key, char* out, std::size_t outsz)
{
    if (outsz == 0)
        return 0;
    out[0] = 0;
    const char* line = FindKeyLine(text, section, key);
    if (!line)
        return 0;
    const char* rest = std::strchr(line, '=') + 1;
    std::size_t o = 0;
    while (rest[o] && o + 1 < outsz) {
        out[o] = rest[o];
        o++;
    }
    out[o] = 0;
    return 1;
}

long ini_file_line(const char* path, const char* text, const char* line)
{
    // The marked form holds one zero byte per line it kept, in file order.
    std::size_t kept = 0;
    for (const char* p = text; p < line; p++)
        if (*p == 0)
            kept++;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The file is marked again, a byte at a time, until that line ends.
    MarkState st;
    std::size_t zeros = 0;
    long number = 1;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < got; i++) {
            char out[2];
            std::size_t n = mark_bytes(&st, chunk + i, 1, out);
            if (std::memchr(out, 0, n) && zeros++ == kept) {
                close(fd);
                return number;
            }
            if (chunk[i] == '\n')
                number++;
        }
    }
    close(fd);
    // A last line without a line feed ends with the file.
    return zeros == kept && !st.at_line_start ? number : 0;
}

int GetString(const char* text, const char* section, const char* key, int n, char* out,
              std::size_t outsz)
{
    char raw[INI_FIELD_MAX];
    if (!GetRaw(text, section, key, raw, sizeof raw)) {
        if (outsz)
            out[0] = 0;
        return 0;
    }
    return GetField(raw, n, out, outsz);
}

int32_t GetBool(const char* text, const char* section, const char* key, int32_t dflt)
{
    char v[INI_FIELD_MAX];
    if (!GetString(text, section, key, 1, v, sizeof v))
        return dflt;
    if (settings_same_name(v, "yes") || settings_same_name(v, "on") || settings_same_name(v, "1"))
        return 1;
    if (settings_same_name(v, "no") || settings_same_name(v, "off") || settings_same_name(v, "0"))
        return 0;
    return dflt;
}

int32_t GetInt(const char* text, const char* section, const char* key, int32_t dflt)
{
    char v[INI_FIELD_MAX];
    if (!GetString(text, section, key, 1, v, sizeof v))
        return dflt;
    const char* p = v;
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Saturate instead of overflowing: an absurd number gives the extreme
    // value, never undefined behaviour.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        if (value > (int64_t)INT32_MAX + 1)
            value = (int64_t)INT32_MAX + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value == 0)
        return dflt;
    return (int32_t)value;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

unsigned char GetColour(const char* text, const char* section, const char* key, unsigned char dflt)
{
    char v[INI_FIELD_MAX];
    if (!GetString(text, section, key, 1, v, sizeof v) || std::strlen(v) != 2)
        return dflt;
    int value = 0;
    for (const char* p = v; *p && hex_digit(*p) >= 0; p++)
        value = value * 16 + hex_digit(*p);
    return (unsigned char)value;
}
