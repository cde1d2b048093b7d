/*
 * Steps through a list of pictures, shows the selected one and turns pages of thumbnail slots, for
 * windows that supply the loading and the page sizes. bindShared() looks up the controls and ties
 * their events to the handlers, so it has to run before the other methods use those pointers.
 * Control events pass through guarded(), which ends a handler on an error, and doEvents() throws
 * ProgramEnded to unwind the running handlers once the program quits. State lives largely in the
 * controls: the list's selection, the filename label, and the page box, which holds the list index
 * shown in slot 0.
 */
#include "PictureWindow.h"

#include "artwork.h"
#include "modules.h"
#include "shell/shell.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lumeret {

// What fn did before it threw stays done, and the caller carries on after this call. Only
// exceptions derived from std::exception are held back.
void resume(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception&) {
        // passed over, as the step's error trap says
    }
}

// Reads the number at the start of the text and ignores the rest: "12abc" gives 12, "abc" and ""
// give 0. A value too large for a double, such as "1e999", comes back infinite from strtod() and
// also gives 0.
double val(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const char* start = text.c_str() + i;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    return end == start || !std::isfinite(v) ? 0.0 : v;
}

std::string str(double value)
{
    // Whole numbers are written without a point, 12.0 as "12"; others get seven significant
    // digits, 1234.56789 as "1234.568". The 1e15 limit keeps the cast to long long within its
    // range.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", value);
    return buf;
}

// Looks for the reason from the outside in: first whether the path exists, then whether it is a
// regular file, then whether it opens. Only when the file itself is readable does the answer turn
// to its content, with tooLarge taking precedence over the general note.
std::string whyNotShown(const std::string& path, const std::string& tooLarge)
{
    int error = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        // Opening a directory read-only would succeed, so the error is set by hand to get the
        // system's wording.
        error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        return "The file cannot be read: Not a regular file";
    } else {
        // stat() succeeds on a file the user may not read, so only opening it shows a permission
        // error. O_NONBLOCK keeps the window from hanging if the path has become a pipe since the
        // stat() call.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            error = errno;
        else
            ::close(fd);
    }
    if (error != 0)
        return "The file cannot be read: " + std::generic_category().message(error);
    return tooLarge.empty() ? kNoPictureNote : tooLarge;
}

PictureWindow::PictureWindow(ui::Application& app, ui::Text caption, ui::Size clientTwips)
    : ui::Form(app, std::move(caption), clientTwips)
{
}

PictureWindow::~PictureWindow() = default;

void PictureWindow::guarded(const std::function<void()>& fn)
{
    // A handler run by a change the program made (a selection, a path) stands inside the
    // procedure that made it; one run from a message pass stands alone.
    ++depth_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    // pumpBase_ is the depth at which the current message pass began. A first handler has depth 1
    // and base 0, so it stands alone; one it sets off by changing a control has depth 2 and is
    // nested. One run by doEvents() at depth 1 has depth 2 but base 1, and stands alone again.
    const bool nested = depth_ - pumpBase_ > 1;
    try {
        fn();
    } catch (const ProgramEnded&) {
        if (nested)
            throw;  // the procedure that ran this handler stops too
        return;     // the program is ending: nothing touches the window again
    } catch (const std::exception&) {
        // an error no step trapped ends the handler
    }
    // A nested handler may finish normally after the program was told to quit. Throwing here stops
    // the procedure that set it off, which would otherwise go on working with the window.
    if (nested && app().quitting())
        throw ProgramEnded{};
}

void PictureWindow::bind(const std::string& name, ui::EventKind kind, std::function<void(ui::Event&)> fn)
{
    // The closure holds a bare this pointer, so the handler must not run after the window is
    // destroyed.
    on(name, kind, ui::Handler([this, fn = std::move(fn)](ui::Event& e) { guarded([&] { fn(e); }); }));
}

void PictureWindow::bind(const std::string& name, ui::EventKind kind, std::function<void()> fn)
{
    on(name, kind, std::function<void()>([this, fn = std::move(fn)] { guarded(fn); }));
}

// Callers must be ready for this to throw: the statements after the call are skipped once the
// program is quitting or the window is gone.
void PictureWindow::doEvents()
{
    if (app().quitting())
        throw ProgramEnded{};
    {
        // Handlers the pass runs stand alone: they end there, and this procedure sees the end
        // of the program when the pass returns.
        const int saved = pumpBase_;
        pumpBase_ = depth_;
        // A handler run in the pass may call doEvents() itself, so the earlier base is put back,
        // not 0, and also when pump() throws.
        struct Restore {
            int& base;
            int value;
            ~Restore() { base = value; }
        } restore{pumpBase_, saved};
        app().pump();
    }
    if (app().quitting() || !isCreated())
        throw ProgramEnded{};
}

