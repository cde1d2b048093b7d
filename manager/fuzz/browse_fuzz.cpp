// The main dialog over a table file of any content: opened from the command line, every key
// chosen, walked both ways, sought, and blobs shown. A file error or a refused open may show a
// message; nothing may crash, hang or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "CManagerDlg.h"
#include "temp_file.h"
#include "ui/headless.h"

namespace {

const std::string &TablePath()
{
    static const FuzzTempFile file("keldman_fuzz");
    return file.path();
}

bool WriteTable(const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(TablePath().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void Browse(ui::Headless &h, CManagerDlg &dlg)
{
    auto run = [&](auto step) { h.app.invoke([&] { step(); }); };
    const int keys = dlg.m_cboIndex ? dlg.m_cboIndex->count() : 0;
    for (int k = 0; k < keys && k < KELD_MAX_KEYS; ++k) {
        dlg.m_cboIndex->setCurSel(k);
        run([&] { dlg.OnSelchangeIndex(); });
        for (int i = 0; i < 3; ++i)
            run([&] { dlg.OnRecordNext(); });
        run([&] { dlg.OnRecordLast(); });
        for (int i = 0; i < 3; ++i)
            run([&] { dlg.OnRecordPrev(); });
        for (const char *op : {"=", ">=", "<"}) {
            dlg.m_cboOperation->setCurSel(dlg.m_cboOperation->findStringExact(-1, op));
            run([&] { dlg.OnSeek(); });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!WriteTable(data, size))
        return 0;
    ui::Headless h;
    h.app.setFailureHook([](const std::string &) {});          // unanswered messages are cancelled
    h.app.setExceptionHook([](std::exception_ptr) {});         // a file error ends the step only
    {
        CManagerDlg dlg(h.app);
        dlg.SetCommandLine({"keldman", TablePath()});
        dlg.createModeless();
        Browse(h, dlg);
        dlg.destroy();
    }
    return 0;
}
