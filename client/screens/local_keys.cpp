// The local panel's key handler: moving through the local directory,
// changing directories (also to a path typed, where ~ is the home folder),
// uploads, views, deletes and new directories on the local file system,
// renames and permissions, sorting and marking.  File-system calls that
// fail are not reported: the re-read list shows what the file system
// holds.  A typed path is the exception, as a mistyped name would
// otherwise look like no change at all, and so are renames and
// permissions, which say why they were refused.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/local/local_path.h"
#include "client/records/dirlist.h"
#include "client/vfs/typed_name.h"
#include "client/vfs/vfs_panels.h"
#include "client/fileops/transfer_stats.h"
#include "client/screens/panel_actions.h"
#include "client/screens/reconnect.h"
#include "client/screens/screens.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

static void upload_files()
{
    bool marked = any_marked(&local_list);
    bool tree = selection_has_folder(&local_list);
    if (!MessageBox(MB_YESNO, "%s", "    Överföra fil(er) TILL värddator ?    "_cp))
        return;
    if (tree) {
        if (upload_tree() == TREE_NOT_STARTED) {
            ScreenMode = SCREEN_LOCAL;
            refresh_screen(REFRESH_ALL);
            return;
        }
    } else if (marked) {
        batch_with_reconnect(panel_remote(), upload_marked);
    } else if (cursor_is(&local_list, ENTRY_FILE)) {
        upload_current();
    } else {
        return;
    }
    // Unlike downloads, every upload ends with the bell and the pause.
    transfer_done_notice();
    // The files went into the current remote folder: its panel shows them,
    // as after a new folder or a delete.  When none came whole the folder
    // is not read again, so a session in trouble is not asked for more.
    if (panel_remote().connected() && transfer_stats().FilesDone > 0)
        panel_remote().list(READ_REFRESH);
    ScreenMode = SCREEN_LOCAL;
    refresh_screen(REFRESH_ALL);
}

// An upload talks to the server: it offers to log in again when the server
// has ended the session (reconnect.h).
static void upload()
{
    Vfs& remote = panel_remote();
    if (!remote_command_begin(remote))
        return;
    upload_files();
    remote_command_end(remote);
}

static void delete_file(const char* name)
{
    panel_local().remove_file(name);
    debug_log("deleted %s\n", name);
}

// Deletes the marked files, or the file under the cursor; a selection
// that holds a folder goes whole, folders with all they hold, after a
// question of its own.
static void remove_files()
{
    if (selection_has_folder(&local_list)) {
        if (delete_tree(panel_local()) == TREE_NOT_STARTED) {
            refresh_screen(REFRESH_ALL);
            return;
        }
    } else if (!MessageBox(MB_WARN | MB_YESNO, "%s", "    Radera fil(er) ?    "_cp)) {
        return;
    } else if (any_marked(&local_list)) {
        for (int32_t i = 0; i < local_list.count; i++) {
            const FileEntry* e = &local_list.entries[i];
            if ((e->flags & ENTRY_MARKED) && !(e->flags & ENTRY_DIR))
                delete_file(e->name);
        }
    } else if (cursor_is(&local_list, ENTRY_FILE)) {
        delete_file(cursor_entry(&local_list)->name);
    } else {
        return;
    }
    ScreenMode = SCREEN_LOCAL;
    build_local_filelist(nullptr);
    refresh_screen(REFRESH_ALL);
}

static void make_directory()
{
    size_t field = screen_cols > 64 ? (size_t)screen_cols : 64;
    char* name = (char*)Allocate(field);
    int r = AskString(" Ange namnet på den nya katalogen : "_cp, name, 0);
    name[field - 1] = 0;
    size_t room = typed_name_room(strlen(name));
    char* made = (char*)Allocate(room);
    typed_name(panel_local(), name, made, room);
    if (r != FIELD_ESC && made[0])
        panel_local().make_dir(made); // the umask filters the mode
    // The old path with the name appended directly puts the cursor on the
    // entry of that name, whether it was just made or already there.
    char previous[DIR_PATH_SIZE * 2];
    snprintf(previous, sizeof previous, "%s%s", local_list.path, made);
    DeAllocate(made);
    DeAllocate(name);
    build_local_filelist(previous);
    refresh_screen(REFRESH_ALL);
}

// Changes to dir and re-reads; with keep_place the cursor lands on the
// directory that was left.
static void change_dir(const char* dir, bool keep_place, int mask)
{
    char previous[DIR_PATH_SIZE];
    memcpy(previous, local_list.path, sizeof previous);
    previous[sizeof previous - 1] = 0;
    // A failure is not reported: the re-read list shows where we are.
    if (panel_local().change_dir(dir) != VfsResult::ok)
        panel_local().list(READ_REFRESH);
    arrange_local_list(keep_place ? previous : nullptr);
    refresh_screen(mask);
}

