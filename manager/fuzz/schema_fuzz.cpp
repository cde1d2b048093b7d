// The schema editor over a table file of any content: its definition loaded into the lists,
// every index row shown, and Build run from the lists onto a second file. A refusal may show
// a message; nothing may crash, hang or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "CDbPropertiesDlg.h"
#include "SchemaResource.h"
#include "temp_file.h"
#include "ui/headless.h"

namespace {

const std::string &SourcePath()
{
    static const FuzzTempFile file("keldman_schema_fuzz");
    return file.path();
}

const std::string &TargetPath()
{
    static const FuzzTempFile file("keldman_schema_fuzz_target");
    return file.path();
}

bool WriteTable(const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(SourcePath().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!WriteTable(data, size))
        return 0;
    ui::Headless h;
    h.app.setFailureHook([](const std::string &) {});    // unanswered messages are cancelled
    h.app.setExceptionHook([](std::exception_ptr) {});   // a file error ends the step only
    h.prompts.respond([](const ui::PromptRecord &) {      // Yes to replacing the target
        return ui::ScriptedPrompts::Answer{ui::ScriptedPrompts::Answer::Button, ui::IDYES, {}, {}};
    });
    {
        CDbPropertiesDlg dlg(h.app);
        dlg.m_strPath = SourcePath();
        dlg.createModeless();
        auto run = [&](auto step) { h.app.invoke([&] { step(); }); };
        for (int row = 0; row < dlg.m_listIndexes->itemCount(); ++row)
            run([&] { dlg.ShowIndexFields(row); });
        dlg.get<ui::Edit>(IDC_DBP_FILENAME).setText(TargetPath());
        run([&] { dlg.OnBuild(); });
        dlg.destroy();
    }
    return 0;
}