int PictureWindow::msgBox(const std::string& text, ui::Buttons buttons)
{
    return app().prompts().messageBox(this, text, "Lumeret", buttons, ui::Icon::None);
}

// The stored setting wins over the built-in default when it is not empty. Callers append a path
// that begins with "/", so the value should not end in one.
std::string PictureWindow::makerSite()
{
    const std::string s = shell::GetSetting("Lumeret", "web", "makerSite");
    return s.empty() ? "https://www.example.com" : s;
}

std::string PictureWindow::partnerSite()
{
    const std::string s = shell::GetSetting("Lumeret", "web", "partnerSite");
    return s.empty() ? "https://www.example.org" : s;
}

void PictureWindow::bindShared()
{
    List1 = &get<ui::ListBox>("List1");
    filename = &get<ui::Label>("filename");
    searchpath = &get<ui::Edit>("searchpath");
    page = &get<ui::Edit>("page");
    Picture1 = &get<ui::PictureBox>("Picture1");
    Picture2 = &get<ui::PictureBox>("Picture2");
    HighLightpic = &get<ui::PictureBox>("HighLightpic");
    loading = &get<ui::Label>("loading");
    Command1 = &get<ui::Button>("Command1");
    Command2 = &get<ui::Button>("Command2");
    Check1 = &get<ui::CheckBox>("Check1");
    x1 = &get<ui::Edit>("x1");
    y1 = &get<ui::Edit>("y1");
    Frame1 = &get<ui::GroupBox>("Frame1");
    menuFrame = &get<ui::GroupBox>("menuFrame");
    // Cleared first so that a second call does not list the slots twice. preview_Click() uses a
    // control's index as a position in this vector, so the indexes have to run 0, 1, 2 without
    // gaps.
    preview.clear();
    for (int i : arrayIndexes("preview"))
        preview.push_back(&get<ui::PictureBox>("preview", i));

    bind("Command1", ui::EventKind::Click, [this] { Command1_Click(); });
    bind("Command2", ui::EventKind::Click, [this] { Command2_Click(); });
    bind("Command3", ui::EventKind::Click, [this] { Command3_Click(); });
    bind("Command4", ui::EventKind::Click, [this] { Command4_Click(); });
    bind("Command5", ui::EventKind::Click, [this] { Command5_Click(); });
    bind("Command6", ui::EventKind::Click, [this] { Command6_Click(); });
    bind("Command7", ui::EventKind::Click, [this] { Command7_Click(); });
    bind("Command11", ui::EventKind::Click, [this] { Command11_Click(); });
    bind("Command16", ui::EventKind::Click, [this] { Command16_Click(); });
    bind("List1", ui::EventKind::Click, [this] { List1_Click(); });
    // One handler serves the whole control array; the event's index tells which slot was clicked.
    bind("preview", ui::EventKind::Click, [this](ui::Event& e) { preview_Click(e.index); });
    bind("Picture1", ui::EventKind::Click, [this] { nexpic(); });
    bind("Picture2", ui::EventKind::Click, [this] {
        setPointer(kPointerHourglass);
        nexpic();
        setPointer(kPointerDefault);
    });
    bind("Picture2", ui::EventKind::MouseDown, [this](ui::Event& e) { Picture2_MouseDown(e.x, e.y); });
    bind("Picture2", ui::EventKind::MouseMove, [this](ui::Event& e) { Picture2_MouseMove(e.x, e.y); });
    bind("Picture2", ui::EventKind::MouseUp, [this] { Picture2_MouseUp(); });
    bind("Picture2", ui::EventKind::DragDrop, [this](ui::Event& e) {
        if (e.source)
            Picture2_DragDrop(*e.source, e.x, e.y);
    });
    bind("Frame1", ui::EventKind::MouseMove, [this](ui::Event& e) { Frame1_MouseMove(e.x, e.y); });
    bind("Frame1", ui::EventKind::DragDrop, [this](ui::Event& e) {
        if (e.source)
            Frame1_DragDrop(*e.source, e.x, e.y);
    });
    bind("Picture3", ui::EventKind::Click, [this] { Picture3_Click(); });
    bind("Picture4", ui::EventKind::Click, [this] { Picture4_Click(); });
    bind("Picture5", ui::EventKind::Click, [this] { Picture5_Click(); });
    bind("Timer1", ui::EventKind::Timer, [this] { Timer1_Timer(); });
    bind("Timer2", ui::EventKind::Timer, [this] { Timer2_Timer(); });
    onWindow(ui::EventKind::DragDrop, [this](ui::Event& e) {
        // onWindow() is given the handler directly, not through bind(), so guarded() has to be
        // called here.
        guarded([&] {
            if (e.source)
                Form_DragDrop(*e.source, e.x, e.y);
        });
    });
    onWindow(ui::EventKind::GotFocus, [this](ui::Event&) { guarded([this] { Form_GotFocus(); }); });
    watchKeys(app());
}

