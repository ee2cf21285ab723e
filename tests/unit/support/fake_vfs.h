// A remote back end held in memory, for driving the panels and the copy
// routine without any protocol: a folder of files with their bytes (and a
// tree of subfolders below it for walks, with links among them), every
// operation recorded, and each operation's result chosen by the test.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/base/ui_hooks.h"
#include "client/records/dirlist.h"
#include "client/vfs/vfs.h"

class FakeVfs : public Vfs {
public:
    std::map<std::string, std::string> files;   // name -> bytes, in the current folder
    std::map<std::string, time_t> times;         // name -> modification time stat gives (UTC); none: 0
    std::vector<std::string> folders;            // names of subfolders
    std::map<std::string, std::string> elsewhere; // path -> bytes: files moved out of the folder
    std::map<std::string, std::string> rights;   // name -> the listing's permission letters, where not the usual
    // Below the current folder: each subfolder's files and folders by its
    // path from there ("a", "a/b"); a path in links is a symbolic link (in
    // files a link to a file, in folders one to a folder).  here is the
    // working folder of a walk ("" the current folder), trail the folders
    // it came from; on_list runs after each list_folder with the path
    // listed, so a test can change the tree in the middle of a scan.
    struct Folder {
        std::map<std::string, std::string> files;
        std::vector<std::string> folders;
    };
    std::map<std::string, Folder> tree;
    std::set<std::string> links;
    std::string here;
    std::vector<std::string> trail;
    std::function<void(const std::string&)> on_list;
    std::vector<std::string> calls;              // "get a 0", "put b 0", "mkdir x", "read a 0 2", ...
    std::map<std::string, VfsResult> fail;       // operation word -> result to give instead of ok
    // get: stop after this many bytes with the result of fail["get"] (-1: all).
    long get_cut = -1;
    // get of this name acts as Q does while its data flow: the file and
    // the batch are stopped.
    std::string stop_at;
    // get of this name loses the connection after the first half of the
    // file's bytes.
    std::string lose_at;
    bool is_connected = true;
    bool text = false;
    bool utf8_names = false;                     // what names_utf8 answers
    DirList listing{};
    TransferCounters count;
    std::string error;

    ~FakeVfs() override { dir_list_release(&listing); }

    const char* scheme() const override { return "fake"; }
    uint32_t capabilities() const override { return VFS_RESUME | VFS_REMOTE; }
    VfsResult open(const VfsLogin&) override { return record("open", ""); }
    void close() override { is_connected = false; }
    bool connected() const override { return is_connected; }
    const char* host() const override { return "fake.example"; }
    int port() const override { return 0; }
    const char* user() const override { return "anna"; }
    int host_spec(char* out, std::size_t size) const override
    {
        std::snprintf(out, size, "fake.example");
        return 0;
    }

    // The listing of the folder, files first in name order, then folders.
    VfsResult list_now()
    {
        dir_list_reset(&listing, files.size() + folders.size() + 1);
        std::snprintf(listing.path, sizeof listing.path, "/pub");
        for (const auto& [name, bytes] : files)
            add_entry(name, bytes.size(), ENTRY_FILE);
        for (const auto& name : folders)
            add_entry(name, 0, ENTRY_DIR);
        return VfsResult::ok;
    }
    VfsResult list(int) override
    {
        VfsResult r = record("list", "");
        return r == VfsResult::ok ? list_now() : r;
    }
    DirList* shown() override { return is_connected ? &listing : nullptr; }
    VfsResult change_dir(const char* dir) override { return record("cd", dir); }

    // The working folder's files and folders, and the path of a name in it.
    std::map<std::string, std::string>& files_here() { return here.empty() ? files : tree[here].files; }
    std::vector<std::string>& folders_here() { return here.empty() ? folders : tree[here].folders; }
    std::string path_of(const std::string& name) const { return here.empty() ? name : here + "/" + name; }
    bool has_folder(const std::string& name)
    {
        for (const auto& f : folders_here())
            if (f == name)
                return true;
        return false;
    }

