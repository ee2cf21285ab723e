// Sorting and marking of the panel lists: the orders of each sort mode, the
// wildcard filter, and the marking commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/support/headless.h"
#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace {

// One row of a test table. fill() turns each row into a FileEntry, the command under test then
// works on that list, and names() or marked() flattens the result into a string to compare. The
// year stays a full int so that tests can use the ends of its range, while month to minute are
// narrowed to signed char.
struct EntryInit {
    const char* name;
    uint32_t flags;
    uint64_t size;
    int year, month, day, hour, minute;
};

// Fills the local list with the entries, numbered in the order given.
void fill(DirList* l, const std::vector<EntryInit>& entries_in)
{
    // Asks for one entry more than needed, so an empty table still asks for room for one. The
    // count is set after the reset.
    dir_list_reset(l, entries_in.size() + 1);
    l->count = (int32_t)entries_in.size();
    for (size_t i = 0; i < entries_in.size(); i++) {
        FileEntry* e = &l->entries[i];
        const EntryInit& s = entries_in[i];
        set_entry_name(l, e, s.name, strlen(s.name));
        // Works on the stored name, so it must follow set_entry_name.
        e->ext_offset = compute_ext_offset(e->name);
        // The position in the table is what SORT_UNSORTED orders by, so that mode brings back the
        // order given.
        e->number = (int32_t)i;
        e->flags = s.flags;
        e->size = s.size;
        e->year = s.year;
        e->month = (signed char)s.month;
        e->day = (signed char)s.day;
        e->hour = (signed char)s.hour;
        e->minute = (signed char)s.minute;
    }
}

// Joins the names in list order, so a single string comparison checks the order as well as the
// number of entries.
std::string names(const DirList* l)
{
    std::string out;
    for (int32_t i = 0; i < l->count; i++) {
        if (i)
            out += ",";
        out += l->entries[i].name;
    }
    return out;
}

// Like names(), but keeps only entries with ENTRY_MARKED set; an empty string means nothing is
// marked.
std::string marked(const DirList* l)
{
    std::string out;
    for (int32_t i = 0; i < l->count; i++)
        if (l->entries[i].flags & ENTRY_MARKED) {
            if (!out.empty())
                out += ",";
            out += l->entries[i].name;
        }
    return out;
}

class SortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_setup();
    }
    void TearDown() override
    {
        // The list and its sort state are globals shared by the tests, so a mode or direction left
        // behind would change the orders in the next one.
        dir_list_release(&local_list);
        local_sort_mode = SORT_NAME;
        local_direction = 1;
    }
};

const uint32_t F = ENTRY_FILE, D = ENTRY_DIR, L = ENTRY_LINK;

