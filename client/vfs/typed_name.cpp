// Typed names into the back end's encoding, and what a listing says of
// it (see typed_name.h).
#include "client/vfs/typed_name.h"

#include <cstring>
#include <memory>

#include "platform/cp850.h"

namespace {

// Copies len bytes and the NUL; false (out empty) when they do not fit.
bool copy_whole(const char* in, std::size_t len, char* out, std::size_t size)
{
    if (len >= size) {
        if (size > 0)
            out[0] = 0;
        return false;
    }
    std::memcpy(out, in, len);
    out[len] = 0;
    return true;
}

} // namespace

bool typed_name(const Vfs& vfs, const char* typed, char* out, std::size_t size)
{
    std::size_t len = std::strlen(typed);
    if (!vfs.names_utf8())
        return copy_whole(typed, len, out, size);
    // Control bytes stay as they are: a line break is refused where the
    // name is sent, as it always was.
    std::size_t o = 0;
    for (std::size_t i = 0; i < len; i++) {
        char one[4];
        int n = cp850::glyph_utf8((unsigned char)typed[i], one, false);
        if (o + (std::size_t)n >= size) {
            if (size > 0)
                out[0] = 0;
            return false;
        }
        std::memcpy(out + o, one, (std::size_t)n);
        o += (std::size_t)n;
    }
    if (size == 0)
        return false;
    out[o] = 0;
    return true;
}

void learn_listing_names(const DirList* list, bool* utf8)
{
    if (!list)
        return;
    cp850::TextKind kind = cp850::text_kind(list->path, strnlen(list->path, sizeof list->path));
    for (int32_t i = 0; i < list->count && kind != cp850::TextKind::other; i++) {
        const char* name = list->entries[i].name;
        cp850::TextKind k = cp850::text_kind(name, std::strlen(name));
        if (k != cp850::TextKind::ascii)
            kind = k;
    }
    if (kind != cp850::TextKind::ascii)
        *utf8 = kind == cp850::TextKind::utf8;
}

bool answered_name(const Vfs& vfs, const char* answer, const char* original, char* out, std::size_t size)
{
    std::size_t len = std::strlen(original);
    std::unique_ptr<char[]> shown(new char[len + 1]);
    cp850::display_copy(original, len, shown.get(), len + 1);
    if (std::strcmp(answer, shown.get()) == 0)
        return copy_whole(original, len, out, size);
    return typed_name(vfs, answer, out, size);
}
