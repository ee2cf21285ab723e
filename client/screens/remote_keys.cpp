// The remote panel's key handler: moving through the server's directory,
// entering and leaving directories, downloads, views, deletes, new
// directories, renames and permissions, re-reading, sorting and marking.
// Protocol work is left to the engine; this file asks, shows progress
// boxes and redraws.
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/records/dirlist.h"
#include "client/vfs/typed_name.h"
#include "client/vfs/vfs_panels.h"
#include "client/fileops/transfer_stats.h"
#include "client/screens/panel_actions.h"
#include "client/screens/reconnect.h"
#include "client/screens/screens.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

// The notice on the last row, with the outcome of the command; a layer, so
// that a size change puts it on the new last row.
static void done_notice_draw(void*)
{
    char outcome[64];
    // Worked out again at each draw, so a redraw after a size change needs nothing kept from the
    // first one.
    transfer_outcome_text(outcome, sizeof outcome);
    char line[128];
    std::snprintf(line, sizeof line, "  %s; tryck på en tangent för att fortsätta  "_cp, outcome);
    PutString(line, screen_rows - 1, 0);
}

void transfer_done_notice()
{
    if (settings.transfer_bell)
        Bell(BELL_TRANSFER_DONE);
    if (settings.transfer_pause) {
        // Opened before the first draw and closed only after the key, so the notice can be drawn
        // again for as long as it waits. The key only ends the wait; its value is dropped.
        ui_overlay_open(done_notice_draw, nullptr);
        done_notice_draw(nullptr);
        GetKey();
        ui_overlay_close();
    }
}

static void download(DirList* l)
{
    // Both answers are taken before anything runs: a connection lost during the transfer releases
    // the listing, so l must not be read after it.
    bool marked = any_marked(l);
    bool tree = selection_has_folder(l);
    if (!MessageBox(MB_YESNO, "%s", "    Överföra fil(er) FRÅN värddator?    "_cp))
        return;
    int result;
    // A folder in the selection decides first, even with files marked beside it. Only the marked
    // batch goes through batch_with_reconnect, which relies on the note remote_command_begin took
    // for this key.
    if (tree)
        result = download_tree();
    else if (marked)
        result = batch_with_reconnect(panel_remote(), download_marked);
    else if (cursor_is(l, ENTRY_FILE))
        result = download_current();
    else
        return;
    // A single file or a batch gets the notice only on result 0; a tree gets it for any result
    // except TREE_NOT_STARTED, so also when it ended early.
    if (result == 0 || (tree && result != TREE_NOT_STARTED))
        transfer_done_notice();
    build_local_filelist(nullptr);
    // refresh_screen picks what to draw from ScreenMode, so the panel must be the shown screen
    // again before the redraw.
    ScreenMode = SCREEN_REMOTE;
    refresh_screen(REFRESH_ALL);
}

static void remove_files(DirList* l)
{
    // Folders are deleted whole after a question of their own, which
    // names what the scan found in them.
    if (selection_has_folder(l)) {
        // With the tree not started there is nothing to read again, so a redraw is enough.
        if (delete_tree(panel_remote()) == TREE_NOT_STARTED) {
            refresh_screen(REFRESH_ALL);
            return;
        }
    } else if (!MessageBox(MB_WARN | MB_YESNO, "%s", "    Radera fil(er) ?    "_cp))
        return;
    else if (any_marked(l))
        delete_marked();
    else if (cursor_is(l, ENTRY_FILE))
        delete_current();
    else
        return;
    // Read again whatever the deletion returned, so the panel shows what the server now holds. l
    // may be stale from here on.
    panel_remote().list(READ_REFRESH);
    ScreenMode = SCREEN_REMOTE;
    refresh_screen(REFRESH_ALL);
}

