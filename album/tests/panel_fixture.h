// The album window started headlessly on a scratch world, for the album panel's tests: the
// window, its prompts and driver, and stub outside programs logging to one file.
#pragma once

#include "picture_test_support.h"
#include "stub_programs.h"

#include "Form1.h"
#include "shell/shell.h"
#include "ui/gtest_support.h"
#include "ui/headless.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace lumeret::testing {

class PanelTest : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        h = std::make_unique<ui::Headless>();
        ui::reportFailuresToGTest(h->app);
        stubs = std::make_unique<Stubs>(root + "/stubs.log");
    }
    void TearDown() override
    {
        form.reset();
        h.reset();
        World::TearDown();
    }

    // Starts the window on `dir` (stored as the last folder).
    Form1& startOn(const std::string& dir)
    {
        shell::SaveSetting("Lumeret", "sourcedir", "path", dir);
        form = std::make_unique<Form1>(h->app);
        form->load();
        return *form;
    }

    ui::Control& c(const std::string& name, int index = -1) { return h->driver.control(*form, name, index); }
    std::string text(const std::string& name, int index = -1) { return c(name, index).text(); }
    std::vector<std::string> entries(const std::string& name)
    {
        auto& list = form->get<ui::ListBox>(name);
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(list.getText(i));
        return out;
    }
    // Clicks a control of the album panel (shown first when hidden).
    bool panelClick(const std::string& name, int index = -1)
    {
        if (!c("menuFrame").visible())
            h->driver.click(*form, "Command23");
        return h->driver.click(*form, name, index);
    }
    std::string albumFolder(const std::string& name) { return pictures + "/Albums/" + name; }

public:
    // Names "p01.jpg" ... of n pictures.
    static std::vector<std::string> numbered(int n)
    {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "p%02d.jpg", i);
            out.push_back(buf);
        }
        return out;
    }
    // A name of `length` bytes: the filler as often as it fits whole, then x, then the ending.
    static std::string named(std::size_t length, const std::string& filler, const std::string& ending)
    {
        std::string name;
        while (name.size() + filler.size() + ending.size() <= length)
            name += filler;
        return name + std::string(length - name.size() - ending.size(), 'x') + ending;
    }

protected:
    // A stub outside program in the program folder (or at a path with "/"); `then` (sh) runs
    // after it logged its start.
    std::string stub(const std::string& name, const std::string& then = "")
    {
        const std::string path = name.find('/') != std::string::npos ? name : program + "/" + name;
        stubs->make(path, then);
        return path;
    }
    // The messages shown so far, in order.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (const auto& p : h->prompts.transcript())
            if (p.kind == ui::PromptRecord::Message)
                out.push_back(p.text);
        return out;
    }

    std::unique_ptr<ui::Headless> h;
    std::unique_ptr<Form1> form;
    std::unique_ptr<Stubs> stubs;
};

}  // namespace lumeret::testing
