/*
 * Exports an album as a folder of static web pages together with a shell script that uploads it.
 * exportAlbum drives the work: it loads the settings, makes the folders, writes the script, copies
 * the navigation images, then fixes all page names before writing the start page and one page per
 * picture. The page and script builders return text and leave the writing to exportAlbum. Picture
 * numbers count from 1, and names and pages are parallel lists, so one number picks both a picture
 * and its page. Text is escaped for the place it lands in: HTML, URL or shell.
 */
#include "WebAlbum.h"

#include "PictureWindow.h"
#include "programs.h"
#include "shell/shell.h"

#include <set>

namespace lumeret::webalbum {
namespace {

// The clock is built on first use and stays empty until setClock fills it; now() takes empty to
// mean the system's time.
Clock& clockHook()
{
    static Clock clock;
    return clock;
}

// A stored value that is empty counts as not set and gives the fallback.
std::string webSetting(const std::string& key, const std::string& fallback)
{
    const std::string value = shell::GetSetting("Lumeret", "web", key);
    return value.empty() ? fallback : value;
}

bool hasHighBytes(std::string_view text)
{
    // The loop variable must be unsigned: where char is signed, bytes from 0x80 up would be
    // negative and miss the test.
    for (unsigned char c : text)
        if (c >= 0x80)
            return true;
    return false;
}

// The characters a URL carries as they are (RFC 3986's unreserved set), whatever the locale.
bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// What a picture's page name adds to the picture's name.
constexpr const char* kPageEnding = ".html";

// k counts from 1, as the pages do, and must lie in 1..names.size(); there is no check here.
const std::string& nameOf(const std::vector<std::string>& names, int k) { return names[static_cast<size_t>(k - 1)]; }
// The name the pages show for picture k: escaped for HTML.
std::string N(const std::vector<std::string>& names, int k) { return escapeHtml(nameOf(names, k)); }
// Where the pages point for picture k (its file in names, its page in pages): one URL path segment.
std::string L(const std::vector<std::string>& files, int k) { return linkTarget(nameOf(files, k)); }

// A path without a slash comes back whole; one ending in a slash gives an empty name.
std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeLines(const std::string& path, const std::vector<std::string>& lines)
{
    shell::TextWriter out(path);
    for (const std::string& line : lines)
        out.printLine(line);
    return out.close();
}

}  // namespace

Settings Settings::load()
{
    Settings s;
    s.makerSite = PictureWindow::makerSite();
    s.photoSite = webSetting("photoSite", "https://photos.example.com");
    s.uploadAccount = webSetting("uploadAccount", "guest");
    s.uploadHost = webSetting("uploadHost", "upload.example.com");
    // Read without a fallback. uploadScript does not use this field: the script takes its password
    // from the environment or from a prompt.
    s.uploadPassword = shell::GetSetting("Lumeret", "web", "uploadPassword");
    return s;
}

// Passing an empty clock brings back the system's time.
void setClock(Clock clock) { clockHook() = std::move(clock); }

std::tm now()
{
    if (clockHook())
        return clockHook()();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Joins second, hour letter (A for 0), day, month letter (B for January) and year; minutes take no
// part. With tm_sec 9, tm_hour 14, tm_mday 5, tm_mon 2 and tm_year 100 the name is 9O5D2000.
// Letters and digits alone need no escaping in the URL.
std::string remoteFolder(const std::tm& time)
{
    std::string f = std::to_string(time.tm_sec);
    f += char('A' + time.tm_hour);
    f += std::to_string(time.tm_mday);
    f += char('A' + time.tm_mon + 1);
    f += std::to_string(time.tm_year + 1900);
    return f;
}

// One pass over the input, so the ampersands it adds are not escaped again. Apostrophes pass
// unchanged: the result suits text and attributes in double quotes.
std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Inside single quotes the shell treats no character as special except the closing quote, so only
// that one needs care: the quoted text is closed, an escaped quote added and quoting reopened.
// it's becomes 'it'\''s', and empty text becomes '', still one argument.
std::string quoteSh(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Works byte by byte, so a UTF-8 character becomes several escapes: é, stored as C3 A9, gives
// %C3%A9. A slash becomes %2F, which keeps the name a single segment.
std::string urlSegment(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (unreserved(c)) {
            out += c;
            continue;
        }
        // Shifting a negative char would give a negative index into kHex.
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

// The URL escaping must come first: a&b gives a%26b. The other way round, the entity's own
// characters would be percent-encoded and the link would name another file.
std::string linkTarget(std::string_view fileName) { return escapeHtml(urlSegment(fileName)); }

// The number of the first picture in i's group of twelve, by whole-number division: 1..12 give 1,
// 13..24 give 13, 25 gives 25.
int groupStart(int i) { return 12 * ((i - 1) / 12) + 1; }

// The result has one page per name at the same index, which the links rely on. An entry still
// empty after the first pass marks a name that did not fit with its ending and waits for a
// numbered one.
std::vector<std::string> pageFiles(const std::vector<std::string>& names, const std::string& folder)
{
    const std::string html = kPageEnding;
    std::vector<std::string> pages(names.size());
    // First every page named as it always is, so that no made name can take one of theirs.
    std::set<std::string> taken;
    for (size_t k = 0; k < names.size(); ++k) {
        if (shell::fittingName(folder, names[k], html.size()) == names[k]) {
            pages[k] = names[k] + html;
            taken.insert(pages[k]);
        }
    }
    // Then the rest, numbered in album order (a number that would repeat a page is passed over).
    int number = 0;
    for (size_t k = 0; k < names.size(); ++k) {
        // The number goes up on each try and is shared by all pictures, so no ending comes twice.
        // The name is fitted anew each time because the ending can grow: ~9.html is 7 bytes,
        // ~10.html is 8.
        while (pages[k].empty()) {
            const std::string ending = "~" + std::to_string(++number) + html;
            std::string made = shell::fittingName(folder, names[k], ending.size()) + ending;
            if (taken.insert(made).second)
                pages[k] = std::move(made);
        }
    }
    return pages;
}

// The link is relative to the web folder, where exportAlbum writes this page as index.html.
std::vector<std::string> startPage(const std::vector<std::string>& pages)
{
    // An empty album links to the page an empty name would have, as it always has.
    const std::string first = pages.empty() ? std::string(kPageEnding) : L(pages, 1);
    return {
        R"~(<HTML><body bgcolor="#FFFFFF"><div align="center"><table width="100%" border="1" height="100%"><tr valign="middle">    <td>         <div align="center">    <p><font face="Arial, Helvetica, sans-serif"><b><font size="6">Welcome</font></b></font></p>)~",
        R"~(<p><font size="4" face="Arial, Helvetica, sans-serif"><b><a href="images/html/)~" + first + R"~(">)~",
        R"~(Click here to launch the photo album</a></b></font></p> </div>  </td> </tr> </table>  <p>&nbsp;</p>  <p><font size="4"></font></p></div></HTML>)~",
    };
}

// Expects i in 1..n and pages made by pageFiles from the same names. Links are relative: the pages
// lie side by side, the pictures one folder up, hence the ../ before each picture source.
std::vector<std::string> picturePage(const std::vector<std::string>& names, const std::vector<std::string>& pages, int i,
                                     const std::string& makerSite)
{
    const int n = static_cast<int>(names.size());
    // Links point at the pages P and X, the pictures' sources at self; the texts show N.
    const std::string P = L(pages, i == 1 ? n : i - 1);
    // Both neighbours wrap around: the last picture leads on to the first and the first back to
    // the last. In an album of one, both links point at the page itself.
    const std::string X = L(pages, i == n ? 1 : i + 1);
    const std::string self = L(names, i);
    const int g = groupStart(i);

    // The pages say which code page their bytes are in: names with bytes past ASCII are the
    // system's UTF-8, and a browser reading them as Latin-1 would break their links.
    bool utf8 = hasHighBytes(makerSite);
    for (const std::string& name : names)
        utf8 = utf8 || hasHighBytes(name);
    const std::string charset = utf8 ? "utf-8" : "iso-8859-1";

    std::vector<std::string> lines;
    lines.push_back(R"~(<html><head><title>)~" + std::string(R"~([Quorvane Morvane])~") +
                    R"~(</title><meta http-equiv="Content-Type" content="text/html; charset=)~" + charset +
                    R"~("></head><body bgcolor="#dddddd" TOPMARGIN=0 bottommargin=0 leftmargin=0 rightmargin=0>)~");
    lines.push_back(R"~(<div align=center><a href=")~" + X + R"~("><img src="../)~" + self +
                    R"~(" alt="[click for next image]" border="0"></a></div>)~");
    lines.push_back(std::string(R"~(<table width=*% border=0 align=center height=5%><tr>)~") +
                    R"~(<td height=47><font face="Arial, Helvetica, sans-serif"><a href=")~" + P +
                    R"~("><img src=lefts.gif border=0 alt="previous image"></a></font></td>)~" +
                    R"~(<td height=47 valign=middle>)~" +
                    R"~(<p align=center><font face="Arial, Helvetica, sans-serif"><font size=4><font color=#000000><font size=2>)~" +
                    R"~(<a href=)~" + escapeHtml(makerSite) + R"~(/Lumeret/index.html)~" +
                    R"~(>Quorvane Morvane</a><br><font size=3><b> )~" + N(names, i) + R"~(</b></font> ()~" +
                    std::to_string(i) + R"~( of )~" + std::to_string(n) + R"~()</font></font></font>)~" +
                    R"~( <font size=2><a href=..\..\index.html>home</a> </font> </font></p>)~" + R"~(</td>)~" +
                    R"~(<td height=47>)~" +
                    R"~(<div align=right><font face="Arial, Helvetica, sans-serif"><a href=")~" + X +
                    R"~("><img src=rights.gif border=0 alt="next image"></a></font></div>)~" + R"~(</td>)~" +
                    R"~(</tr>)~" + R"~(</table>)~");
    lines.push_back(R"~(<div align=center>)~");
    // Past the first group g is at least 13, so g - 12 is a valid number, the start of the group
    // before.
    if (g > 1)
        lines.push_back(R"~(<a href=")~" + L(pages, g - 12) +
                        R"~("><img src="lefttab.jpg" width="40" height="31" border="0" alt="previous page "></a>&nbsp;)~");
    // The strip stops at the album's end: for picture 27 of 30 it shows 25 to 30.
    for (int j = g; j <= g + 11 && j <= n; ++j) {
        // The frame marks the current picture and goes by name, so entries with equal names are
        // framed alike.
        const char* border = nameOf(names, j) == nameOf(names, i) ? "2" : "0";
        lines.push_back(R"~(<a href=")~" + L(pages, j) + R"~("><img src="../)~" + L(names, j) +
                        R"~(" width="40" height="31" alt=")~" + N(names, j) + R"~(" border=)~" + border + R"~(></a>&nbsp;)~");
    }
    // Leads to the next group's first picture, or back to 1 after the last group: of 30 pictures,
    // group 13 leads to 25, and group 25, whose next would be 37, leads to 1.
    const std::string Y = L(pages, g + 12 <= n ? g + 12 : 1);
    lines.push_back(R"~(<a href=")~" + Y +
                    R"~("><img src="righttab.jpg" width="40" height="31" border="0" alt="next page"></a></font> </font> </p></body></html>)~");
    lines.push_back(R"~(</div></body></html>)~");
    return lines;
}