TEST_F(SortTest, ModesGiveTheirOrders)
{
    // Direction -1 reverses the names within the directories and within the files, but directories
    // still come first: "docs,..,b,a.txt,A".
    const std::vector<EntryInit> byname = {
        {"b", F, 1, 96, 1, 1, 0, 0}, {"A", F, 1, 96, 1, 1, 0, 0}, {"a.txt", F, 1, 96, 1, 1, 0, 0},
        {"..", D, 0, 96, 1, 1, 0, 0}, {"docs", D, 0, 96, 1, 1, 0, 0},
    };
    // Direction 1 puts the largest first. The directory leads because of its kind, not its 9999
    // bytes, and huge is 5368709120 bytes, more than 32 bits hold. Reversing also turns the tie
    // round, so s20b comes before s20a.
    const std::vector<EntryInit> bysize = {
        {"s10", F, 10, 0, 0, 0, 0, 0}, {"s300", F, 300, 0, 0, 0, 0, 0}, {"s20b", F, 20, 0, 0, 0, 0, 0},
        {"s20a", F, 20, 0, 0, 0, 0, 0}, {"dir", D, 9999, 0, 0, 0, 0, 0},
        {"huge", F, 5ull << 30, 0, 0, 0, 0, 0},
    };
    // Direction 1 puts the oldest first. lastyear has the highest month, day, hour and minute but
    // the lowest year, so it shows that the year decides before the smaller fields; early and late
    // differ only in the minute.
    const std::vector<EntryInit> bytime = {
        {"late", F, 1, 96, 3, 1, 10, 5}, {"early", F, 1, 96, 3, 1, 10, 0}, {"d", D, 0, 99, 1, 1, 0, 0},
        {"lastyear", F, 1, 95, 12, 31, 23, 59}, {"newer", F, 1, 130, 1, 1, 0, 0},
    };
    // A leading dot does not start an extension: .profile sorts with c, ahead of gz, txt and zip.
    // Were "profile" its extension, it would land between x.tar.gz and b.txt. Equal extensions
    // fall back to the name, as with a.zip and z.zip.
    const std::vector<EntryInit> byext = {
        {"z.zip", F, 1, 0, 0, 0, 0, 0}, {"b.txt", F, 1, 0, 0, 0, 0, 0}, {"c", F, 1, 0, 0, 0, 0, 0},
        {".profile", F, 1, 0, 0, 0, 0, 0}, {"a.zip", F, 1, 0, 0, 0, 0, 0}, {"x.tar.gz", F, 1, 0, 0, 0, 0, 0},
    };
    // The link stands first in the input, so name order has to move it behind aa, while the
    // unknown mode 7 only lifts the directory and leaves zz before aa.
    const std::vector<EntryInit> links = {
        {"zz", L, 1, 0, 0, 0, 0, 0}, {"sub", D, 0, 0, 0, 0, 0, 0}, {"aa", F, 1, 0, 0, 0, 0, 0},
    };
    struct Case {
        const char* what;
        const std::vector<EntryInit>* list;
        int mode, direction;
        const char* expected;
    } cases[] = {
        {"name", &byname, SORT_NAME, 1, "..,docs,A,a.txt,b"},
        {"name reversed", &byname, SORT_NAME, -1, "docs,..,b,a.txt,A"},
        {"unsorted", &byname, SORT_UNSORTED, 1, "b,A,a.txt,..,docs"},
        {"unsorted reversed", &byname, SORT_UNSORTED, -1, "b,A,a.txt,..,docs"},
        {"size, 64-bit, ties by name", &bysize, SORT_SIZE, 1, "dir,huge,s300,s20a,s20b,s10"},
        {"size reversed", &bysize, SORT_SIZE, -1, "dir,s10,s20b,s20a,s300,huge"},
        {"time", &bytime, SORT_TIME, 1, "d,lastyear,early,late,newer"},
        {"time reversed", &bytime, SORT_TIME, -1, "d,newer,late,early,lastyear"},
        {"extension", &byext, SORT_EXT, 1, ".profile,c,x.tar.gz,b.txt,a.zip,z.zip"},
        {"links sort with files", &links, SORT_NAME, 1, "sub,aa,zz"},
        {"unknown mode: directories first", &links, 7, 1, "sub,zz,aa"},
    };
    for (const Case& c : cases) {
        // Sorting reorders the list in place, so each case starts from a fresh copy.
        fill(&local_list, *c.list);
        // Start away from the top, so the zeros expected below show that sorting resets both
        // cursor and first row.
        local_list.cursor = 2;
        local_list.first_row = 1;
        local_sort_mode = c.mode;
        local_direction = c.direction;
        sort_local_list();
        EXPECT_EQ(names(&local_list), c.expected) << c.what;
        EXPECT_EQ(local_list.cursor, 0) << c.what;
        EXPECT_EQ(local_list.first_row, 0) << c.what;
    }
}

TEST_F(SortTest, FieldsAtTheEndsOfTheirRange)
{
    // Fields compared by subtracting them would overflow here and put the
    // entries the wrong way round.
    const int top = 2147483647, bottom = -2147483647 - 1;
    // In 32 bits, top minus -2147481100 is 4294964747, which wraps to -2549, and top minus bottom
    // wraps to -1; either sign would put late before early.
    struct Case {
        const char* what;
        std::vector<EntryInit> list;
        int mode;
        const char* expected;
    } cases[] = {
        {"years far apart", {{"late", F, 1, top, 1, 1, 0, 0}, {"early", F, 1, -2147481100, 1, 1, 0, 0}}, SORT_TIME,
         "early,late"},
        {"years at both ends", {{"late", F, 1, top, 1, 1, 0, 0}, {"early", F, 1, bottom, 1, 1, 0, 0}}, SORT_TIME,
         "early,late"},
        {"sizes at both ends", {{"none", F, 0, 0, 0, 0, 0, 0}, {"all", F, UINT64_MAX, 0, 0, 0, 0, 0}}, SORT_SIZE,
         "all,none"},
    };
    for (const Case& c : cases) {
        fill(&local_list, c.list);
        local_sort_mode = c.mode;
        local_direction = 1;
        sort_local_list();
        EXPECT_EQ(names(&local_list), c.expected) << c.what;
    }
    fill(&local_list, {{"a", F, 0, 0, 0, 0, 0, 0}, {"b", F, 0, 0, 0, 0, 0, 0}});
    // Replaces the numbers 0 and 1 given by fill(). The larger number must compare as later, in
    // both argument orders.
    local_list.entries[0].number = top;
    local_list.entries[1].number = bottom;
    EXPECT_EQ(compare_entries(&local_list.entries[0], &local_list.entries[1], SORT_UNSORTED, 1), 1);
    EXPECT_EQ(compare_entries(&local_list.entries[1], &local_list.entries[0], SORT_UNSORTED, 1), -1);
}

