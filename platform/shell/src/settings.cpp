/*
 * Keeps an application's settings in an INI-style text file named after it, in a folder of its own
 * under the config folder. Reading and saving both check the names, read the file whole, split it
 * with parse and look the key up with findEntry. A save then replaces or adds one entry and writes
 * the other lines back as they were read, through a temporary file renamed over the old one. No
 * parsed content is kept between calls, so each call sees the file as it is on disk.
 */
#include "shell/settings.h"

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "shell/paths.h"
#include "sys.h"

namespace shell {
namespace {

// Held by SaveSetting from its read to its rename: otherwise two threads saving different keys
// could each write back a file without the other's change. GetSetting goes without it, because the
// rename shows it either the old file or the new one.
std::mutex g_saveMutex;

bool hasAny(const std::string& s, const char* bytes)
{
    // The loop ends at the terminator of bytes and so cannot look for NUL, which is tested
    // separately and counts as a hit for every caller.
    for (const char* b = bytes; *b; ++b)
        if (s.find(*b) != std::string::npos) return true;
    return s.find('\0') != std::string::npos;
}

// parse trims names, so one saved with a blank at either end would never be found again.
bool blankEdged(const std::string& s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !s.empty() && (blank(s.front()) || blank(s.back()));
}

bool validApp(const std::string& app)
{
    // The name becomes both a folder and a file name; a slash or ".." would lead out of the config
    // folder.
    return !app.empty() && app != "." && app != ".." && !hasAny(app, "/");
}

// An empty section is allowed and stands as "[]"; entries above the first header do not belong to
// it.
bool validSection(const std::string& section) { return !hasAny(section, "]\r\n") && !blankEdged(section); }

bool validKey(const std::string& key)
{
    // Refuses what parse would read differently: key "a=b" with value "c" would come back as key
    // "a" with value "b=c", and a leading '[', ';' or '#' would make the line a header or a
    // comment.
    return !key.empty() && !hasAny(key, "=\r\n") && !blankEdged(key) && key.front() != '[' &&
           key.front() != ';' && key.front() != '#';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool blank(std::string_view raw)
{
    std::string_view t = trimmed(raw);
    return t.empty() || t == "\r";
}

// One line of the file as the store understands it.
struct Line {
    explicit Line(std::string text) : raw(std::move(text)) {}
    std::string raw;   // as read, without its "\n"
    enum Kind { Other, Section, Entry } kind = Other;
    std::string name;        // section or key name
    size_t valueAt = 0;      // Entry: where the value starts in raw
};

std::vector<Line> parse(const std::string& text)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(Line(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    for (Line& l : lines) {
        std::string_view body(l.raw);
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        std::string_view t = trimmed(body);
        if (t.empty() || t.front() == ';' || t.front() == '#') continue;
        if (t.front() == '[') {
            size_t close = t.find(']');
            // An unclosed header stays Other, so the entries below it still count to the section
            // above.
            if (close == std::string_view::npos) continue;
            l.kind = Line::Section;
            l.name = std::string(trimmed(t.substr(1, close - 1)));
        } else {
            size_t eq = body.find('=');
            if (eq == std::string_view::npos) continue;
            l.kind = Line::Entry;
            l.name = std::string(trimmed(body.substr(0, eq)));
            // body starts where raw does, so the offset holds for raw too. "a = b=c" gives the
            // name "a" and valueAt 3, hence the value " b=c" with its blank kept.
            l.valueAt = eq + 1;
        }
    }
    return lines;
}

// Index of the entry line of key in section, or -1; sectionLine gets the section's header
// line (-1 when the section is absent), lastInSection its last non-blank line.
long findEntry(const std::vector<Line>& lines, const std::string& section, const std::string& key,
               long* sectionLine = nullptr, long* lastInSection = nullptr)
{
    bool inside = false;
    long header = -1, last = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.kind == Line::Section) {
            if (inside) break;   // the section ended; it is taken once, at its first header
            inside = sys::equalNoCase(l.name, section);
            if (inside) header = last = long(i);
            continue;
        }
        if (!inside) continue;
        // Skipping blank lines puts a new entry above the gap before the next header: for "[A]",
        // "x=1", "", "[B]" last is 1 and the entry goes in at 2.
        if (!blank(l.raw)) last = long(i);
        if (l.kind == Line::Entry && sys::equalNoCase(l.name, key)) {
            if (sectionLine) *sectionLine = header;
            if (lastInSection) *lastInSection = last;
            return long(i);
        }
    }
    if (sectionLine) *sectionLine = header;
    if (lastInSection) *lastInSection = last;
    return -1;
}

std::string valueOf(const Line& l)
{
    std::string v = l.raw.substr(l.valueAt);
    if (!v.empty() && v.back() == '\r') v.pop_back();
    return v;
}

// Creates the folder and its missing parents with mode 0700.
bool makeFolders(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = sys::folderOf(path);
    // folderOf gives "/" for "/" and "." for a bare name, which is where the recursion ends.
    if (parent != path && parent != "." && !makeFolders(parent)) return false;
    // EEXIST is success, since another process may have made the folder after the stat.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

std::string settingsPath(const std::string& app)
{
    if (!validApp(app)) return {};
    std::string config = configFolder();
    if (config.empty()) return {};
    return (config == "/" ? std::string() : config) + "/" + app + "/" + app + ".ini";
}

std::string GetSetting(const std::string& app, const std::string& section, const std::string& key)
{
    if (!validSection(section) || !validKey(key)) return {};
    std::string path = settingsPath(app);
    std::string text;
    if (path.empty() || !sys::readFile(path, text)) return {};
    std::vector<Line> lines = parse(text);
    long at = findEntry(lines, section, key);
    return at < 0 ? std::string() : valueOf(lines[size_t(at)]);
}

bool SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                 const std::string& value)
{
    if (!validSection(section) || !validKey(key) || hasAny(value, "\r\n")) return false;
    std::string path = settingsPath(app);
    if (path.empty()) return false;

    std::lock_guard<std::mutex> lock(g_saveMutex);
    std::string text;
    bool missing = false;
    // Only an absent file counts as empty text; any other read failure ends the save before
    // something is written.
    if (!sys::readFile(path, text, &missing) && !missing) return false;   // never lose what is there
    if (missing && !makeFolders(sys::folderOf(path))) return false;

    std::vector<Line> lines = parse(text);
    long header = -1, last = -1;
    long at = findEntry(lines, section, key, &header, &last);
    std::string entry = key + "=" + value;
    if (at >= 0) {
        lines[size_t(at)] = Line(entry);
    } else if (header >= 0) {
        // In a section without entries last is the header itself, so the entry lands right below
        // it.
        lines.insert(lines.begin() + last + 1, Line(entry));
    } else {
        if (!lines.empty() && !blank(lines.back().raw)) lines.push_back(Line(""));
        lines.push_back(Line("[" + section + "]"));
        lines.push_back(Line(entry));
    }

    std::string out;
    for (const Line& l : lines) out += l.raw + "\n";
    std::string temp;
    int fd = sys::createTempBeside(path, temp);
    if (fd < 0) return false;
    if (!sys::writeAll(fd, out.data(), out.size())) {
        sys::discardTemp(fd, temp);
        return false;
    }
    return sys::commitTemp(fd, temp, path, 0600);
}

} // namespace shell