    VfsResult enter_folder(const char* name) override
    {
        VfsResult r = record("enter", path_of(name));
        if (r != VfsResult::ok)
            return r;
        if (!has_folder(name)) {
            error = "550 no such folder";
            return VfsResult::refused;
        }
        trail.push_back(here);
        here = path_of(name);
        return VfsResult::ok;
    }
    VfsResult leave_folder() override
    {
        if (trail.empty())
            return VfsResult::ok;
        calls.push_back("leave " + here);
        here = trail.back();
        trail.pop_back();
        return VfsResult::ok;
    }
    VfsResult list_folder(DirList* out) override
    {
        std::string listed = here;
        VfsResult r = record("listf", here.empty() ? "." : here);
        dir_list_reset(out, files_here().size() + folders_here().size() + 1);
        std::snprintf(out->path, sizeof out->path, "%s", working_folder());
        if (r != VfsResult::ok)
            return r;
        for (const auto& [name, bytes] : files_here())
            add_entry(out, name, bytes.size(), links.count(path_of(name)) ? ENTRY_LINK | ENTRY_FILE : ENTRY_FILE);
        for (const auto& name : folders_here())
            add_entry(out, name, 0, links.count(path_of(name)) ? ENTRY_LINK | ENTRY_DIR : ENTRY_DIR);
        if (on_list)
            on_list(listed);
        return VfsResult::ok;
    }
    const char* working_folder() override
    {
        working = here.empty() ? "/pub" : "/pub/" + here;
        return working.c_str();
    }

    VfsResult make_dir(const char* name) override
    {
        VfsResult r = record("mkdir", path_of(name));
        if (r == VfsResult::ok && !has_folder(name)) {
            folders_here().push_back(name);
            tree[path_of(name)];
        } else if (r == VfsResult::ok) {
            error = "550 exists";
            r = VfsResult::refused;
        }
        return r;
    }
    VfsResult remove_dir(const char* name) override
    {
        VfsResult r = record("rmdir", path_of(name));
        if (r != VfsResult::ok)
            return r;
        auto t = tree.find(path_of(name));
        if (t != tree.end() && !links.count(path_of(name)) && (!t->second.files.empty() || !t->second.folders.empty())) {
            error = "550 not empty";
            return VfsResult::refused;
        }
        auto& f = folders_here();
        for (auto i = f.begin(); i != f.end(); ++i)
            if (*i == name) {
                f.erase(i);
                break;
            }
        if (t != tree.end())
            tree.erase(t);
        return VfsResult::ok;
    }
    VfsResult remove_file(const char* name) override
    {
        VfsResult r = record("delete", path_of(name));
        if (r != VfsResult::ok)
            return r;
        if (files_here().erase(name))
            return r;
        // A link to a folder goes as a link.
        auto& f = folders_here();
        for (auto i = f.begin(); i != f.end(); ++i)
            if (*i == name && links.count(path_of(name))) {
                f.erase(i);
                return r;
            }
        error = "550 no such file";
        return VfsResult::refused;
    }
    VfsResult rename(const char* from, const char* to) override
    {
        VfsResult r = record("rename", std::string(from) + " " + to);
        if (r == VfsResult::ok)
            move(from, to);
        return r;
    }
    VfsResult rename_replace(const char* from, const char* to) override
    {
        VfsResult r = record("replace", std::string(from) + " " + to);
        if (r == VfsResult::ok)
            move(from, to);
        return r;
    }
    VfsResult set_mode(const char* name, unsigned mode) override
    {
        return record("chmod", std::string(name) + " " + std::to_string(mode));
    }
    VfsResult raw_command(const char*) override { return VfsResult::refused; }
    VfsResult keep_alive() override { return VfsResult::ok; }
    VfsResult stat(const char* name, VfsStat* st) override
    {
        *st = VfsStat{};
        auto f = files_here().find(name);
        if (f != files_here().end()) {
            st->exists = st->regular = true;
            st->size = f->second.size();
            auto t = times.find(name);
            st->mtime = t == times.end() ? 0 : t->second;
        } else if (has_folder(name)) {
            st->exists = st->dir = true;
        }
        return VfsResult::ok;
    }
    VfsResult read_range(const char* name, uint64_t offset, char* out, std::size_t n, std::size_t* got) override
    {
        *got = 0;
        VfsResult r = record("read", path_of(name) + " " + std::to_string(offset) + " " + std::to_string(n));
        auto f = files_here().find(name);
        if (r != VfsResult::ok || f == files_here().end())
            return r == VfsResult::ok ? VfsResult::refused : r;
        if (offset < f->second.size())
            *got = f->second.copy(out, n, (std::size_t)offset);
        return VfsResult::ok;
    }

