// Windows of the model: the common window, dialogs built from templates in dialog units, and
// forms with named controls, control arrays and twips.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/grid.h"
#include "ui/listview.h"
#include "ui/lists.h"
#include "ui/menu.h"
#include "ui/types.h"

namespace ui {

class Application;

struct WindowChange {
    enum What { Caption, Geometry, Visible, Enabled, Menu, ShowState, Focus, Invalidate, Pointer } what;
};

enum class ShowState { Normal, Minimized, Maximized };

// Thrown for programming errors only: a control looked up by an id or name that the window
// does not have, or of another kind than asked for.
class ControlLookupError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class Window {
public:
    Window(Application& app, Flavour flavour, Window* parent = nullptr);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Application& app() const { return app_; }
    Flavour flavour() const { return flavour_; }
    // Model units per pixel: 1 for dialogs (pixels), 15 for forms (twips).
    int unitsPerPixel() const { return flavour_ == Flavour::Forms ? kTwipsPerPixel : 1; }
    // Serial number while created (0 otherwise); messages for a destroyed window are dropped.
    std::uint64_t serial() const { return serial_; }

    // A name for diagnostics and lookups (the class or resource name).
    const std::string& windowName() const { return name_; }
    void setWindowName(std::string name) { name_ = std::move(name); }

    unsigned windowStyle() const { return style_; }
    void setWindowStyle(unsigned style) { style_ = style; }

    const Text& caption() const { return caption_; }
    void setCaption(const Text& caption);

    // The font of the window's controls as the program names it: the forms runtime's default
    // font; a dialog's is the one its template names.
    virtual FontSpec font() const { return kFormsFont; }

    // The owner window: given at construction, or the active window when the window runs modally.
    Window* parent() const { return parent_; }

    // Geometry in the window's units. The client area has its origin at clientOrigin() on the
    // screen; the window rectangle adds the frame, the caption and the menu bar (frameMargins).
    // A backend with a screen keeps them as the screen shows the window (placed).
    Size clientSize() const { return client_; }
    Rect clientRect() const { return Rect{0, 0, client_.cx, client_.cy}; }
    Point clientOrigin() const { return origin_; }
    Rect windowRect() const;
    void setClientSize(Size size);
    void setWindowRect(const Rect& outer);
    // The nonclient sizes in pixels: as the screen last reported them (placed), else the
    // metrics' frame, caption and menu bar.
    Margins frameMargins() const;
    // Backends: the screen has put the window at `outer` (pixels, frame included) with these
    // nonclient margins. The model takes the place as it is and tells the backend nothing back;
    // returns whether the client size changed (onSize is the caller's to run, when the screen
    // changed the size on its own).
    bool placed(const Rect& outer, const Margins& frame);
    Point clientToScreen(Point p) const { return Point{p.x + origin_.x, p.y + origin_.y}; }
    Point screenToClient(Point p) const { return Point{p.x - origin_.x, p.y - origin_.y}; }
    Rect screenToClient(const Rect& r) const { return Rect{r.x - origin_.x, r.y - origin_.y, r.w, r.h}; }

    bool isCreated() const { return serial_ != 0; }
    bool isVisible() const { return visible_; }
    void show(bool visible = true);
    ShowState showState() const { return showState_; }
    void setShowState(ShowState state);
    bool isIconic() const { return showState_ == ShowState::Minimized; }
    bool isEnabled() const { return enabled_; }
    void enable(bool on);
    // Requests a repaint of the whole window.
    void invalidate();
    // Maximises the window (the forms runtime's WindowState = 2).
    void maximize() { setShowState(ShowState::Maximized); }

    // The mouse pointer over the window (ui::pointer numbers: 0 default, 11 hourglass, ...).
    int mousePointer() const { return pointer_; }
    void setMousePointer(int pointer);

