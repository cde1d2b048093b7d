/*
 * Puts a timer between a tick box and the thumbnail builder: the box switches the timer, and each
 * tick calls the builder once.
 */
#include "Form3.h"

#include "Handlers.h"

namespace lumeret {
// builder_ is constructed before the body adds the controls, so its constructor receives a window
// whose control pointers are still null.
Form3::Form3(ui::Application& app, PictureWindow& main)
    : ui::Form(app, "background processing", ui::Size{4200, 1605}), builder_(*this, main)
{
    using K = ui::ControlKind;
    setWindowName("Form3");
    Check1 = &add<ui::CheckBox>(K::CheckBox, "Check1", -1, {120, 120, 3495, 375}, "create thumbnails for faster viewing");
    txt_mode = &add<ui::Edit>(K::Edit, "txt_mode", -1, {120, 600, 1095, 375}, "status:");
    countText = &add<ui::Edit>(K::Edit, "countText", -1, {1320, 600, 1455, 375}, "progress...");
    txt_status = &add<ui::Edit>(K::Edit, "txt_status", -1, {120, 1080, 3855, 375}, "files");
    Timer3 = &add<ui::TimerControl>(K::Timer, "Timer3", -1, {});
    Timer3->setInterval(500);
    Timer3->setTimerEnabled(false);

    on("Check1", ui::EventKind::Click, guardedHandler([this] { Check1_Click(); }));
    on("Timer3", ui::EventKind::Timer, guardedHandler([this] { Timer3_Timer(); }));
}

Form3::~Form3() = default;

// Unticking only stops later ticks; nothing here interrupts a pass already running.
void Form3::Check1_Click() { Timer3->setTimerEnabled(Check1->check() == 1); }

void Form3::Timer3_Timer() { builder_.thumbfolder(); }

}  // namespace lumeret