// ---- helpers ---------------------------------------------------------------------------

int PictureWindow::pageValue() const
{
    const double v = val(page->text());
    // Checked before the conversion, since a value outside the range of int could not be returned.
    // In the default rounding mode "12.5" gives 12 and "13.5" gives 14; empty text gives 0.
    if (v > 2147483647.0 || v < -2147483648.0)
        return 0;
    return static_cast<int>(std::lrint(v));  // halves to the even neighbour
}

void PictureWindow::setPage(long value) { page->setText(std::to_string(value)); }

std::string PictureWindow::picturePath(const std::string& name) const { return shell::join(searchpath->text(), name); }

void PictureWindow::hideSlotsFrom(int from)
{
    // A negative start hides every slot, and one past the last slot hides none.
    for (size_t k = from < 0 ? 0 : static_cast<size_t>(from); k < preview.size(); ++k)
        preview[k]->setVisible(false);
}

void PictureWindow::showInView(const gdi::PicturePtr& picture, const std::string& whyNot)
{
    if (picture) {
        viewNote_.clear();
        Picture2->setPicture(picture);
        return;
    }
    const int selected = List1->getCurSel();
    // The note stands in only for the selected row's picture. If filename holds another name, as
    // after startme(), which takes it from the program folder, the caller gets an error instead.
    // The test for a negative index comes first because getText() needs a real row.
    if (selected < 0 || List1->getText(selected) != filename->text())
        throw ui::RuntimeError(481, "Invalid picture");
    viewNote_ = whyNot;
    Picture2->setPicture(artwork::note(whyNot, kNoteWidth, kNoteHeight, Picture2->backColor()));
}

void PictureWindow::selectEntry(int index)
{
    // Any other index, one out of range included, goes to setCurSel() unchanged, and the Click
    // event that a changed selection sets off shows the picture.
    if (index >= 0 && index < List1->count() && List1->getCurSel() == index)
        List1_Click();  // already selected: the list runs no Click, so the picture is shown here
    else
        List1->setCurSel(index);
}

void PictureWindow::fallbackToFirst()
{
    if (inFallback_ || List1->count() == 0)
        return;  // the first picture fails too, or there is none: the fallback ends here
    {
        // Stays set only while the first entry is being selected, so a failure there that leads
        // back here returns at once. Reset clears it even when selectEntry() throws, and then the
        // page is left alone.
        inFallback_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{inFallback_};
        selectEntry(0);
    }
    page->setText("0");
    makepagethumbs();
}

int PictureWindow::lowestSelected(int from) const
{
    for (int i = from < 0 ? 0 : from; i < List1->count(); ++i)
        if (List1->getSel(i))
            return i;
    return -1;
}

void PictureWindow::selectFirstOrSay()
{
    if (List1->count() > 0)
        List1->setCurSel(0);
    else
        msgBox("No graphic files found in " + searchpath->text());
}

void PictureWindow::showFolder()
{
    listfiles();
    // Comes before startme(), which writes the filename label again. The page box is set to 0
    // before the thumbnails are made, the order kept throughout these methods.
    selectFirstOrSay();
    startme();
    page->setText("0");
    sizepos();
    makepagethumbs();
}

void PictureWindow::addTimers()
{
    auto& slideshow = add<ui::TimerControl>(ui::ControlKind::Timer, "Timer1", -1, {});
    slideshow.setInterval(3000);
    // Runs even while no slideshow is on: Timer1_Timer() looks at Check1 on each tick, so ticking
    // the box takes effect at the next one.
    slideshow.setTimerEnabled(true);
    auto& keyPoll = add<ui::TimerControl>(ui::ControlKind::Timer, "Timer2", -1, {});
    keyPoll.setInterval(500);
    keyPoll.setTimerEnabled(true);
}

