#pragma once
// The application object of keldman: runs the main dialog modally for the life of the process.

#include <exception>
#include <string>
#include <vector>

#include "ui/ui.h"

class CManagerApp {
public:
    // The window model's application it runs on, and the command line (program name first).
    CManagerApp(ui::Application &app, std::vector<std::string> args);

    // Runs the main dialog until it ends; FALSE, so that no message pump follows.
    bool InitInstance();

    ui::Application &m_app;
    std::vector<std::string> m_args;
    ui::Window *m_pMainWnd = nullptr;
};

// The text shown for an exception that reached a handler (a file error names its cause).
std::string ExceptionText(std::exception_ptr error);
