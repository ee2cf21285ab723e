// Whole-file reads and writes for tests (binary, no translation), and
// whether a name exists, and removing a folder tree.
#pragma once
#include <cstdio>
#include <ftw.h>
#include <sys/stat.h>
#include <string>

#include <gtest/gtest.h>

// Reads the whole file into *data; false when it cannot be opened.
inline bool read_file(const std::string& path, std::string* data)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    data->clear();
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data->append(buf, n);
    std::fclose(f);
    return true;
}

// The whole file, or "" when it cannot be opened.
inline std::string read_file(const std::string& path)
{
    std::string out;
    read_file(path, &out);
    return out;
}

// Creates or truncates the file with exactly data; a failure fails the test.
inline void write_file(const std::string& path, const std::string& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot write " << path;
        return;
    }
    if (std::fwrite(data.data(), 1, data.size(), f) != data.size())
        ADD_FAILURE() << "short write to " << path;
    std::fclose(f);
}

// True when something (a link too, not followed) has the name path.
inline bool path_exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Removes a folder and everything below it (links are removed, not followed).
inline void remove_tree(const std::string& path)
{
    auto remove_one = [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); };
    nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}
