// The settings store: what the forms runtime kept per user in the registry, as one INI file
// per application, configFolder()/<app>/<app>.ini, made of "[section]" lines and "key=value"
// lines.
//
// Reading: section and key names match without regard to ASCII case and to blanks around
// them; the value is every byte after the first "=" to the end of its line (a CR before the
// line end is dropped). Lines before the first section, comments (";", "#") and lines the
// store does not understand are ignored and kept when the file is rewritten.
//
// Writing: the whole file is written to a temporary file in the same folder, flushed to the
// disk and renamed over the old one, so a reader sees either the old or the new file, never
// a part. The file is created with mode 0600 and its folders with 0700. Saves within one
// process are serialised; two processes saving at the same moment may lose one of the two
// changes (the last rename wins), never the file.
//
// Failures: GetSetting gives "" for anything it cannot read. SaveSetting gives false, and
// leaves the file as it was, when a name or value cannot be stored (an application name with
// "/" or "." / "..", a section with "]" or a line break, a key with "=" or a line break or
// starting with "[", ";" or "#", a value with a line break or a NUL), when the existing file
// cannot be read (it is not overwritten then) or when the write fails.
#pragma once

#include <string>

namespace shell {

std::string GetSetting(const std::string& app, const std::string& section, const std::string& key);
bool SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                 const std::string& value);

// configFolder()/app/app.ini; "" when the application name cannot be a folder name or there
// is no configuration folder.
std::string settingsPath(const std::string& app);

} // namespace shell