    VfsResult get(const FileEntry* entry, uint64_t offset, TransferBlock* sink, GetOutcome* out) override
    {
        *out = GetOutcome{};
        out->offset = offset;
        VfsResult r = record("get", path_of(entry->name) + " " + std::to_string(offset));
        if (offset && r == VfsResult::ok)
            ui_transfer_resumed(offset);
        auto f = files_here().find(entry->name);
        if (f == files_here().end() || (r != VfsResult::ok && get_cut < 0))
            return r == VfsResult::ok ? VfsResult::refused : r;
        out->data_ran = true;
        ui_transfer_screen();  // as a back end shows it once the data begin
        std::string bytes = f->second.substr(offset < f->second.size() ? offset : f->second.size());
        if (get_cut >= 0 && (std::size_t)get_cut < bytes.size())
            bytes.resize((std::size_t)get_cut);
        bool lose = lose_at == entry->name;
        if (lose)
            bytes.resize(bytes.size() / 2);
        count.BytesMoved = 0;
        if (!bytes.empty() && sink->handler(sink, bytes.data(), (int)bytes.size()) < 0)
            return VfsResult::local_error;
        sink->handler(sink, nullptr, 0);
        count.BytesMoved = bytes.size();
        if (lose) {
            is_connected = false;
            return VfsResult::lost;
        }
        if (stop_at == entry->name) {
            count.SkipFile = 1;
            count.StopBatch = 1;
        }
        if (r != VfsResult::ok)
            return r;
        if (count.SkipFile)
            return VfsResult::aborted;
        out->complete = true;
        return VfsResult::ok;
    }
    VfsResult put(const char* name, uint64_t offset, TransferBlock* source) override
    {
        VfsResult r = record("put", path_of(name) + " " + std::to_string(offset));
        if (r != VfsResult::ok)
            return r;
        if (offset)
            ui_transfer_resumed(offset);
        ui_transfer_screen();
        std::string bytes;
        char buf[4096];
        for (int n; (n = source->handler(source, buf, sizeof buf)) > 0;)
            bytes.append(buf, (std::size_t)n);
        std::string& stored = files_here()[name];
        stored = stored.substr(0, offset) + bytes;
        count.BytesMoved = bytes.size();
        return VfsResult::ok;
    }
    VfsResult open_source(const char*, uint64_t, TransferBlock*) override { return VfsResult::refused; }
    VfsResult open_sink(const char*, SinkMode, const FileEntry*, uint64_t*, TransferBlock*) override
    {
        return VfsResult::refused;
    }
    VfsResult finish_block(TransferBlock*, const FileEntry*) override { return VfsResult::refused; }
    TransferCounters& counters() override { return count; }
    bool text_wanted() const override { return text; }
    void want_text(bool on) override { text = on; }
    bool text_in_use() const override { return text; }
    const char* last_error() const override { return error.c_str(); }
    bool names_utf8() const override { return utf8_names; }

    // Whether calls holds this one.
    bool called(const std::string& call) const
    {
        for (const auto& c : calls)
            if (c == call)
                return true;
        return false;
    }

private:
    VfsResult record(const std::string& op, const std::string& arg)
    {
        calls.push_back(arg.empty() ? op : op + " " + arg);
        auto f = fail.find(op);
        if (f == fail.end())
            return VfsResult::ok;
        error = "550 " + op + " refused";
        if (f->second == VfsResult::lost)
            is_connected = false;
        return f->second;
    }
    // A file renamed: into the folder under a name without '/', else out of it.
    void move(const std::string& from, const std::string& to)
    {
        auto f = files.find(from);
        if (f == files.end())
            return;
        std::string bytes = f->second;
        files.erase(f);
        (to.find('/') == std::string::npos ? files : elsewhere)[to] = bytes;
    }
    std::string working;
    void add_entry(const std::string& name, uint64_t size, uint32_t flags) { add_entry(&listing, name, size, flags); }
    void add_entry(DirList* list, const std::string& name, uint64_t size, uint32_t flags)
    {
        FileEntry* e = &list->entries[list->count];
        set_entry_name(list, e, name.c_str(), name.size());
        set_entry_line(list, e, name.c_str(), name.size());
        e->size = size;
        e->flags = flags;
        e->year = 126;
        e->month = 1;
        e->day = 2;
        e->hour = 3;
        e->minute = 4;
        std::snprintf(e->rights, sizeof e->rights, "%s",
                      flags & ENTRY_LINK ? "lrwxrwxrwx" : flags & ENTRY_DIR ? "drwxr-xr-x" : "-rw-r--r--");
        if (rights.count(name))
            std::snprintf(e->rights, sizeof e->rights, "%s", rights[name].c_str());
        finish_entry(list, e);
    }
};
