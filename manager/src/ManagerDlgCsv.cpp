// The main dialog's Import and Export: comma-separated text into and out of the open table,
// one record per line, with the activity in the caption and the window kept responsive.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "CManagerDlg.h"
#include "CsvText.h"
#include "LongJob.h"
#include "resource.h"

namespace {

const char kCsvFilter[] = "csv files(*.csv)|*.csv|Text Files(*.txt)|*.txt|All Files(*.*)|*.*||";
const char kImportTitle[] = "Please select a csv file( fields with separator comma ) ";
const char kCantRead[] = "The file can't be opened for reading!";
const char kCantWrite[] = "The file can't be opened for writing!";

std::string Describe(const std::exception &e)
{
    return e.what();
}

} // namespace

void CManagerDlg::OnToolImport()
{
    ui::FileDialogSpec spec;
    spec.title = kImportTitle;
    spec.filter = kCsvFilter;
    spec.flags = ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt;
    const ui::FileDialogResult chosen = app().prompts().fileDialog(this, spec);
    if (chosen.ok && m_db.IsDBOpen()) {
        CFile file;
        if (!file.Open(chosen.path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
            app().prompts().messageBox(this, kCantRead, "", ui::Buttons::OK, ui::Icon::None);
        } else {
            int imported = 0;
            int refused = 0;
            std::string readError, writeError;
            {
                keldman::LongJob job(*this, " [ is importing....]");
                keldman::CsvLineReader reader(file);
                const int fields = m_db.GetFieldNum();
                std::string line;
                std::vector<std::string_view> values;
                try {
                    // The records reach the file together at the end (or as the kept pages
                    // fill), not one by one; Finish reports a failing write.
                    CKeldWriteBatch batch(m_db);
                    while (m_db.IsDBOpen() && reader.Next(line)) {
                        keldman::SplitCsvLineInPlace(line, values);
                        const int named = std::min(static_cast<int>(values.size()), fields);
                        for (int k = 0; k < named; ++k)
                            m_db.SetFieldStr(values[static_cast<std::size_t>(k)].data(), k);
                        // The fields the line does not name are emptied, so a short line inherits
                        // nothing. (A named field needs no emptying: emptying writes nothing that
                        // setting its text does not overwrite.)
                        for (int k = named; k < fields; ++k)
                            m_db.SetFieldStr("", k);
                        if (m_db.Insert(nullptr, 0))
                            ++imported;
                        else
                            ++refused;
                        app().pump(this);
                    }
                    try {
                        batch.Finish();
                    } catch (const CFileException &e) {
                        writeError = Describe(e);
                    }
                } catch (const CFileException &e) {
                    readError = Describe(e);
                }
                // What got in before the import stopped reaches the file (the batch's end wrote
                // it already; this reports a write that fails).
                if (m_db.IsDBOpen() && !readError.empty()) {
                    try {
                        m_db.Flush();
                    } catch (const CFileException &e) {
                        writeError = Describe(e);
                    }
                }
            }
            file.Close();
            if (!readError.empty() || !writeError.empty() || refused > 0) {
                char text[160];
                std::snprintf(text, sizeof text, "Imported %d records, refused %d lines.", imported, refused);
                std::string message = text;
                if (!readError.empty())
                    message += "\nThe import stopped: " + readError;
                if (!writeError.empty())
                    message += "\nThe table could not be written: " + writeError;
                app().prompts().messageBox(this, message, "", ui::Buttons::OK, ui::Icon::None);
            }
        }
    }
    if (m_db.IsDBOpen())
        ShowCount();
}

void CManagerDlg::OnToolExport()
{
    ui::FileDialogSpec spec;
    spec.save = true;
    spec.filter = kCsvFilter;
    spec.defaultExt = "csv";
    spec.flags = ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt;
    const ui::FileDialogResult chosen = app().prompts().fileDialog(this, spec);
    if (!chosen.ok || !m_db.IsDBOpen())
        return;
    // The create path locks before it truncates: a file held open (the open table itself)
    // refuses and keeps its bytes.
    CFile file;
    if (!file.Open(chosen.path.c_str(), CFile::modeCreate | CFile::modeReadWrite)) {
        app().prompts().messageBox(this, kCantWrite, "", ui::Buttons::OK, ui::Icon::None);
        return;
    }
    const int key = GetChosenKey();
    std::string writeError;
    {
        keldman::LongJob job(*this, " [ is exporting....]");
        keldman::CsvWriter writer(file);
        try {
            const int n = m_db.GetFieldNum();
            std::vector<bool> quoted;
            for (int i = 0; i < n; ++i)
                quoted.push_back(m_db.GetFieldType(i) == FIELD_STRING);
            // The walk is bounded by the record count whatever the file says.
            long left = static_cast<long>(m_db.GetRecordNum()) + 1;
            for (bool found = m_db.GetFirst(key, nullptr, 0); found && left-- > 0 && m_db.IsDBOpen();
                 found = m_db.GetNext(key, nullptr, 0)) {
                std::string &line = writer.Line();
                for (int i = 0; i < n; ++i) {
                    const char *text = m_db.GetFieldStr(i);
                    const std::string_view value(text ? text : "");
                    keldman::AppendCsvField(line, value, quoted[static_cast<std::size_t>(i)] && !value.empty());
                    line += i + 1 < n ? "," : "\r\n";
                }
                writer.Commit();
                app().pump(this);
            }
            writer.Finish();
        } catch (const CFileException &e) {
            writeError = Describe(e);
        }
    }
    file.Close();
    if (!writeError.empty())
        app().prompts().messageBox(this, "The export stopped: " + writeError, "", ui::Buttons::OK,
                                   ui::Icon::None);
}
