/*
 * Runs the main dialog and shows exceptions that reach the application as message boxes, with the
 * hook installed before the dialog is built.
 */
#include "CManagerApp.h"

#include <cstring>

#include "CManagerDlg.h"
#include "core/File.h"

std::string ExceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CFileException &e) {
        std::string text = e.what();
        // The system's error text is added when the exception carries an error code.
        if (e.m_lOsError != 0)
            text += std::string(" (") + std::strerror(e.m_lOsError) + ")";
        return text;
    } catch (...) {
        return ui::describe(std::current_exception());
    }
}

CManagerApp::CManagerApp(ui::Application &app, std::vector<std::string> args) : m_app(app), m_args(std::move(args)) {}

bool CManagerApp::InitInstance()
{
    // A file error (a full disk, a damaged file) ends the command that met it, not the program.
    m_app.setExceptionHook([this](std::exception_ptr error) {
        m_app.prompts().messageBox(m_app.activeWindow(), ExceptionText(error), "", ui::Buttons::OK, ui::Icon::None);
    });
    CManagerDlg dlg(m_app);
    dlg.SetCommandLine(m_args);
    m_pMainWnd = &dlg;
    dlg.doModal();
    // The pointer refers to a local dialog, so it is cleared before that dialog goes out of scope.
    m_pMainWnd = nullptr;
    return false;
}