// Values from the settings pass through quoteSh, so the shell takes them as plain words. The
// password appears only as a variable that the shell expands at run time; its value is not written
// into the script.
std::string uploadScript(const Settings& settings, const std::string& remote, const std::string& uploaderFile)
{
    // The last of the three runs of each step verifies it: its failure fails the script.
    const auto upload = [&](const char* target, bool verifying = false) {
        // Each command runs the uploader from the script's own folder. The target goes in
        // unquoted, so it must stay a plain word such as images. Without the ending for the
        // verifying run, a failure goes unrecorded and the script carries on.
        return quoteSh("./" + uploaderFile) + " -z -u " + quoteSh(settings.uploadAccount) +
               " -p \"$UPLOAD_PASSWORD\" -R -F -E -m -t 20 " + quoteSh(settings.uploadHost) + " " +
               quoteSh("/" + remote + "/") + " " + target + (verifying ? " || failed=1" : "") + "\n";
    };
    std::string s;
    s += "#!/bin/sh\n";
    s += "# Uploads this web album (the start page, then the pictures) and opens it in the browser.\n";
    s += "# The password comes from UPLOAD_PASSWORD; without it the script asks for it once.\n";
    s += "# Ends with 0 when the verifying run of both steps succeeded, else 1.\n";
    // The uploader, index.html and images are named relative to the script, so it must first move
    // to its own folder, wherever it was started.
    s += "cd \"$(dirname \"$0\")\" || exit 1\n";
    // Clears only when the output is a terminal, so output sent to a file gets no control codes.
    s += "cls() { if [ -t 1 ]; then clear; fi; }\n";
    // The :- form treats an empty variable like one that is not set. Without a terminal on
    // standard input nobody can be asked, so the script ends with 1.
    s += "if [ -z \"${UPLOAD_PASSWORD:-}\" ]; then\n";
    s += "  if [ ! -t 0 ]; then echo 'Set UPLOAD_PASSWORD or run this script in a terminal.' >&2; exit 1; fi\n";
    // Set before the echo goes off, so that an interrupt at the prompt still leaves the terminal
    // showing what is typed.
    s += "  trap 'stty echo; exit 1' INT TERM\n";
    s += "  stty -echo\n";
    s += "  printf '%s' 'upload password: '\n";
    // The empty IFS and -r keep leading and trailing blanks and backslashes in the password.
    s += "  IFS= read -r UPLOAD_PASSWORD\n";
    s += "  stty echo\n";
    s += "  trap - INT TERM\n";
    s += "  echo\n";
    s += "fi\n";
    // Turns off command tracing, which would print the expanded password with every upload
    // command.
    s += "set +xv\n";
    s += "failed=0\n";
    s += "cls\n";
    s += "echo 'Quorvane internet upload helper - step 1 of 2 =index.html'\n";
    s += "echo 'If you have any problems, please close this window and retry.'\n";
    s += "echo '.'\n";
    s += upload("index.html");
    s += "echo 'retying'\n";
    s += upload("index.html");
    s += "echo 'verifying'\n";
    s += upload("index.html", true);
    s += "cls\n";
    s += "echo 'Quorvane internet upload helper - step 2 of 2 =images'\n";
    s += "echo 'If you have any problems, close this window and retry'\n";
    s += "echo 'upload is about to begin - when complete your website will automatically load'\n";
    s += upload("images");
    s += "echo 'retying'\n";
    s += upload("images");
    s += "echo 'verifying'\n";
    s += upload("images", true);
    // The browser opens on its own, as "start" starts it: the script ends without waiting for
    // it, and neither the closing terminal nor the window that waits for the script holds it.
    // The hang-up the terminal sends as the script ends is ignored from the start (the opener
    // may not be in its own session yet). It does not get the password.
    s += "unset UPLOAD_PASSWORD\n";
    s += "trap '' HUP\n";
    s += "setsid xdg-open " + quoteSh(settings.photoSite + "/photo/" + remote + "/index.html") + " >/dev/null 2>&1 &\n";
    s += "cls\n";
    s += "exit \"$failed\"\n";
    return s;
}

