// Build: creates a new table file from the schema editor's lists through a temporary table
// object. Every field and index is defined on the object before the file is touched, so a
// refused Build leaves an existing file as it was.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "CDbPropertiesDlg.h"

namespace {

const char kReplaceQuestion[] = "This DB exist,if rebuild,all data will be lost! continue?";
// The engine's own text for a table without keys; Build shows it before creating anything.
const char kNoKey[] = "Create Index error,please CreateKey first!";
// An index row without parts (the index dialog refuses to make one).
const char kNoParts[] = "Please select index field";
// The engine's text for a key longer than 128 bytes.
const char kKeyTooLong[] = "multikey length must <=%d";

// A part's offset or length as the key definition holds it; a value the definition cannot
// hold becomes -1, which the engine replaces by the field's own range.
short ToShort(int value) { return value >= SHRT_MIN && value <= SHRT_MAX ? static_cast<short>(value) : -1; }

// The name of a KEY_INFO; a name too long for the slot is left without its terminator, so the
// engine refuses it as too long instead of shortening it.
void SetKeyName(KEY_INFO &info, const std::string &name)
{
    std::memset(info.name, 0, sizeof info.name);
    std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name));
}

} // namespace

void CDbPropertiesDlg::OnBuild()
{
    CKeld db;
    const std::string path = FileNameBox().text();
    if (!ConfirmReplace(path))
        return;
    db.CloseDB();
    m_db.CloseDB();

    bool hasAutoinc = false;
    int keys = 0;
    if (!DefineFields(db, hasAutoinc) || !DefineIndexes(db, keys))
        return;
    if (keys + (hasAutoinc ? 1 : 0) < 1) {
        ShowMessage(kNoKey);
        return;
    }
    if (!db.CreateDB(path.c_str(), DescriptionBox().text().c_str())) {
        ShowMessage(db.GetErrMsg());
        return;
    }
    endDialog(ui::IDOK);
}

bool CDbPropertiesDlg::ConfirmReplace(const std::string &path)
{
    std::error_code ec;
    const bool exists = !path.empty() && std::filesystem::exists(std::filesystem::path(path), ec);
    if (!exists)
        return true;
    return app().prompts().messageBox(this, kReplaceQuestion, "", ui::Buttons::YesNo, ui::Icon::Question) == ui::IDYES;
}

bool CDbPropertiesDlg::DefineFields(CKeld &db, bool &hasAutoinc)
{
    for (int row = 0; row < m_listFields->itemCount(); ++row) {
        const int type = keldman::FieldTypeOfWord(m_listFields->getItemText(row, 2).c_str());
        const int size = std::atoi(m_listFields->getItemText(row, 3).c_str());
        if (!db.CreateField(m_listFields->getItemText(row, 1).c_str(), type, size)) {
            ShowMessage(db.GetErrMsg());
            return false;
        }
        hasAutoinc = hasAutoinc || type == FIELD_AUTOINC;
    }
    return true;
}

bool CDbPropertiesDlg::DefineIndexes(CKeld &db, int &keys)
{
    for (int row = 0; row < m_listIndexes->itemCount(); ++row)
        if (!DefineIndex(db, row, keys))
            return false;
    return true;
}

bool CDbPropertiesDlg::DefineIndex(CKeld &db, int row, int &keys)
{
    const std::vector<IndexFieldEntry> *parts = IndexFields(row);
    if (!parts || parts->empty()) {
        ShowMessage(kNoParts);
        return false;
    }
    const std::string name = m_listIndexes->getItemText(row, 1);
    const int keyType = m_listIndexes->getItemText(row, 2) == "Yes" ? KEY_UNIQUE : KEY_DUPLICATE;
    auto fieldOf = [&db](const IndexFieldEntry &e) { return db.GetFieldNo(std::string(e.name, strnlen(e.name, sizeof e.name)).c_str()); };

    bool ok;
    if (parts->size() == 1) {
        const IndexFieldEntry &e = parts->front();
        const int field = fieldOf(e);
        // The engine gives an autoinc field a unique key of its own.
        if (db.GetFieldType(field) == FIELD_AUTOINC)
            return true;
        ok = db.CreateKey(name.c_str(), keyType, field, e.caseMode, e.position, e.length);
    } else if (parts->size() > KELD_MAX_KEY_PARTS) {
        // Every part holds at least one byte, so the key is longer than a key can be.
        CString text;
        text.Format(kKeyTooLong, static_cast<int>(KELD_MAX_KEY_LEN));
        ShowMessage(text);
        return false;
    } else {
        KEY_INFO info{};
        SetKeyName(info, name);
        info.partCount = static_cast<short>(parts->size());
        info.keyType = static_cast<short>(keyType);
        for (std::size_t j = 0; j < parts->size(); ++j) {
            const IndexFieldEntry &e = (*parts)[j];
            info.fieldNo[j] = ToShort(fieldOf(e));
            info.caseMode[j] = ToShort(e.caseMode);
            info.start[j] = ToShort(e.position);
            info.length[j] = ToShort(e.length);
        }
        ok = db.CreateKey(info);
    }
    if (!ok) {
        ShowMessage(db.GetErrMsg());
        return false;
    }
    ++keys;
    return true;
}
