/*
 * Runs each viewer test against a real form hosted by a headless application, and reads results
 * back through the form's controls. SetUp builds the scratch world and the application; a test may
 * then write stub scripts and calls start() before using a helper that reads or drives the form.
 * Recording stubs append to a log that lines() reads back.
 */
#include "viewer_fixture.h"

#include "ui/gtest_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace pavolin::testing {

void ViewerTest::SetUp()
{
    World::SetUp();
    h = std::make_unique<ui::Headless>();
    ui::reportFailuresToGTest(h->app);
}

void ViewerTest::TearDown()
{
    // The form was built on h->app, so it must go before the application does.
    form.reset();
    h.reset();
    World::TearDown();
}

ViewerForm& ViewerTest::start()
{
    form = std::make_unique<ViewerForm>(h->app);
    form->load();
    return *form;
}

ui::Control& ViewerTest::c(const std::string& name, int index) { return h->driver.control(*form, name, index); }

ui::ListBox& ViewerTest::list() { return form->get<ui::ListBox>("List1"); }

std::vector<std::string> ViewerTest::entries()
{
    std::vector<std::string> out;
    for (int i = 0; i < list().count(); ++i)
        out.push_back(list().getText(i));
    return out;
}

int ViewerTest::shownSlots()
{
    int n = 0;
    for (int k = 0; k < ViewerForm::kSlots; ++k)
        n += slotShown(k) ? 1 : 0;
    return n;
}

ui::Size ViewerTest::pictureSize(const std::string& name, int index)
{
    const gdi::PicturePtr& p = form->get<ui::PictureBox>(name, index).picture();
    return p ? ui::Size{p->WidthPixels(), p->HeightPixels()} : ui::Size{0, 0};
}

void ViewerTest::selectEntry(int i) { list().setCurSel(i); }

void ViewerTest::stub(const std::string& name, const std::string& body)
{
    const std::string path = program + "/" + name;
    lumeret::testing::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
}

// "$*" joins arguments with spaces, so one argument `a b` and two arguments `a` and `b` log alike.
// `log` sits in single quotes and must contain none.
void ViewerTest::recordingStub(const std::string& name, const std::string& log, const std::string& then)
{
    // One line a start, written at once, so starts running side by side do not mix their lines.
    stub(name, "printf 'cwd=%s args=%s\\n' \"$PWD\" \"$*\" >> '" + log + "'\n" + then);
}

std::vector<std::string> ViewerTest::lines(const std::string& path, bool sorted)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // getline drops only the '\n', so "a\r\n" would otherwise come back as "a\r".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    if (sorted)
        std::sort(out.begin(), out.end());
    return out;
}

}  // namespace pavolin::testing
