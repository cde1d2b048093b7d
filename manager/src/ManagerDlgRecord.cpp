// The main dialog's record editing: Add, Update and Delete write the field grid into the table;
// Seek finds a record by the key grid's values and the chosen operation.
#include <algorithm>
#include <cstring>

#include "CManagerDlg.h"
#include "RecordWalk.h"
#include "resource.h"

namespace {

const char kAddFailed[] = "The record can't be added!";
const char kUpdateFailed[] = "The record can't be updated!";
const char kDeleteFailed[] = "The record can't be deleted!";
const char kNothingShown[] = "There is no record to update!";
const char kShownGone[] = "The record shown is no longer in the table!";

// A key-grid text is taken through a work buffer of this size (the terminator included).
constexpr std::size_t kWorkBuffer = 1024;

using Seek = bool (CKeld::*)(int, void *, void *, int);

Seek SeekFor(const std::string &op)
{
    if (op == "=") return &CKeld::GetEqual;
    if (op == ">=") return &CKeld::GetGreaterEqual;
    if (op == ">") return &CKeld::GetGreater;
    if (op == "<=") return &CKeld::GetLessEqual;
    if (op == "<") return &CKeld::GetLess;
    return nullptr;
}

} // namespace

void CManagerDlg::SetFieldsFromGrid(bool editedOnly)
{
    const int n = m_db.GetFieldNum();
    for (int i = 0; i < n; ++i) {
        if (m_db.GetFieldType(i) == FIELD_BINARY || (editedOnly && !EditedCell(i)))
            continue;
        const std::string text = ContentText(i);
        m_db.SetFieldStr(text.c_str(), i);
    }
}

void CManagerDlg::AppendBlobsFromGrid(bool editedOnly)
{
    const int n = m_db.GetFieldNum();
    for (int j = 0; j < n; ++j) {
        if (m_db.GetFieldType(j) != FIELD_BINARY || (editedOnly && !EditedCell(j)))
            continue;
        std::string text = ContentText(j);
        m_db.AppendChunk(text.data(), static_cast<int>(std::strlen(text.c_str())), j);
    }
}

void CManagerDlg::ReportFailure(const char *fallback)
{
    std::string text = m_db.GetErrMsg();
    if (text.empty())
        text = fallback;
    app().prompts().messageBox(this, text, "", ui::Buttons::OK, ui::Icon::None);
}

void CManagerDlg::OnRecordAdd()
{
    if (!m_db.IsDBOpen())
        return;
    SetFieldsFromGrid(false);
    AppendBlobsFromGrid(false);
    const bool ok = m_db.Insert(nullptr, 0);
    if (ok)
        m_db.Flush();
    ShowCount();
    if (!ok)
        ReportFailure(kAddFailed);
}

void CManagerDlg::OnRecordUpdate()
{
    if (!m_db.IsDBOpen())
        return;
    if (!m_shown.valid) {
        app().prompts().messageBox(this, kNothingShown, "", ui::Buttons::OK, ui::Icon::None);
        return;
    }
    // The records that hold the new key value now, so that the updated record can be told
    // apart from them afterwards.
    const keldman::KeyValue newKey = KeyAfterEdit();
    const std::vector<int> before = keldman::EqualPositions(m_db, m_shown.key, newKey);

    // Update acts on the record shown, whatever walked the table since it was shown: make it
    // current again through the chosen key, which also puts it into the record being built.
    if (!keldman::MakeCurrent(m_db, m_shown.key, ShownKey(), m_shown.position)) {
        m_shown = ShownRecord{};
        app().prompts().messageBox(this, kShownGone, "", ui::Buttons::OK, ui::Icon::None);
        return;
    }
    // Cells left as shown keep the stored values exactly (a blob's bytes past a zero byte, a
    // number's digits past the shown precision).
    SetFieldsFromGrid(true);
    AppendBlobsFromGrid(true);
    const bool ok = m_db.Update(nullptr, 0);
    if (ok)
        m_db.Flush();
    ShowCount();
    if (ok)
        FindUpdatedRecord(newKey, before);
    else
        ReportFailure(kUpdateFailed);
}

keldman::KeyValue CManagerDlg::KeyAfterEdit()
{
    KEY_INFO info{};
    m_db.GetKeyInfo(m_shown.key, info);
    std::vector<keldman::Bytes> parts;
    for (int j = 0; j < keldman::PartCount(info); ++j) {
        const int field = info.fieldNo[j];
        const int type = m_db.GetFieldType(field);
        const bool kept = type == FIELD_AUTOINC || type == FIELD_BINARY || !EditedCell(field);
        if (kept && static_cast<std::size_t>(j) < m_shown.parts.size()) {
            parts.push_back(m_shown.parts[static_cast<std::size_t>(j)]);
            continue;
        }
        std::string text = ContentText(field);
        if (type == FIELD_STRING) {
            // The field keeps at most its size; the part is its range from the part's start.
            text = text.substr(0, std::min(std::strlen(text.c_str()), static_cast<std::size_t>(std::max(0, m_db.GetFieldSize(field)))));
            const std::size_t start = static_cast<std::size_t>(std::max(0, static_cast<int>(info.start[j])));
            text = start < text.size() ? text.substr(start) : std::string();
        }
        parts.push_back(keldman::PartFromText(type, text, info.length[j]));
    }
    return keldman::PackKey(info, parts);
}

void CManagerDlg::FindUpdatedRecord(const keldman::KeyValue &newKey, const std::vector<int> &before)
{
    // The updated record is the one that joined the new key value's records; when none joined,
    // it kept its place among them.
    const int key = m_shown.key;
    const std::vector<int> after = keldman::EqualPositions(m_db, key, newKey);
    int position = -1;
    for (int at : after)
        if (std::find(before.begin(), before.end(), at) == before.end()) {
            position = at;
            break;
        }
    if (position < 0 && std::find(after.begin(), after.end(), m_shown.position) != after.end())
        position = m_shown.position;
    if (position > 0 && keldman::MakeCurrent(m_db, key, newKey, position))
        RememberShown(key);
    else
        m_shown = ShownRecord{};
}

void CManagerDlg::OnRecordDelete()
{
    if (!OnSeek())
        return;
    const bool ok = m_db.Delete();
    if (ok) {
        m_db.Flush();
        m_shown = ShownRecord{};
    }
    ShowCount();
    if (!ok)
        ReportFailure(kDeleteFailed);
}

bool CManagerDlg::OnSeek()
{
    const int key = GetChosenKey();
    KEY_INFO info{};
    if (!m_db.GetKeyInfo(key, info))
        return false;
    const std::string op = m_cboOperation ? m_cboOperation->text() : std::string();
    std::vector<keldman::Bytes> parts;
    for (int j = 0; j < keldman::PartCount(info); ++j) {
        std::string text = m_gridKey.GetItemText(j + 1, 1).str();
        text.resize(std::min(text.size(), kWorkBuffer - 1));
        parts.push_back(keldman::PartFromText(m_db.GetFieldType(info.fieldNo[j]), text, info.length[j]));
    }
    keldman::KeyValue value = keldman::PackKey(info, parts);
    const Seek seek = SeekFor(op);
    const bool found = seek && (m_db.*seek)(key, value.data(), nullptr, 0);
    if (found) {
        const int n = m_db.GetFieldNum();
        for (int i = 0; i < n; ++i)
            SetCell(m_gridFields, i + 1, 1, m_db.GetFieldStr(i));
        RememberShown(key);
    }
    return found;
}