// ---- stepping --------------------------------------------------------------------------

void PictureWindow::nexpic()
{
    setPointer(kPointerHourglass);
    loading->setVisible(true);
    // Other handlers can run in this pass and change the selection, so the selected entry is
    // looked up only afterwards.
    doEvents();
    int i = lowestSelected(0);
    if (i < 0) {
        setPointer(kPointerDefault);
        loading->setVisible(false);
        return;
    }
    // After the last entry the step wraps round: in a list of five, 4 becomes -1 and entry 0 is
    // selected.
    if (i == List1->count() - 1)
        i = -1;
    List1->setCurSel(i + 1);
    filename->setText(List1->getText(i + 1));
    loading->setVisible(false);
    setPointer(kPointerDefault);
    // i is still the entry that was left. With a turn of 10, stepping from 10 to 11 sets the page
    // to 10, which puts the new picture in slot 1. forwardTurn() must not return 0, as it is the
    // divisor.
    if (i > 0 && i % forwardTurn() == 0) {
        setPage(i);
        makepagethumbs();
    }
}

void PictureWindow::Command5_Click()
{
    setPointer(kPointerHourglass);
    // The search starts at 1 because entry 0 has nothing before it; with only entry 0 selected, or
    // none, the code below wraps to the end of the list.
    const int i = lowestSelected(1);
    if (i >= 1) {
        List1->setCurSel(i - 1);
        setPointer(kPointerDefault);
        // i is the entry that was left: with a turn of 10, stepping back from 10 to 9 sets the
        // page to 0, the one that holds entry 9.
        if (i % backwardTurn() == 0) {
            setPage(i - backwardTurn());
            makepagethumbs();
        }
        return;
    }
    if (List1->count() == 0) {
        // nothing to step to
        setPointer(kPointerDefault);
        return;
    }
    List1->setCurSel(List1->count() - 1);
    page->setText("0");
    // In a list of one the selection does not change and no Click runs, so the picture is loaded
    // directly.
    loadpic();
    makepagethumbs();
    setPointer(kPointerDefault);  // also when the selection did not change (a list of one)
}

void PictureWindow::List1_Click()
{
    setPointer(kPointerHourglass);
    // When several rows are selected, each is loaded in turn from the top, and the last of them
    // sets the filename label last.
    for (int i = 0; i < List1->count(); ++i) {
        if (!List1->getSel(i))
            continue;
        filename->setText(List1->getText(i));
        loadpic();
    }
    setPointer(kPointerDefault);
}

void PictureWindow::preview_Click(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= preview.size())
        return;
    setPointer(kPointerHourglass);
    filename->setText(preview[index]->tooltip());
    // The slot number counts from the page's first entry: slot 3 on page 20 selects entry 23.
    selectEntry(pageValue() + index);
}

void PictureWindow::Command6_Click()
{
    const int p = pageValue();
    // Keeps the page from going below 0: with a step of 10, page 10 goes to 0 and page 9 stays.
    if (p > pageStep() - 1) {
        setPage(p - pageStep());
        makepagethumbs();
    }
}

void PictureWindow::Command7_Click()
{
    const long next = static_cast<long>(pageValue()) + pageStep();
    // The last page may be partly filled: with 25 entries and a step of 10, page 10 goes to 20,
    // but 20 stays since 30 is past the end.
    if (next < List1->count()) {
        setPage(next);
        makepagethumbs();
    }
}

// ---- the highlight ---------------------------------------------------------------------

void PictureWindow::grow()
{
    for (size_t i = 0; i < preview.size(); ++i) {
        if (preview[i]->tooltip() != filename->text())
            continue;
        for (int j = 49; j <= 50; ++j) {
            doEvents();
            app().sleep(1);
            ui::Rect r = HighLightpic->rect();
            // Read after the message pass, so the highlight follows a slot that a handler has just
            // moved. For a slot 100 wide at x 10, the final round with j = 50 gives a width of 199
            // at x -42.
            const ui::Rect slot = preview[i]->rect();
            r.w = slot.w + 2 * j - 1;
            r.h = slot.h + 2 * j - 1;
            r.x = slot.x - j - 2;
            r.y = slot.y - j - 2;
            HighLightpic->move(r);
        }
    }
}

void PictureWindow::shrink() {}

// ---- the program-folder walk -------------------------------------------------------------