    // Controls, owned by the window, in creation order.
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
    Control* find(int id) const;
    Control* find(const std::string& name, int index = -1) const;
    template <class T> T& get(int id) const { return cast<T>(find(id), std::to_string(id)); }
    template <class T> T& get(const std::string& name, int index = -1) const {
        return cast<T>(find(name, index), name + (index >= 0 ? "(" + std::to_string(index) + ")" : ""));
    }
    // Adds a control (geometry in the window's units); a created window shows it at once.
    Control& addControl(ControlKind kind, int id, const std::string& name, int index, const Rect& rect,
                        const Text& text, unsigned style, Control* container = nullptr);

    // Handlers: the message map. A control of the forms flavour is matched by name (one
    // handler serves a whole control array; Event::index tells which), a dialog control by id.
    // Click bound to an id also receives the menu command of that id. Binding an event
    // again replaces its handler.
    void on(int id, EventKind kind, Handler handler);
    void on(int id, EventKind kind, std::function<void()> handler);
    void on(const std::string& name, EventKind kind, Handler handler);
    void on(const std::string& name, EventKind kind, std::function<void()> handler);
    // Window-level events of the forms flavour: KeyDown, MouseDown / MouseMove / MouseUp and
    // DragDrop on the form (x, y relative to the client area), GotFocus when the form itself
    // takes the focus because no control of it can.
    void onWindow(EventKind kind, Handler handler);
    bool hasHandler(const Control& control, EventKind kind) const;

    // Runs the handler bound to the event's control (or the window), through the
    // application's exception hook. Returns whether a handler ran.
    bool fire(Event& event);
    // A command from a button or the menu: the bound Click handler, else IDOK runs onOK and
    // IDCANCEL runs onCancel. Returns whether anything handled it.
    bool command(int id);

    // Menu bar and system menu; call menuChanged after changing a menu in place.
    void setMenu(Menu menu);
    Menu& menu() { return menu_; }
    const Menu& menu() const { return menu_; }
    Menu& systemMenu() { return sysMenu_; }
    const Menu& systemMenu() const { return sysMenu_; }
    void menuChanged();

    // Window timers: onTimer(id) runs every ms milliseconds from the loop. Setting an id again
    // restarts it.
    void setTimer(int id, int ms);
    void killTimer(int id);

    Control* focus() const { return focus_; }
    void setFocus(Control* control);

    // Runs the window modally until endModal; the owner is disabled meanwhile. Ending from a
    // nested pump takes effect when control returns to this loop.
    int runModal();
    void endModal(int result);
    bool modalEnded() const { return ended_; }
    int modalResult() const { return result_; }
    bool isModal() const { return modal_; }

    // Creates the window (serial, backend widgets) without showing it; creates are idempotent.
    void create();
    // Destroys the window: timers stop, onDestroy runs, the backend drops its widgets. The
    // control objects stay readable until the Window object itself goes.
    void destroy();

    // Window-level handlers (overridden by the program's window classes).
    virtual void onCreate() {}
    virtual void onOK();
    virtual void onCancel();
    virtual void onClose();  // the close box; default: onCancel
    virtual void onTimer(int id);
    virtual void onSize(int type, int cx, int cy);  // type 0 restored, 1 minimised, 2 maximised
    virtual void onDestroy() {}
    virtual void onSysCommand(int id);
    // Enter and Esc of the dialog flavour arrive as commands IDOK and IDCANCEL; other keys
    // arrive here first (forms: KeyDown of the form when a handler is bound).
    virtual bool onKey(int key, int shift);

    void changed(WindowChange change);
    // changed(), then onSize when the backend found the client size changed on the screen
    // (a window placed within the work area, maximized when shown).
    void changedMaybeResized(WindowChange change);
    void controlChanged(Control& control, const ControlChange& change);

protected:
    void setParent(Window* parent) { parent_ = parent; }
    void removeAllControls();
    // Creates the window if needed, runs `init` (unless the window is already ending), shows
    // the window and runs it modally with the owner disabled. Does not destroy it.
    int modalLoop(const std::function<void()>& init);
    std::unique_ptr<Control> makeControl(ControlKind kind, int id, const std::string& name, int index, unsigned style);

private:
    friend class Application;
    template <class T> T& cast(Control* c, const std::string& what) const {
        if (!c) throw ControlLookupError("no control " + what + " in window " + name_);
        auto* t = dynamic_cast<T*>(c);
        if (!t) throw ControlLookupError("control " + what + " in window " + name_ + " is a " + kindName(c->kind()));
        return *t;
    }
    struct Binding {
        bool window = false;
        int id = 0;
        std::string name;
        EventKind kind;
        Handler handler;
    };
    const Binding* binding(const Control* control, EventKind kind) const;

