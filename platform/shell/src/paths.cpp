/*
 * Finds the home, configuration, documents, pictures and program folders, and joins paths.
 * Documents and pictures come from an absolute environment value, else from user-dirs.dirs in the
 * configuration folder, else from a fixed name under home. An empty string means that no folder
 * was found. join() uses these lookups to send paths under "My Pictures" in the documents folder
 * to the pictures folder.
 */
#include "shell/paths.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "sys.h"

namespace shell {
namespace {

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// folder/name for a folder without trailing "/" ("/" itself included)
std::string under(const std::string& folder, const char* name)
{
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// The value of one variable in user-dirs.dirs: "$HOME/..." or an absolute path, quoted the
// way xdg-user-dirs writes it. The last valid assignment wins, as in the shell.
std::string userDirsEntry(const std::string& var)
{
    std::string config = configFolder();
    if (config.empty()) return {};
    std::string text;
    if (!sys::readFile(config + "/user-dirs.dirs", text)) return {};
    std::string found;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // The "=" must follow the name directly, so a longer variable that begins with the same
        // letters is not taken for this one.
        if (line.size() <= var.size() || line.substr(0, var.size()) != var || line[var.size()] != '=')
            continue;
        line.remove_prefix(var.size() + 1);
        std::string value;
        if (!line.empty() && line.front() == '"') {
            bool closed = false;
            for (size_t i = 1; i < line.size(); ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    value += line[++i];
                } else if (line[i] == '"') {
                    closed = true;
                    break;
                } else {
                    value += line[i];
                }
            }
            // A value without its closing quote is skipped, and an earlier valid assignment
            // stands.
            if (!closed) continue;
        } else {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
                line.remove_suffix(1);
            value = line;
        }
        // Only the whole word is replaced: "$HOME/Docs" is expanded, but "$HOMEWORK/Docs" stays as
        // it is and fails the absolute path test below.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            std::string home = homeFolder();
            if (home.empty()) continue;
            value = home + value.substr(5);
        }
        if (!value.empty() && value.front() == '/') found = withoutTrailingSlash(value);
    }
    return found;
}

std::string userFolder(const char* var, const char* fallbackName)
{
    std::string fromEnv = sys::env(var);
    // A relative value is passed over, and the search goes on in the file.
    if (!fromEnv.empty() && fromEnv.front() == '/') return withoutTrailingSlash(fromEnv);
    std::string fromFile = userDirsEntry(var);
    if (!fromFile.empty()) return fromFile;
    std::string home = homeFolder();
    if (home.empty()) return {};
    return under(home, fallbackName);
}

void trimSlashes(std::string& s, bool front)
{
    size_t n = 0;
    if (front) {
        while (n < s.size() && s[n] == '/') ++n;
        s.erase(0, n);
    } else {
        while (!s.empty() && s.back() == '/') s.pop_back();
    }
}

} // namespace

// Leaves one slash at the seam: "/a/" and "/b" give "/a/b".
std::string join(std::string_view folder, std::string_view name)
{
    std::string a(folder), b(name);
    trimSlashes(a, false);
    trimSlashes(b, true);
    std::string result = a + "/" + b;
    if (result.find("/My Pictures") == std::string::npos) return result;   // the usual case, no lookups

    std::string docs = documentsFolder();
    if (docs.empty()) return result;
    std::string prefix = (docs == "/" ? std::string() : docs) + "/My Pictures";
    // The prefix must end at a slash or at the end of the path, so a sibling such as "My Pictures
    // 2" is not redirected.
    if (result.compare(0, prefix.size(), prefix) == 0 &&
        (result.size() == prefix.size() || result[prefix.size()] == '/')) {
        std::string pictures = picturesFolder();
        if (!pictures.empty()) {
            std::string rest = result.substr(prefix.size());
            // With "/" as the pictures folder, a rest of "/x.png" is used alone, which avoids
            // "//x.png".
            result = (pictures == "/" && !rest.empty()) ? rest : pictures + rest;
        }
    }
    return result;
}

std::string programFolder()
{
    std::string fromEnv = sys::env("LUMERET_PROGRAM_FOLDER");
    if (!fromEnv.empty()) return withoutTrailingSlash(fromEnv);
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    // readlink adds no terminating null, so the string is built from the returned length.
    return sys::folderOf(std::string(buf.data(), size_t(n)));
}

std::string homeFolder()
{
    std::string home = sys::env("HOME");
    if (!home.empty()) return withoutTrailingSlash(home);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // Holds the strings that the passwd entry points into, so it must outlive the use of pw_dir;
    // the return value is a copy.
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return withoutTrailingSlash(found->pw_dir);
    return {};
}

std::string configFolder()
{
    std::string fromEnv = sys::env("XDG_CONFIG_HOME");
    // the XDG rules ignore a relative value
    if (!fromEnv.empty() && fromEnv.front() == '/') return withoutTrailingSlash(fromEnv);
    std::string home = homeFolder();
    if (home.empty()) return {};
    return under(home, ".config");
}

std::string documentsFolder() { return userFolder("XDG_DOCUMENTS_DIR", "Documents"); }

std::string picturesFolder() { return userFolder("XDG_PICTURES_DIR", "Pictures"); }

std::string specialfolder(int csidl) { return csidl == 5 ? documentsFolder() : std::string(); }

} // namespace shell