static void make_directory()
{
    Vfs& s = panel_remote();
    // The entry field needs screen_cols - 11 bytes: 80 columns give a block of 80 for 69 needed,
    // 50 columns the minimum of 64 for 39.
    size_t field = screen_cols > 64 ? (size_t)screen_cols : 64;
    char* name = (char*)Allocate(field);
    int r = AskString(" Ange namnet på den nya katalogen : "_cp, name, 0);
    // Ends the text inside the block whatever the field left there, since strlen runs over it
    // below.
    name[field - 1] = 0;
    if (r != FIELD_ESC && name[0]) {
        StatusBox("%s", "   Skapar katalog hos värddatorn...  "_cp);
        // The name for the server gets a block of its own, with its room worked out from the typed
        // length.
        std::size_t room = typed_name_room(std::strlen(name));
        char* sent = (char*)Allocate(room);
        typed_name(s, name, sent, room);
        s.make_dir(sent);
        DeAllocate(sent);
    }
    DeAllocate(name);
    // Reached after Esc or an empty name too: no directory is made then, but the listing is still
    // read again.
    s.list(READ_REFRESH);
    refresh_screen(REFRESH_ALL);
}

static void change_dir(const char* box, const char* dir)
{
    // The box stands until refresh_screen forgets it, so the redraw below is needed whether or not
    // the change succeeded.
    StatusBox("%s", box);
    panel_remote().change_dir(dir);
    refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
}

static void view(DirList* l, int (*op)())
{
    if (!cursor_is(l, ENTRY_FILE))
        return;
    // The viewer may make another screen the shown one; the caller's is put back before the
    // redraw, whatever op returned.
    int saved = ScreenMode;
    op();
    ScreenMode = saved;
    refresh_screen(REFRESH_ALL);
}

// Sort commands change the shared remote sort state even while not
// connected; only a shown list is sorted.
static void sort_command(int action)
{
    sort_action(action, &remote_sort_mode, &remote_direction);
    if (panel_remote().connected())
        sort_remote_list();
    refresh_screen(REFRESH_ALL);
}

// Actions that do nothing (but still consume the key) while not connected.
static bool needs_connection(int action)
{
    // Also decides which keys are this panel's: remote_panel_key returns 0 for an action found
    // neither here nor in its own first switch.
    switch (action) {
    case ACT_DOWNLOAD: case ACT_VIEW_INT: case ACT_VIEW_EXT: case ACT_DELETE: case ACT_MKDIR:
    case ACT_RENAME: case ACT_CHMOD: case ACT_COMPARE:
    case ACT_REREAD: case ACT_ENTER_DIRECTORY: case ACT_ENTER: case ACT_GO_ROOT: case ACT_GO_UP:
    case ACT_SELECT_ALL: case ACT_DESELECT_ALL: case ACT_SELECT: case ACT_SELECT_BY_FILTER:
    case ACT_DESELECT_BY_FILTER: case ACT_UP: case ACT_DOWN: case ACT_PGUP: case ACT_PGDN:
    case ACT_HOME: case ACT_END:
        return true;
    default:
        return false;
    }
}

// The commands that talk to the server: they offer to log in again when
// the server has ended the session (reconnect.h).
static bool talks_to_server(int action)
{
    // Each action here must stand in needs_connection as well, which is asked first. Marking,
    // moving and ACT_COMPARE are left out, so they never offer a login.
    switch (action) {
    case ACT_DOWNLOAD: case ACT_VIEW_INT: case ACT_VIEW_EXT: case ACT_DELETE: case ACT_MKDIR:
    case ACT_RENAME: case ACT_CHMOD:
    case ACT_REREAD: case ACT_ENTER_DIRECTORY: case ACT_ENTER: case ACT_GO_ROOT: case ACT_GO_UP:
        return true;
    default:
        return false;
    }
}