// Asks for a local folder (the one shown proposed) and changes to it.
static void change_local_directory()
{
    size_t size = (size_t)(screen_cols > 0 ? screen_cols : 80) + DIR_PATH_SIZE;
    char* answer = (char*)Allocate(size);
    // The field shows the folder as the panel does; left as it is, the
    // folder's own bytes are used.
    char folder[DIR_PATH_SIZE + 1];
    snprintf(folder, sizeof folder, "/%s", local_list.path);
    cp850::display_copy(folder, strlen(folder), answer, size);
    if (AskString(" Byt lokal katalog till : "_cp, answer, 0) != FIELD_ESC && answer[0]) {
        size_t room = typed_name_room(strlen(answer)) + strlen(folder);
        char* typed = (char*)Allocate(room);
        char path[DIR_PATH_SIZE * 2];
        answered_name(panel_local(), answer, folder, typed, room);
        if (!expand_home(typed, path, sizeof path))
            control_message("[-]Sökvägen %.200s är för lång"_cp, answer);
        else if (panel_local().change_dir(path) != VfsResult::ok)
            control_message("[-]Kan inte byta lokal katalog till %.200s: %s"_cp, answer, panel_local().last_error());
        DeAllocate(typed);
    }
    DeAllocate(answer);
    build_local_filelist(nullptr);
    refresh_screen(REFRESH_ALL);
}

static void view_external()
{
    char name[ENTRY_NAME_SIZE];
    snprintf(name, sizeof name, "%s", cursor_entry(&local_list)->name);
    int saved = ScreenMode;
    RunExternalViewer(name);
    refresh_screen(REFRESH_ALL);
    ScreenMode = saved;
    refresh_screen(REFRESH_ALL);
}

static void sort_command(int action)
{
    sort_action(action, &local_sort_mode, &local_direction);
    sort_local_list();
    refresh_screen(REFRESH_ALL);
}

int local_panel_key(int key)
{
    DirList* l = &local_list;
    int action = key_action(key);
    switch (action) {
    case ACT_SWITCH_TO_CC:
        ScreenMode = SCREEN_CONTROL;
        first_shown = -1;
        refresh_screen(REFRESH_ALL);
        return 1;
    case ACT_SWITCH_LOCAL_REMOTE:
        ScreenMode = SCREEN_REMOTE;
        refresh_screen(REFRESH_ALL);
        return 1;
    case ACT_UPLOAD:
        upload();
        return 1;
    case ACT_VIEW_INT:
        if (cursor_is(&local_list, ENTRY_FILE)) {
            int saved = ScreenMode;
            view_local_file();
            ScreenMode = saved;
            refresh_screen(REFRESH_ALL);
        }
        return 1;
    case ACT_VIEW_EXT:
        if (cursor_is(&local_list, ENTRY_FILE))
            view_external();
        return 1;
    case ACT_DELETE:
        remove_files();
        return 1;
    case ACT_MKDIR:
        make_directory();
        return 1;
    case ACT_RENAME:
        rename_command(panel_local());
        refresh_screen(REFRESH_ALL);
        return 1;
    case ACT_CHMOD:
        mode_command(panel_local());
        refresh_screen(REFRESH_ALL);
        return 1;
    case ACT_COMPARE:
        if (panel_remote().connected())
            compare_command();
        return 1;
    case ACT_SORT_NAME: case ACT_SORT_EXT: case ACT_SORT_TIME: case ACT_SORT_SIZE: case ACT_SORT_UNSORT:
    case ACT_SORT_REVERSE:
        sort_command(action);
        return 1;
    case ACT_REREAD:
        build_local_filelist(nullptr);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        return 1;
    case ACT_ENTER_DIRECTORY: case ACT_ENTER:
        if (cursor_is(&local_list, ENTRY_DIR)) {
            char name[ENTRY_NAME_SIZE];
            snprintf(name, sizeof name, "%s", cursor_entry(&local_list)->name);
            // Entering ".." is going up: the cursor lands where it came from.
            change_dir(name, true, REFRESH_ALL);
        }
        return 1;
    case ACT_GO_ROOT:
        change_dir("/", false, REFRESH_PANEL | REFRESH_STATUS);
        return 1;
    case ACT_GO_UP:
        change_dir("..", true, REFRESH_ALL);
        return 1;
    case ACT_CHANGE_DIRECTORY:
        change_local_directory();
        return 1;
    case ACT_CHANGE_LOCAL_DRIVE:
        choose_drive();
        build_local_filelist(nullptr);
        refresh_screen(REFRESH_ALL);
        return 1;
    case ACT_SELECT_ALL:
        mark_select_all(l);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        return 1;
    case ACT_DESELECT_ALL:
        mark_deselect_all(l);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        return 1;
    case ACT_SELECT:
        mark_select(l);
        refresh_screen(REFRESH_ALL);
        return 1;
    case ACT_SELECT_BY_FILTER:
        mark_select_by_filter(l);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        return 1;
    case ACT_DESELECT_BY_FILTER:
        mark_deselect_by_filter(l);
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        return 1;
    case ACT_HELP:
        show_help(9);
        return 1;
    case ACT_UP: case ACT_DOWN: case ACT_PGUP: case ACT_PGDN: case ACT_HOME: case ACT_END:
        move_cursor(key, &l->first_row, &l->cursor, l->count, panel_page());
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        return 1;
    default:
        return 0;
    }
}
