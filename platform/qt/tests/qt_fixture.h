// The Qt backend tests' fixture: a runtime per test on the one QApplication that main makes
// (offscreen), and helpers that let Qt and the model run until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <functional>

#include "qtui/qt_runtime.h"
#include "text_codec.h"
#include "ui/gtest_support.h"
#include "ui/window.h"

namespace qttest {

inline int g_argc = 1;
inline char g_arg0[] = "keld_ui_qt_tests";
inline char* g_argv[] = {g_arg0, nullptr};

struct QtFixture : ::testing::Test {
    ui::qt::Runtime rt{g_argc, g_argv};
    ui::Application& app() { return rt.app(); }
    void SetUp() override { ui::reportFailuresToGTest(app()); }

    // Lets Qt deliver events and the model run what they queued, until `done` or a timeout.
    bool runUntil(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            app().pump();
        }
        return true;
    }
    template <class W> W* widgetWithText(QWidget* root, const QString& text) {
        for (W* w : root->findChildren<W*>())
            if (w->text() == text) return w;
        return nullptr;
    }
    QWidget* topWidget(const ui::Window& w) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowTitle() == ui::qt::toQString(w.caption())) return top;
        return nullptr;
    }
};

}  // namespace qttest