// A key passes a gate, then its command, then the closing step. Cases must leave by break, not
// return, or remote_command_end is skipped and a session lost by the command is not offered again.
int remote_panel_key(int key)
{
    Vfs& s = panel_remote();
    int action = key_action(key);
    switch (action) {
    case ACT_SWITCH_TO_CC: case ACT_SWITCH_LOCAL_REMOTE: case ACT_SORT_NAME: case ACT_SORT_EXT:
    case ACT_SORT_TIME: case ACT_SORT_SIZE: case ACT_SORT_UNSORT: case ACT_SORT_REVERSE: case ACT_HELP:
        break;
    default:
        if (!needs_connection(action))
            return 0;
        // Example: with no session ACT_UP is consumed and does nothing, while ACT_REREAD may first
        // ask to log in again and then run.
        if (talks_to_server(action) ? !remote_command_begin(s) : !s.connected())
            return 1;
        break;
    }

    // Fetched only after remote_command_begin, because a new login there brings a new listing. It
    // can be null.
    DirList* l = s.shown();
    switch (action) {
    case ACT_SWITCH_TO_CC:
        ScreenMode = SCREEN_CONTROL;
        first_shown = -1;
        refresh_screen(REFRESH_ALL);
        break;
    case ACT_SWITCH_LOCAL_REMOTE:
        ScreenMode = SCREEN_LOCAL;
        refresh_screen(REFRESH_ALL);
        break;
    case ACT_DOWNLOAD:
        download(l);
        break;
    case ACT_VIEW_INT:
        view(l, view_remote_file);
        break;
    case ACT_VIEW_EXT:
        view(l, view_remote_external);
        break;
    case ACT_DELETE:
        remove_files(l);
        break;
    case ACT_MKDIR:
        make_directory();
        break;
    case ACT_RENAME:
        rename_command(s);
        refresh_screen(REFRESH_ALL);
        break;
    case ACT_CHMOD:
        mode_command(s);
        refresh_screen(REFRESH_ALL);
        break;
    case ACT_COMPARE:
        compare_command();
        break;
    case ACT_SORT_NAME: case ACT_SORT_EXT: case ACT_SORT_TIME: case ACT_SORT_SIZE: case ACT_SORT_UNSORT:
    case ACT_SORT_REVERSE:
        sort_command(action);
        break;
    case ACT_REREAD:
        s.list(READ_REFRESH);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        break;
    case ACT_ENTER_DIRECTORY: case ACT_ENTER:
        // A link is tried as a directory too; on a plain file Enter does nothing but is still
        // consumed.
        if (cursor_is(l, ENTRY_DIR | ENTRY_LINK)) {
            // The name is copied: the directory change may replace the list.
            char name[ENTRY_NAME_SIZE];
            snprintf(name, sizeof name, "%s", cursor_entry(l)->name);
            change_dir("   Byter katalog på värddatorn...   "_cp, name);
        }
        break;
    case ACT_GO_ROOT:
        change_dir("   Byter till rotkatalogen på värddatorn... "_cp, "/");
        break;
    case ACT_GO_UP:
        change_dir("   Går upp en katalog på värddatorn... "_cp, "..");
        break;
    case ACT_SELECT_ALL:
        mark_select_all(l);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        break;
    case ACT_DESELECT_ALL:
        mark_deselect_all(l);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        break;
    case ACT_SELECT:
        mark_select(l);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        break;
    case ACT_SELECT_BY_FILTER:
        mark_select_by_filter(l);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        break;
    case ACT_DESELECT_BY_FILTER:
        mark_deselect_by_filter(l);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        break;
    case ACT_HELP:
        show_help(5);
        break;
    // Only the six cursor actions get here, the gate having turned away the rest. move_cursor
    // takes the key itself, not the action.
    default: // navigation
        if (l)
            move_cursor(key, &l->first_row, &l->cursor, l->count, panel_page());
        refresh_screen(REFRESH_PANEL);
        break;
    }
    // Same test as at the gate, so begin and end stay paired.
    if (talks_to_server(action))
        remote_command_end(s);
    return 1;
}
