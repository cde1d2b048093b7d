/*
 * Answers message boxes, input boxes, file dialogs and folder choosers from a queue of scripted
 * answers, and keeps a transcript of what was asked and given. Each showing of a prompt builds a
 * record, takes the front answer through next(), checks that it suits the kind of prompt, and then
 * stores the record. A missing or unsuitable answer goes to fail(). Helpers split filter strings,
 * complete file names and tell which buttons a box offers, and they need no script.
 */
#include "ui/prompts.h"

#include <sys/stat.h>

#include <stdexcept>

#include "ui/application.h"
#include "ui/window.h"

namespace ui {

const char* buttonsName(Buttons b) {
    switch (b) {
    case Buttons::OK: return "OK";
    case Buttons::OKCancel: return "OK Cancel";
    case Buttons::AbortRetryIgnore: return "Abort Retry Ignore";
    case Buttons::YesNoCancel: return "Yes No Cancel";
    case Buttons::YesNo: return "Yes No";
    case Buttons::RetryCancel: return "Retry Cancel";
    }
    return "?";
}

const char* iconName(Icon i) {
    switch (i) {
    case Icon::None: return "none";
    case Icon::Error: return "error";
    case Icon::Question: return "question";
    case Icon::Warning: return "warning";
    case Icon::Information: return "information";
    }
    return "?";
}

bool offers(Buttons buttons, int result) {
    switch (buttons) {
    case Buttons::OK: return result == IDOK;
    case Buttons::OKCancel: return result == IDOK || result == IDCANCEL;
    case Buttons::AbortRetryIgnore: return result == IDABORT || result == IDRETRY || result == IDIGNORE;
    case Buttons::YesNoCancel: return result == IDYES || result == IDNO || result == IDCANCEL;
    case Buttons::YesNo: return result == IDYES || result == IDNO;
    case Buttons::RetryCancel: return result == IDRETRY || result == IDCANCEL;
    }
    return false;
}

// Gives the result of closing a box without a choice. Boxes with a Cancel button take the default;
// the others name a button they do have, so offers() accepts the result for each listed set.
int dismissResult(Buttons buttons) {
    switch (buttons) {
    case Buttons::OK: return IDOK;
    case Buttons::YesNo: return IDNO;
    case Buttons::AbortRetryIgnore: return IDABORT;
    default: return IDCANCEL;
    }
}

namespace {
// Empty fields are kept, so n separators give n + 1 parts: "a||" yields "a", "" and "".
// parseFilter() relies on that to see the end of its list.
std::vector<Text> split(const Text& text, char sep) {
    std::vector<Text> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == Text::npos ? Text::npos : at - start));
        if (at == Text::npos) break;
        start = at + 1;
    }
    return out;
}

// Strips spaces only; tabs and line breaks stay.
Text trim(const Text& t) {
    size_t a = t.find_first_not_of(' ');
    if (a == Text::npos) return {};
    size_t b = t.find_last_not_of(' ');
    return t.substr(a, b - a + 1);
}

bool fileExists(const Text& path) {
    struct stat st {};
    // A directory does not count as a file, even though stat succeeds on it.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

std::vector<FilterEntry> parseFilter(const Text& filter) {
    std::vector<FilterEntry> out;
    std::vector<Text> parts = split(filter, '|');
    // Parts are taken in pairs, and a last description without patterns is dropped. "Text|*.txt;
    // *.log||" gives one entry with the patterns "*.txt" and "*.log", and the empty pair after it
    // ends the loop.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        // an empty field is where the list ends (the "||" at its end)
        if (parts[i].empty() || parts[i + 1].empty()) break;
        FilterEntry e;
        e.description = parts[i];
        for (const Text& p : split(parts[i + 1], ';')) {
            Text pattern = trim(p);
            if (!pattern.empty()) e.patterns.push_back(pattern);
        }
        // A field of only blanks and semicolons drops its own pair, but later pairs are still
        // read, unlike after an empty field.
        if (e.patterns.empty()) continue;
        out.push_back(std::move(e));
    }
    return out;
}

Text applyDefaultExtension(const Text& path, const Text& defaultExt) {
    // Leading dots go, so "txt" and ".txt" mean the same.
    Text ext = defaultExt;
    while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
    if (ext.empty() || path.empty()) return path;
    // Only the last path component is searched for a dot: with "txt", "/a.b/report" becomes
    // "/a.b/report.txt", while "/a.b/notes.md" stays. A path ending in a slash has no name to
    // extend.
    size_t slash = path.find_last_of('/');
    Text name = slash == Text::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.find('.') != Text::npos) return path;
    return path + "." + ext;
}

// ---- scripted prompts ----

void ScriptedPrompts::answer(int button) { answers_.push_back(Answer{Answer::Button, button, {}, {}}); }
void ScriptedPrompts::answerText(const std::string& text) { answers_.push_back(Answer{Answer::Text, IDOK, text, {}}); }
void ScriptedPrompts::answerCancel() { answers_.push_back(Answer{Answer::Cancel, IDCANCEL, {}, {}}); }
// Queues a function in place of a fixed answer; next() calls it with the prompt's record when its
// turn comes.
void ScriptedPrompts::respond(std::function<Answer(const PromptRecord&)> fn) {
    answers_.push_back(Answer{Answer::Respond, 0, {}, std::move(fn)});
}

const PromptRecord& ScriptedPrompts::last() const {
    if (transcript_.empty()) throw std::logic_error("no prompt was shown");
    return transcript_.back();
}

// Without an application this throws. If app_->fail() returns, the callers carry on as though the
// prompt had been dismissed.
void ScriptedPrompts::fail(const std::string& what) {
    if (app_)
        app_->fail(what);
    else
        throw std::logic_error(what);
}