TEST_F(SortTest, CompareEntriesWeights)
{
    fill(&local_list, {{"a", D, 0, 0, 0, 0, 0, 0}, {"b", F, 5, 0, 0, 0, 0, 0}, {"a", F, 5, 0, 0, 0, 0, 0}});
    const FileEntry* e = local_list.entries;
    // The result is a sum of weights: -1000 for a directory before a file and -100 for "a" before
    // "b".
    EXPECT_EQ(compare_entries(&e[0], &e[1], SORT_NAME, 1), -1100);
    // With the arguments swapped, the kind gives +1000. The name would give +100, but direction -1
    // turns it into -100, leaving 900; the direction does not touch the directory weight.
    EXPECT_EQ(compare_entries(&e[1], &e[0], SORT_NAME, -1), 900);
    EXPECT_EQ(compare_entries(&e[2], &e[2], SORT_SIZE, 1), 0);
    // Numbers 1 and 2 give a plain -1: unsorted comparison ignores the direction.
    EXPECT_EQ(compare_entries(&e[1], &e[2], SORT_UNSORTED, -1), -1);
}

TEST_F(SortTest, RemoteListUsesRemoteState)
{
    DirList* l = (DirList*)Allocate(sizeof(DirList));
    fill(l, {{"a", F, 2, 0, 0, 0, 0, 0}, {"b", F, 1, 0, 0, 0, 0, 0}});
    dir_table[0] = l;
    dir_count = 1;
    current_dir = 0;
    // The local mode would leave "a,b", and so would SORT_SIZE with direction 1. Only the remote
    // mode together with the remote direction gives "b,a".
    local_sort_mode = SORT_UNSORTED;
    remote_sort_mode = SORT_SIZE;
    remote_direction = -1;
    sort_remote_list();
    EXPECT_EQ(names(l), "b,a");
    clear_dir_table();
    sort_remote_list(); // no list: nothing happens
}

// The matcher as the filter rules describe it, by plain recursion.
int reference_match(const char* f, const char* n)
{
    // A lone "*" also matches an empty rest. The test is made only on entry to a call, so "**"
    // matches "a" through the recursion, while "a*" does not match "a": there the star is reached
    // inside the loop with no name left.
    if (strcmp(f, "*") == 0)
        return 1;
    while (*f && *n) {
        if (*f == '*') {
            // Starting at n + 1 makes a star take at least one character, which is why "*.zip"
            // rejects ".zip".
            for (const char* p = n + 1;; p++) {
                // Tried before the end check, so the star may take the whole rest: "a*" on "ab"
                // recurses with both strings empty and matches.
                if (reference_match(f + 1, p))
                    return 1;
                if (!*p)
                    return 0;
            }
        }
        if (*f != '?' && *f != *n)
            return 0;
        f++;
        n++;
    }
    // Both must end together; leftover filter or leftover name is a mismatch.
    return !*f && !*n;
}