// Returns the web folder whatever the single steps gave. A picture or page folder that could not
// be made is reported through critical, and the export then goes on. The album's own pictures are
// copied and stay where they are.
std::string exportAlbum(const std::string& albumFolder, const std::vector<std::string>& names,
                        const std::function<void(const std::string&)>& critical)
{
    const Settings settings = Settings::load();
    const std::string web = shell::join(albumFolder, kWebFolder);
    const std::string images = shell::join(web, kImagesFolder);
    const std::string pages = shell::join(images, kPagesFolder);

    shell::makeFolder(web);
    const std::string remote = remoteFolder(now());

    // The script calls the uploader by its bare file name, since the copy lies beside it. The copy
    // is made only when the program is found; the script is written either way.
    const std::string uploaderFile = baseName(uploader());
    const std::string uploaderPath = shell::findProgram(uploader());
    if (!uploaderPath.empty())
        shell::copyFile(uploaderPath, shell::join(web, uploaderFile));

    {
        shell::TextWriter script(shell::join(web, kScript));
        // 0700 lets only the owner read, change and run the script.
        script.setMode(0700);
        script.print(uploadScript(settings, remote, uploaderFile));
        script.close();
    }

    if (!shell::makeFolder(images))
        critical("Error : Couldn't create images directory (already exists)!");
    if (!shell::makeFolder(pages))
        critical("Error : Couldn't create html directory (already exists)!");

    // The pages name these images without a folder, so the copies must lie beside the pages.
    const std::string navigation = shell::join(shell::programFolder(), "html");
    for (const char* image : kNavigationImages)
        shell::copyFile(shell::join(navigation, image), shell::join(pages, image));

    // Every name must be settled before the first page is written, since each page links to its
    // neighbours and to others in its group.
    const std::vector<std::string> pageNames = pageFiles(names, pages);
    writeLines(shell::join(web, "index.html"), startPage(pageNames));

    const int n = static_cast<int>(names.size());
    for (int i = 1; i <= n; ++i) {
        const std::string& name = names[static_cast<size_t>(i - 1)];
        // The copy keeps the picture's own name, which the pages point to through ../ and
        // linkTarget.
        shell::copyFile(shell::join(albumFolder, name), shell::join(images, name));
        writeLines(shell::join(pages, pageNames[static_cast<size_t>(i - 1)]),
                   picturePage(names, pageNames, i, settings.makerSite));
    }
    return web;
}

}  // namespace lumeret::webalbum