void PictureWindow::startme()
{
    // A new search starts from the beginning of the folder. It is kept in walk_ so that nextpic()
    // can continue it; if there is no match, the label is emptied and nothing is loaded.
    walk_ = std::make_unique<shell::FileSearch>(shell::programFolder(), "*.jpg");
    std::string name;
    if (!walk_->next(name))
        name.clear();
    filename->setText(name);
    if (!filename->text().empty())
        loadpic();
}

void PictureWindow::nextpic()
{
    std::string name;
    // walk_ is null until startme() has run. With no walk or no further file, Command1 is hidden,
    // and restart() shows it again.
    if (walk_ && walk_->next(name)) {
        filename->setText(name);
        loadpic();
        return;
    }
    Command1->setVisible(false);
}

void PictureWindow::restart()
{
    Command1->setVisible(true);
    startme();
}

// ---- layout ----------------------------------------------------------------------------

void PictureWindow::sizepos()
{
    const ui::Control& banner = get<ui::Control>("Picture6");
    ui::Rect view = Picture2->rect();
    view.y = banner.rect().h + 1;
    Picture2->move(view);
    ui::Rect strip = Frame1->rect();
    // Centres the strip by the outer width: a window 1000 wide and a strip of 600 give x = 200.
    strip.x = static_cast<int>(std::lrint(outerWidth() / 2.0f - strip.w / 2.0f));
    // The strip's top is a client coordinate: measured from the client area's height, so the
    // caption and the borders do not push its bottom under the window's lower edge.
    strip.y = clientSize().cy - strip.h - 50;
    Frame1->move(strip);
}

// ---- quitting, focus, keys, slideshow ------------------------------------------------------

void PictureWindow::Command2_Click() { app().quit(0); }

void PictureWindow::Form_Unload() { app().quit(0); }

void PictureWindow::onUnload() { Form_Unload(); }

void PictureWindow::Form_GotFocus() { msgBox("hello focus"); }

void PictureWindow::Timer1_Timer()
{
    // An error in one step ends that tick only, and the slideshow goes on with the next.
    resume([this] {
        if (Check1->check() == 1)
            nexpic();
    });
}

void PictureWindow::Timer2_Timer()
{
    // Both keys are asked every tick (the test does not stop at the first key).
    const bool shift = keydown(16);
    const bool tab = keydown(9);
    if (shift && tab)
        msgBox("hello");
}

// ---- mouse and dragging ------------------------------------------------------------------

void PictureWindow::Picture2_MouseDown(double x, double y)
{
    x1->setText(str(x));
    y1->setText(str(y));
    doEvents();
}

void PictureWindow::Picture2_MouseMove(double x, double y)
{
    x1->setText(str(x));
    y1->setText(str(y));
}

void PictureWindow::Frame1_MouseMove(double x, double y)
{
    // x1 and y1 keep the last mouse position, which Frame1_DragDrop() reads back as the point
    // where the drag began.
    x1->setText(str(x));
    y1->setText(str(y));
}

void PictureWindow::Form_DragDrop(ui::Control& source, double x, double y)
{
    ui::Rect r = source.rect();
    // The control's top left corner goes to the drop point itself, with no allowance for where it
    // was grabbed.
    r.x = static_cast<int>(std::lround(x));
    r.y = static_cast<int>(std::lround(y));
    source.move(r);
}

void PictureWindow::Frame1_DragDrop(ui::Control& source, double x, double y)
{
    ui::Rect r = source.rect();
    // Moves the control by the distance dragged: at x 100, grabbed at 30 and dropped at 45, it
    // lands at 115. An empty box counts as 0.
    r.x = static_cast<int>(std::lround(r.x + (x - val(x1->text()))));
    r.y = static_cast<int>(std::lround(r.y + (y - val(y1->text()))));
    source.move(r);
}

void PictureWindow::Picture2_DragDrop(ui::Control&, double, double) {}

// ---- shell calls -------------------------------------------------------------------------

void PictureWindow::Picture3_Click() { shellopen(partnerSite() + "/"); }
void PictureWindow::Picture4_Click() { shellopen(makerSite() + "/Lumeret/"); }
void PictureWindow::Picture5_Click() { shellopen(makerSite() + "/Lumeret/"); }
// Takes the box's text at the moment of the click, so a path typed since the last listing is the
// one opened.
void PictureWindow::Command11_Click() { shellopen(searchpath->text()); }
void PictureWindow::Command16_Click() { menuFrame->setVisible(false); }

}  // namespace lumeret