TEST_F(SortTest, MatchFilter)
{
    // The long row of stars against a name without "b" makes plain backtracking try a huge number
    // of splits, so it goes only to match_filter and not to reference_match.
    struct Case {
        const char* filter;
        const char* name;
        int expected;
    } cases[] = {
        {"*", "anything", 1}, {"*", "", 1}, {"*.zip", "a.zip", 1}, {"*.zip", ".zip", 0},
        {"*.zip", "A.ZIP", 0}, {"a*", "ab", 1}, {"a*", "a", 0}, {"", "a", 0},
        {"?", "a", 1}, {"?", "ab", 0}, {"a?c", "abc", 1}, {"a?c", "ac", 0},
        {"*a*b", "xaab", 1}, {"*a*b", "ab", 0}, {"**", "a", 1}, {"a**", "a", 0}, {"a**", "ab", 1},
        {"*.*", "a.b.c", 1}, {"abc", "abc", 1}, {"abc", "abd", 0}, {"*c", "abc", 1},
        {"*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(match_filter(c.filter, c.name), c.expected) << c.filter << " / " << c.name;

    // Agreement with the plain recursive rules over small filters and names.
    const char* filters[] = {"*", "**", "a**", "*a", "a*", "*a*", "?*", "*?", "a?b*", "*.?", "?", "??", "*a*b", ""};
    // Short names keep the recursive matcher cheap over every pairing.
    const char* nms[] = {"a", "ab", "ba", "aab", "a.b", ".b", "abab", "b", "aaa"};
    for (const char* f : filters)
        for (const char* n : nms)
            EXPECT_EQ(match_filter(f, n), reference_match(f, n)) << f << " / " << n;
}

TEST_F(SortTest, SelectMovesAndToggles)
{
    fill(&local_list, {{"d", D, 0, 0, 0, 0, 0, 0}, {"f", F, 1, 0, 0, 0, 0, 0}, {"l", L, 1, 0, 0, 0, 0, 0}});
    mark_select(&local_list); // directory: not marked, cursor moves on
    EXPECT_EQ(marked(&local_list), "");
    EXPECT_EQ(local_list.cursor, 1);
    mark_select(&local_list);
    mark_select(&local_list); // link: not marked; cursor now on the last entry
    EXPECT_EQ(marked(&local_list), "f");
    EXPECT_EQ(local_list.cursor, 2);
    // Turns the link into an ordinary file, so the last entry can now be marked.
    local_list.entries[2].flags = F;
    mark_select(&local_list); // last entry: marked, cursor stays
    mark_select(&local_list); // and toggled back
    mark_select(&local_list);
    EXPECT_EQ(marked(&local_list), "f,l");
    EXPECT_EQ(local_list.cursor, 2);

    // The select bound lets the cursor reach the last panel row (page 20).
    std::vector<EntryInit> many(100, EntryInit{"x", F, 1, 0, 0, 0, 0, 0});
    fill(&local_list, many);
    // The cursor may stand 20 rows below the first row. Going from 19 to 20 does not scroll; going
    // to 21 moves the first row to 1.
    local_list.cursor = 19;
    mark_select(&local_list);
    EXPECT_EQ(local_list.cursor, 20);
    EXPECT_EQ(local_list.first_row, 0);
    mark_select(&local_list);
    EXPECT_EQ(local_list.cursor, 21);
    EXPECT_EQ(local_list.first_row, 1);

    // With no entries the cursor must neither advance nor go negative.
    fill(&local_list, {});
    mark_select(&local_list);
    EXPECT_EQ(local_list.cursor, 0);
    EXPECT_EQ(local_list.first_row, 0);
}

TEST_F(SortTest, MarkAllAndByFilter)
{
    // b.zip and l.zip fit the filter by name but are a directory and a link, so they are never
    // marked; .zip fails because the star needs a character.
    const std::vector<EntryInit> list = {
        {"a.zip", F, 1, 0, 0, 0, 0, 0}, {"b.zip", D, 0, 0, 0, 0, 0, 0}, {".zip", F, 1, 0, 0, 0, 0, 0},
        {"c.txt", F, 1, 0, 0, 0, 0, 0}, {"l.zip", L, 1, 0, 0, 0, 0, 0},
    };
    fill(&local_list, list);
    mark_select_all(&local_list);
    EXPECT_EQ(marked(&local_list), "a.zip,.zip,c.txt");
    mark_deselect_all(&local_list);
    EXPECT_EQ(marked(&local_list), "");

    // The command reads its filter from the keyboard, so the keys have to be queued before the
    // call.
    kbd_script_text("*.zip");
    kbd_script_key(KEY_ENTER);
    mark_select_by_filter(&local_list);
    EXPECT_EQ(marked(&local_list), "a.zip");

    // "c*" would match c.txt, so the unchanged marks show that Esc drops the typed filter.
    kbd_script_text("c*");
    kbd_script_key(KEY_ESC);
    mark_select_by_filter(&local_list);
    EXPECT_EQ(marked(&local_list), "a.zip");

    mark_select_all(&local_list);
    kbd_script_text("*.txt");
    kbd_script_key(KEY_ESC);
    mark_deselect_by_filter(&local_list);
    EXPECT_EQ(marked(&local_list), "a.zip,.zip,c.txt");
    kbd_script_key(KEY_ENTER); // the proposed "*"
    mark_deselect_by_filter(&local_list);
    EXPECT_EQ(marked(&local_list), "");
    // Keys left over would be read by a later prompt; zero shows that each prompt took exactly its
    // own.
    EXPECT_EQ(kbd_script_pending(), 0);
}

} // namespace
