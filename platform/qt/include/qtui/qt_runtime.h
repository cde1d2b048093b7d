// The Qt 6 Widgets backend of the window model. It mirrors every window and control of the
// model into real widgets (absolute geometry, menus, grids as table views that draw only the
// visible rows), feeds the user's input back through ui::input, runs the model's loops on Qt's
// event loop with the real clock, and shows real prompts. This header includes no Qt header,
// so programs stay toolkit-neutral: only platform/qt includes Qt.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/prompts.h"

namespace ui {
class Control;
}

namespace ui::qt {

class QtBackend : public Backend {
public:
    // Needs a QApplication (Runtime makes one).
    QtBackend();
    ~QtBackend() override;

    // The application whose queue receives the user's input.
    void attach(Application& app);

    void windowCreated(Window& window) override;
    void windowDestroyed(Window& window) override;
    void windowChanged(Window& window, const WindowChange& change) override;
    void controlAdded(Control& control) override;
    void controlChanged(Control& control, const ControlChange& change) override;
    void processEvents() override;
    // The screen pointer: Qt's application override cursor while not 0.
    void screenPointerChanged(Application& app) override;
    void idle(Application& app, std::optional<std::int64_t> untilTimer) override;
    const TextMetrics& metrics() const override;

    // Renders a created window (menu bar included) into a PNG file; false on failure.
    bool saveScreenshot(const Window& window, const std::string& pngPath);
    // For smoke tests, real input through Qt: a key press and release (a virtual-key code) to the
    // window's focused widget, and a left click on a control's widget (its centre by default).
    // False when there is no such window, widget or key.
    bool sendKey(Window& window, int vk);
    bool clickControl(Control& control, int xPixels = -1, int yPixels = -1);
    // For tests: the captions of a created window's labels, buttons, check and option boxes and
    // frames that do not fit their boxes in the window's font, as "<name or id>: <caption>". A
    // label's caption must fit its box as the label wraps it (a label one line high: on one
    // line); the others' on one line in the room their widget leaves for the text.
    std::vector<std::string> textsThatDoNotFit(const Window& window);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Real dialogs: message boxes, input boxes (masked ones too), file dialogs and the folder chooser.
class QtPrompts : public Prompts {
public:
    int messageBox(Window* owner, const Text& text, const Text& caption, Buttons buttons, Icon icon) override;
    std::optional<Text> inputBox(Window* owner, const Text& prompt, const Text& title, const Text& initial) override;
    std::optional<Text> maskedInputBox(Window* owner, const Text& prompt, const Text& title) override;
    FileDialogResult fileDialog(Window* owner, const FileDialogSpec& spec) override;
    std::optional<Text> chooseFolder(Window* owner, const Text& title, const Text& start) override;

    void setBackend(QtBackend* backend) { backend_ = backend; }

private:
    QtBackend* backend_ = nullptr;
};

// Everything a program needs to run on screen: the Qt application, the real clock, the
// backend, the prompts and the window model's application, wired together.
class Runtime {
public:
    Runtime(int& argc, char** argv);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Application& app() { return *app_; }
    QtBackend& backend() { return *backend_; }

private:
    struct QtApp;
    std::unique_ptr<QtApp> qt_;
    RealClock clock_;
    std::unique_ptr<QtBackend> backend_;
    QtPrompts prompts_;
    std::unique_ptr<Application> app_;
};

}  // namespace ui::qt
