// The web album: turns an album folder into a folder `CD_WEB` that any browser opens from disc
// or from a web server: a start page, one page per picture with a strip of up to twelve
// thumbnails of its group, copies of the pictures, four navigation images and the uploader,
// and an upload script (POSIX sh) that sends the album to the photo service and opens it.
//
// Layout written under the album folder A:
//   A/CD_WEB/index.html                   start page (CR LF lines)
//   A/CD_WEB/upload_to_internet.sh        upload script (LF lines, mode 0700)
//   A/CD_WEB/<uploader>                   copy of the uploader program
//   A/CD_WEB/images/<name>                copy of every listed picture
//   A/CD_WEB/images/html/<name>.html      one page per picture, and the navigation images
// The picture folder is spelt "images", as the pages and the script name it, so the links hold
// on a file system that tells letter case apart. A picture whose name leaves no room for
// ".html" in a name of the page folder (a name of more than 250 bytes, most often) has a page
// named from its name, cut to fit (pageFiles); every link to its page says that name.
//
// Use: `exportAlbum(folder, names, critical)` with the names of the main window's list in list
// order; the page names (pageFiles) are made once for the album, and the page and script texts
// are pure functions of them (startPage, picturePage, uploadScript) that tests compare byte for
// byte.
//
// Failures: the export goes on past every failing step (a missing picture, uploader or
// navigation image is skipped; the pages refer to it all the same). Pages, copies and the
// script are written through a temporary file and a rename, so a failed write leaves no half
// file. Only the two folder messages reach `critical`. Values put into the script are quoted
// for sh. The upload password is never written to any file: the script reads it from
// UPLOAD_PASSWORD or asks for it once. User-interface thread.
//
// Names in pages: what a page shows of a name is the name HTML-escaped; where a page points
// (every href and src made from a name) is the name as one URL path segment, HTML-escaped, so
// no name can start a scheme ("javascript:"), a query or a fragment, or step into a folder.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeret::webalbum {

// The configuration values of the web album (settings "Lumeret" / "web"), with neutral defaults.
struct Settings {
    std::string makerSite;
    std::string photoSite;
    std::string uploadAccount;
    std::string uploadHost;
    std::string uploadPassword;  // "" when not stored; never written into the album
    static Settings load();
};

// The clock that names the remote folder; tests set their own (null: the system's local time).
using Clock = std::function<std::tm()>;
void setClock(Clock clock);
std::tm now();

// The remote folder name: second, 'A' + hour, day, 'A' + month (January 'B'), year.
// 14:05:09 on 9 March 2004 gives "9O9D2004".
std::string remoteFolder(const std::tm& time);

// & < > " as entities; every other byte as it is.
std::string escapeHtml(std::string_view text);
// `text` as one URL path segment: every byte but RFC 3986's unreserved characters (letters,
// digits, '-', '.', '_', '~') as %XX (upper-case hex). "a#b.jpg" gives "a%23b.jpg".
std::string urlSegment(std::string_view text);
// What an href or src of a page holds for a file name: urlSegment, then HTML-escaped.
std::string linkTarget(std::string_view fileName);
// One sh word that stands for exactly `text` ('...' with ' written as '\'').
std::string quoteSh(std::string_view text);

// The first picture (1-based) of the group of twelve that holds picture i.
int groupStart(int i);

// The file name of each picture's page (names in album order) in the page folder `folder`: the
// picture's name followed by ".html" (x.jpg.html) wherever that is a name the folder takes;
// else the name cut to fit (at a UTF-8 character's start), "~", a number and ".html"
// (x...x~1.html), the numbers counting in album order and passing over a name another page
// has, so that every picture has a page of its own. Reads the folder's longest name only.
std::vector<std::string> pageFiles(const std::vector<std::string>& names, const std::string& folder);
// The start page's three lines (without line ends); pages (pageFiles) in album order, pages[0]
// the page of picture 1.
std::vector<std::string> startPage(const std::vector<std::string>& pages);
// The page of picture i (1-based) of names, without line ends; pages are pageFiles(names, ...).
std::vector<std::string> picturePage(const std::vector<std::string>& names, const std::vector<std::string>& pages, int i,
                                     const std::string& makerSite);
// The upload script's text (LF line ends) for remote folder `remote`; `uploaderFile` is the
// uploader's file name in CD_WEB. The script ends with 0 when the verifying (last) run of
// both steps succeeded, else 1; it clears the screen only when its output is a terminal.
std::string uploadScript(const Settings& settings, const std::string& remote, const std::string& uploaderFile);

inline constexpr const char* kWebFolder = "CD_WEB";
inline constexpr const char* kImagesFolder = "images";
inline constexpr const char* kPagesFolder = "html";
inline constexpr const char* kScript = "upload_to_internet.sh";
inline constexpr const char* kNavigationImages[] = {"lefttab.jpg", "righttab.jpg", "lefts.gif", "rights.gif"};

// The export into albumFolder/CD_WEB (steps above). `critical` receives the texts of the two
// folder messages ("... (already exists)!"). Returns the CD_WEB folder.
std::string exportAlbum(const std::string& albumFolder, const std::vector<std::string>& names,
                        const std::function<void(const std::string&)>& critical);

}  // namespace lumeret::webalbum
