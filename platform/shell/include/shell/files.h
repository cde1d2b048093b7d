// Files and folders: the file search by pattern, presence tests, the cache freshness rule,
// copying, folder creation and the CR LF text writer.
//
// Names are bytes (UTF-8 on Linux) and are never converted. A file written here is written
// whole or not at all: copyFile and an atomic TextWriter write a temporary file in the target's
// folder, flush it to the disk and rename it over the target, and remove it on any failure.
// Nothing throws; every failure is a false (or a search that finds nothing). Objects are used
// by one thread at a time; the free functions from any thread.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace shell {

// Whether name matches pattern as a whole: "*" stands for any run of characters (also none),
// "?" for exactly one character (one UTF-8 sequence), every other byte for itself without
// regard to ASCII case. "*.jpg" matches "A.JPG" and not "a.jpg.ptn".
bool matchPattern(std::string_view pattern, std::string_view name);

// The file search of one folder: each entry whose name matches the pattern, in the order the
// file system gives them, "." and ".." skipped, folders and files alike. A missing or unreadable
// folder finds nothing. The object keeps its place between next() calls for as long as it lives
// (the program-folder walk keeps one across many user actions); entries added or removed
// meanwhile may or may not be seen, as readdir says.
//
//   shell::FileSearch s(folder, "*.jpeg");
//   for (std::string name; s.next(name);) ...
class FileSearch {
public:
    FileSearch(const std::string& folder, const std::string& pattern);
    ~FileSearch();
    FileSearch(FileSearch&& other) noexcept;
    FileSearch& operator=(FileSearch&& other) noexcept;
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    // The next matching name (without folder) into name; false, name untouched, at the end.
    bool next(std::string& name);

private:
    DIR* m_dir = nullptr;
    std::string m_pattern;
};

bool exists(const std::string& path);   // an entry of that name (also a dangling link)
bool isFile(const std::string& path);   // a regular file (links followed)
bool isFolder(const std::string& path); // a folder (links followed)

// A cache file (".ptn", ".ppv") may be used: it is a regular file whose modification time is
// not older than the picture's. When the picture is missing, a regular cache file is fresh.
bool isFreshCache(const std::string& cachePath, const std::string& picturePath);

// Copies the regular file from over to (replacing it), through a temporary file and rename.
// The copy gets from's permission bits less the umask and the time of the copy (so a cache
// made from the old file counts as old). false, and to unchanged, on any failure.
bool copyFile(const std::string& from, const std::string& to);

// Creates the folder (mode 0777 less the umask). false when it exists or cannot be made.
bool makeFolder(const std::string& path);

// name, cut (never inside a UTF-8 character) so that it and `extra` more bytes make a name the
// folder takes: at most its longest name, 255 bytes when the folder does not say (it is
// missing). A name that fits comes back whole. For names made from a file's name (a hidden
// working file beside it, a page named after it), which may be as long as a name can be.
std::string fittingName(const std::string& folder, std::string_view name, size_t extra);

// Gives an existing file new content and keeps what the file is (a picture turned in place of
// itself). The path may be a symbolic link (or a chain of them): the file it leads to is read
// and rewritten, the new file is made in that file's folder, and the link stays as it was. A
// file with one name gets a new file, written whole, with the file's owner and group, renamed
// over it. A file with other names (hard links), or one whose owner and group this user cannot
// give a new file (another user's file the user may write through its group), gets the new
// content written into it, so that every name shows it and it stays whose it was, after a
// whole copy of the new content has been written beside it (should the system stop during
// that write, the copy, a hidden ".~" file, holds it). Either way the file keeps its
// permission bits, owner and group. A file this user may not write is not rewritten, nor one
// that was changed or replaced since it was read: that is looked at again once the new
// content is on the disk, right before it takes the file's place or goes into it.
//
//   shell::FileRewrite file(path);
//   const std::string* old = file.read(maxBytes);
//   if (!old || !file.replace(turned(*old))) tell("... " + file.error());
//
// Failures: read() gives null and replace() false, and error() says why in words for the user
// (what could not be done, the file or folder, the system's reason). The file is then as it
// was, with one exception: when writing into the file fails part-way (a full disk) and its
// old content cannot be written back either, the file may hold part of the new content over
// the old; the hidden copy then stays, holding the new content whole, and error() names it.
// Nothing throws but std::bad_alloc. One thread at a time.
class FileRewrite {
public:
    // Finds the file the path leads to and opens it for reading and writing.
    explicit FileRewrite(const std::string& path);
    ~FileRewrite();
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;

    // The whole content; null when the file could not be opened or read, or holds more than
    // maxBytes. Valid while the object lives.
    const std::string* read(size_t maxBytes);
    // Puts content in place of what read() gave (read() first); false when it could not.
    bool replace(std::string_view content);
    // Why the last step failed ("" when none did).
    const std::string& error() const { return m_error; }
    // The file the path leads to ("" when it leads nowhere).
    const std::string& target() const { return m_target; }

private:
    bool fail(const std::string& what, int reason);   // error() = what + the reason; false
    bool unchangedSinceRead();
    // The whole new content in a new hidden file beside the target, on the disk: its open
    // descriptor and name, or -1 (error() says why; nothing stays).
    int writeCopy(std::string_view content, std::string& copy);
    // The two ways of putting the copy's content in place; each closes `out`.
    bool renameOver(int out, const std::string& copy, std::string_view content);
    bool writeInto(int out, const std::string& copy, std::string_view content);

    std::string m_target;
    std::string m_error;
    std::string m_old;
    int m_fd = -1;
    bool m_read = false;
    struct stat m_readStat {};   // the file as read() found it
};

// Writes a text file line by line with CR LF line ends (as the programs' Print # did).
//
// Atomic (the default): the lines go to a temporary file beside path, which close() renames
// over path; until then path keeps its old content. A writer destroyed without close()
// removes its temporary file and leaves path as it was. Not atomic: path itself is opened
// (emptied) at construction and written as lines come; the destructor closes it.
// After the first failure (the file cannot be made, a write fails) every call gives false
// and close() removes the temporary file. The final file's mode is setMode's, else the old
// file's permission bits, else 0666 less the umask.
//
//   shell::TextWriter out(path);
//   for (auto& l : lines) out.printLine(l);
//   if (!out.close()) report(path);
class TextWriter {
public:
    explicit TextWriter(std::string path, bool atomic = true);
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    bool printLine(std::string_view line);   // line + "\r\n"
    bool print(std::string_view raw);        // bytes as they are (a script's LF lines)
    bool close();                            // writes out; true when the whole file is in place
    bool ok() const { return !m_failed; }    // no failure so far
    void setMode(unsigned mode);             // permission bits of the final file (e.g. 0700)

private:
    bool flush();
    void discard();

    std::string m_path;
    std::string m_tempPath;   // atomic only
    std::string m_buffer;
    int m_fd = -1;
    bool m_atomic;
    bool m_failed = false;
    bool m_closed = false;
    int m_mode = -1;          // -1: the old file's or the default
};

} // namespace shell