    Application& app_;
    Flavour flavour_;
    Window* parent_;
    std::string name_;
    unsigned style_ = style::Caption | style::SysMenu;
    Text caption_;
    Point origin_{};
    Size client_{};
    std::optional<Margins> frame_;  // as the screen reported them
    bool visible_ = false;
    bool enabled_ = true;
    ShowState showState_ = ShowState::Normal;
    int pointer_ = 0;
    std::uint64_t serial_ = 0;
    std::vector<std::unique_ptr<Control>> controls_;
    std::vector<Binding> bindings_;
    Menu menu_;
    Menu sysMenu_;
    Control* focus_ = nullptr;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = 0;
};

// ---- dialogs ---------------------------------------------------------------------------

struct ControlTemplate {
    int id = IDC_STATIC;
    ControlKind kind = ControlKind::Label;
    Text text;
    Rect du;  // x, y, w, h in dialog units
    unsigned style = 0;
};

struct DialogTemplate {
    int id = 0;
    Text caption;
    unsigned style = style::Caption | style::SysMenu | style::ModalFrame;
    Text fontName = "MS Sans Serif";
    int fontSize = 8;
    int cx = 0, cy = 0;  // client size in dialog units
    std::vector<ControlTemplate> controls;
    Menu menu;
};

// A dialog: controls from its template (converted from dialog units with the font's base
// units), run with doModal. The program's dialog class derives from it, binds its handlers in
// its constructor and overrides onInitDialog, onOK, onCancel, onTimer and the rest.
class Dialog : public Window {
public:
    Dialog(Application& app, DialogTemplate tmpl, Window* parent = nullptr);

    const DialogTemplate& dialogTemplate() const { return tmpl_; }
    FontSpec font() const override { return FontSpec{tmpl_.fontName, tmpl_.fontSize}; }
    BaseUnits baseUnits() const;
    Rect mapDialogRect(const Rect& du) const;

    // Creates the dialog, runs onInitDialog, shows it and runs it modally; destroys it at the
    // end and returns the result given to endDialog. The owner is the given parent or else
    // the application's active window.
    int doModal();
    void endDialog(int result) { endModal(result); }
    // Creates the dialog without a modal loop: onInitDialog, then shown.
    void createModeless();

    virtual bool onInitDialog() { return true; }

    void onCreate() override;

private:
    DialogTemplate tmpl_;
};

// ---- forms -------------------------------------------------------------------------------

// A form: named controls and control arrays, geometry in twips. Setting a list's selection,
// a check box's value or a text box's text in code runs the control's Click or Change at once.
class Form : public Window {
public:
    Form(Application& app, Text caption, Size clientTwips);

    // Adds a control; index >= 0 makes it an element of the control array `name`.
    template <class T = Control>
    T& add(ControlKind kind, const std::string& name, int index, const Rect& twips, const Text& text = {},
           unsigned style = 0, Control* container = nullptr) {
        Control& c = addControl(kind, 0, name, index, twips, text, style, container);
        return dynamic_cast<T&>(c);
    }
    // The indexes of a control array in ascending order.
    std::vector<int> arrayIndexes(const std::string& name) const;

    // Creates the form and runs onLoad (Form_Load); the form shows itself when onLoad shows it
    // or when show() is called.
    void load();
    // The close box or the program: onUnload, then the form is destroyed.
    void unload();

    virtual void onLoad() {}
    virtual void onUnload() {}
    virtual void onResize() {}

    void onClose() override { unload(); }
    void onSize(int type, int cx, int cy) override;
};

}  // namespace ui
