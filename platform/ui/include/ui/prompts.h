// The prompts service: message boxes, input boxes, open and save file dialogs and the folder
// chooser. On screen a backend shows real dialogs; in tests ScriptedPrompts answers from a
// script and records every prompt.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/types.h"

namespace ui {

class Application;
class Window;

enum class Buttons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class Icon { None, Error, Question, Warning, Information };

const char* buttonsName(Buttons b);
const char* iconName(Icon i);

// File dialog flags (the values the programs pass).
namespace ofn {
inline constexpr unsigned OverwritePrompt = 0x2;
inline constexpr unsigned HideReadOnly = 0x4;
inline constexpr unsigned PathMustExist = 0x800;
inline constexpr unsigned FileMustExist = 0x1000;
}  // namespace ofn

struct FilterEntry {
    Text description;
    std::vector<Text> patterns;  // e.g. "*.tvx"
    bool operator==(const FilterEntry&) const = default;
};

// Parses a filter of the form "Desc(*.a)|*.a|All Files(*.*)|*.*||" (patterns separated by
// ';'). An empty field ends the list, as the "||" at its end does.
std::vector<FilterEntry> parseFilter(const Text& filter);

struct FileDialogSpec {
    bool save = false;
    Text title;          // "" for the standard title
    Text filter;         // the programs' filter text, see parseFilter
    Text defaultExt;     // appended (with one dot) to a chosen name without extension
    Text fileName;       // proposed name (may hold a folder)
    Text initialDir;     // folder to start in ("" for the current one)
    unsigned flags = 0;  // ofn::*
    int filterIndex = 1; // 1-based
};

// Appends the default extension to a chosen path whose last component has none.
Text applyDefaultExtension(const Text& path, const Text& defaultExt);

struct FileDialogResult {
    bool ok = false;
    Text path;
    int filterIndex = 1;
};

// One prompt as recorded in the transcript.
struct PromptRecord {
    enum Kind { Message, Input, OpenFile, SaveFile, Folder } kind;
    Text caption;   // message and input boxes: the caption given ("" for none); file dialogs: title
    Text text;      // message / input prompt; file dialogs: the filter; folder: start folder
    Buttons buttons = Buttons::OK;
    Icon icon = Icon::None;
    Text initial;   // input default; file dialogs: proposed file name; folder: start
    Text defaultExt;
    Text initialDir;
    unsigned flags = 0;
    int result = 0;     // IDOK, IDCANCEL, IDYES ...
    Text answer;        // text, path or folder given back; never the text of a masked input box
    bool masked = false;  // an input box whose typing is not shown (a password)
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // Returns IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY or IDIGNORE.
    virtual int messageBox(Window* owner, const Text& text, const Text& caption, Buttons buttons, Icon icon) = 0;
    // The text entered, or nullopt when cancelled.
    virtual std::optional<Text> inputBox(Window* owner, const Text& prompt, const Text& title, const Text& initial) = 0;
    // An input box for a secret (a password): what is typed is not shown, the box starts empty,
    // and the text is kept nowhere but in the result. nullopt when cancelled.
    virtual std::optional<Text> maskedInputBox(Window* owner, const Text& prompt, const Text& title) = 0;
    virtual FileDialogResult fileDialog(Window* owner, const FileDialogSpec& spec) = 0;
    // The chosen folder's full path, or nullopt when cancelled.
    virtual std::optional<Text> chooseFolder(Window* owner, const Text& title, const Text& start) = 0;
};

// Scripted answers, consumed in order; each prompt is recorded with the answer it got.
// A prompt that finds no answer (or an answer of the wrong kind) fails the run through
// Application::fail and is cancelled.
class ScriptedPrompts : public Prompts {
public:
    struct Answer {
        enum Kind { Button, Text, Cancel, Respond } kind;
        int button = 0;
        std::string text;
        std::function<Answer(const PromptRecord&)> respond;
    };

    void setApplication(Application* app) { app_ = app; }

    // Message box: the button pressed.
    void answer(int button);
    // Input box text (masked ones too), file path or folder (OK with that text).
    void answerText(const std::string& text);
    void answerFile(const std::string& path) { answerText(path); }
    void answerFolder(const std::string& path) { answerText(path); }
    // Cancel of any prompt (IDCANCEL for a message box; IDNO when it has no Cancel button).
    void answerCancel();
    // Decides from the prompt itself.
    void respond(std::function<Answer(const PromptRecord&)> fn);

    size_t pending() const { return answers_.size(); }
    void clear() { answers_.clear(); }
    const std::vector<PromptRecord>& transcript() const { return transcript_; }
    void clearTranscript() { transcript_.clear(); }
    // The last recorded prompt (fails when there is none).
    const PromptRecord& last() const;

    int messageBox(Window* owner, const Text& text, const Text& caption, Buttons buttons, Icon icon) override;
    std::optional<Text> inputBox(Window* owner, const Text& prompt, const Text& title, const Text& initial) override;
    // Recorded with masked set and no answer text.
    std::optional<Text> maskedInputBox(Window* owner, const Text& prompt, const Text& title) override;
    FileDialogResult fileDialog(Window* owner, const FileDialogSpec& spec) override;
    std::optional<Text> chooseFolder(Window* owner, const Text& title, const Text& start) override;

private:
    std::optional<Text> input(PromptRecord rec);
    std::optional<Answer> next(const PromptRecord& rec);
    void fail(const std::string& what);

    Application* app_ = nullptr;
    std::deque<Answer> answers_;
    std::vector<PromptRecord> transcript_;
};

// Whether a message box with these buttons offers the result.
bool offers(Buttons buttons, int result);
// The result of dismissing a message box (Esc / close box): Cancel when offered, else the only
// or the last button.
int dismissResult(Buttons buttons);

}  // namespace ui