std::optional<ScriptedPrompts::Answer> ScriptedPrompts::next(const PromptRecord& rec) {
    if (answers_.empty()) {
        fail("prompt \"" + (rec.text.empty() ? rec.caption : rec.text) + "\" is left open: the script has no answer");
        return std::nullopt;
    }
    // The answer leaves the queue before its function runs, so that function may queue further
    // answers. What it returns is used as it is: another Respond would not be called and counts as
    // unsuitable.
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    if (a.kind == Answer::Respond) a = a.respond(rec);
    return a;
}

int ScriptedPrompts::messageBox(Window*, const Text& text, const Text& caption, Buttons buttons, Icon icon) {
    PromptRecord rec{PromptRecord::Message, caption, text, buttons, icon, {}, {}, {}, 0, 0, {}};
    std::optional<Answer> a = next(rec);
    // Set beforehand, so that a missing or unsuitable answer still ends in a button the box has.
    int result = dismissResult(buttons);
    if (a) {
        if (a->kind == Answer::Cancel) {
            result = dismissResult(buttons);
        } else if (a->kind == Answer::Button && offers(buttons, a->button)) {
            result = a->button;
        } else {
            fail("message box \"" + text + "\" (" + buttonsName(buttons) + ") cannot take the scripted answer");
        }
    }
    rec.result = result;
    // Stored once the answer is in, so a Respond function gets this record as its argument but
    // does not find it in the transcript yet.
    transcript_.push_back(rec);
    return result;
}

std::optional<Text> ScriptedPrompts::inputBox(Window*, const Text& prompt, const Text& title, const Text& initial) {
    return input(PromptRecord{PromptRecord::Input, title, prompt, Buttons::OKCancel, Icon::None, initial, {}, {}, 0, 0, {}});
}

std::optional<Text> ScriptedPrompts::maskedInputBox(Window*, const Text& prompt, const Text& title) {
    PromptRecord rec{PromptRecord::Input, title, prompt, Buttons::OKCancel, Icon::None, {}, {}, {}, 0, 0, {}};
    rec.masked = true;
    return input(std::move(rec));
}

std::optional<Text> ScriptedPrompts::input(PromptRecord rec) {
    std::optional<Answer> a = next(rec);
    std::optional<Text> out;
    if (a && a->kind == Answer::Text) {
        out = a->text;
    } else if (a && a->kind != Answer::Cancel) {
        fail("input box \"" + rec.text + "\" needs a text answer");
    }
    rec.result = out ? IDOK : IDCANCEL;
    // The text of a masked box reaches the caller but stays out of the transcript.
    if (!rec.masked) rec.answer = out.value_or(Text{});
    transcript_.push_back(std::move(rec));
    return out;
}

FileDialogResult ScriptedPrompts::fileDialog(Window* owner, const FileDialogSpec& spec) {
    PromptRecord rec{spec.save ? PromptRecord::SaveFile : PromptRecord::OpenFile,
                     spec.title, spec.filter, Buttons::OKCancel, Icon::None, spec.fileName, spec.defaultExt,
                     spec.initialDir, spec.flags, 0, {}};
    // Each pass is one showing and uses up one answer, and the message boxes below take theirs
    // from the same queue. With FileMustExist and no such file, the script answerText("a"),
    // answer(IDOK), answerCancel() leaves three records: dialog, message, dialog.
    for (;;) {
        std::optional<Answer> a = next(rec);
        FileDialogResult out;
        out.filterIndex = spec.filterIndex;
        if (a && a->kind == Answer::Text) {
            out.ok = true;
            // The extension is added before the checks below, so they test the name that is
            // returned.
            out.path = applyDefaultExtension(a->text, spec.defaultExt);
        } else if (a && a->kind != Answer::Cancel) {
            fail("file dialog \"" + spec.title + "\" needs a path or Cancel");
        }
        // The record is reused from pass to pass, so both fields are written each time; after
        // Cancel the path is empty.
        rec.result = out.ok ? IDOK : IDCANCEL;
        rec.answer = out.path;
        transcript_.push_back(rec);
        // This looks at the real file system, so a script's outcome depends on which files exist.
        if (out.ok && (spec.flags & ofn::FileMustExist) && !fileExists(out.path)) {
            messageBox(owner, out.path + "\nFile not found.\nCheck the file name and try again.", spec.title, Buttons::OK,
                       Icon::Warning);
            continue;
        }
        // A save dialog asks before replacing a file; No returns to the dialog.
        if (out.ok && spec.save && (spec.flags & ofn::OverwritePrompt) && fileExists(out.path)) {
            int r = messageBox(owner, out.path + " already exists.\nDo you want to replace it?", spec.title,
                               Buttons::YesNo, Icon::Warning);
            // Cancelling the Yes/No box gives IDNO, which also leads back to the dialog.
            if (r != IDYES) continue;
        }
        return out;
    }
}

// The folder is returned as scripted, without a check that it exists.
std::optional<Text> ScriptedPrompts::chooseFolder(Window*, const Text& title, const Text& start) {
    PromptRecord rec{PromptRecord::Folder, title, start, Buttons::OKCancel, Icon::None, start, {}, {}, 0, 0, {}};
    std::optional<Answer> a = next(rec);
    std::optional<Text> out;
    if (a && a->kind == Answer::Text)
        out = a->text;
    else if (a && a->kind != Answer::Cancel)
        fail("folder chooser \"" + title + "\" needs a folder or Cancel");
    rec.result = out ? IDOK : IDCANCEL;
    rec.answer = out.value_or(Text{});
    transcript_.push_back(rec);
    return out;
}

}  // namespace ui
