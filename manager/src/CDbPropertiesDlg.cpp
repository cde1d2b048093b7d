// The schema editor: its lists, loading a definition, and the commands that change the lists.
// Build is in DbPropertiesBuild.cpp.
#include "CDbPropertiesDlg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CFieldDlg.h"
#include "CIndexDlg.h"
#include "SchemaResource.h"
#include "TypeWords.h"

namespace {

// Read-write, other processes may share the file.
constexpr int kOpenShared = CFile::modeReadWrite | CFile::shareDenyNone;

const char kTableFilter[] = "Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||";

struct ColumnSpec {
    const char *title;
    int width;
};
const ColumnSpec kFieldColumns[] = {{"No.", 58}, {"Field Name", 138}, {"Field Type", 96}, {"Field Size", 96}};
const ColumnSpec kIndexColumns[] = {{"No.", 38}, {"Index Name", 75}, {"Unique", 68}};
const ColumnSpec kPartColumns[] = {{"Field Name", 75}, {"Position", 60}, {"Length", 52}, {"Case Sensitive", 98}};

template <std::size_t N> void InsertColumns(ui::ListView &list, const ColumnSpec (&columns)[N])
{
    for (std::size_t c = 0; c < N; ++c)
        list.insertColumn(static_cast<int>(c), columns[c].title, columns[c].width);
}

std::string Number(int n) { return std::to_string(n); }

const char *CaseWord(int caseMode) { return caseMode == 1 ? "Yes" : caseMode == 2 ? "No" : ""; }

} // namespace

CDbPropertiesDlg::CDbPropertiesDlg(ui::Application &app, ui::Window *parent) : ui::Dialog(app, MakeTemplate(), parent)
{
    setWindowName("CDbPropertiesDlg");
    using ui::EventKind;
    const std::pair<int, void (CDbPropertiesDlg::*)()> clicks[] = {
        {IDC_DBP_FIELD_ADD, &CDbPropertiesDlg::OnFieldAdd},
        {IDC_DBP_FIELD_DELETE, &CDbPropertiesDlg::OnFieldDelete},
        {IDC_DBP_FIELD_EDIT, &CDbPropertiesDlg::OnFieldEdit},
        {IDC_DBP_INDEX_ADD, &CDbPropertiesDlg::OnIndexAdd},
        {IDC_DBP_INDEX_DELETE, &CDbPropertiesDlg::OnIndexDelete},
        {IDC_DBP_INDEX_EDIT, &CDbPropertiesDlg::OnIndexEdit},
        {IDC_DBP_BROWSE, &CDbPropertiesDlg::OnBrowse},
        {IDC_DBP_BUILD, &CDbPropertiesDlg::OnBuild},
    };
    for (const auto &[id, handler] : clicks)
        on(id, EventKind::Click, std::function<void()>([this, handler = handler] { (this->*handler)(); }));
    on(IDC_DBP_INDEXES, EventKind::ItemChanged, std::function<void()>([this] { OnItemchangedIndexList(); }));
}

CDbPropertiesDlg::~CDbPropertiesDlg() = default;

ui::DialogTemplate CDbPropertiesDlg::MakeTemplate()
{
    using K = ui::ControlKind;
    namespace st = ui::style;
    const unsigned list = st::SingleSel | st::ShowSelAlways;
    ui::DialogTemplate t;
    t.id = IDD_DBPROPERTIES;
    t.caption = "DB Properties";
    t.style = st::ModalFrame | st::Caption | st::SysMenu | st::MinimizeBox;
    t.fontName = "Times New Roman";
    t.fontSize = 10;
    t.cx = 311;
    t.cy = 249;
    t.controls = {
        {ui::IDC_STATIC, K::Label, "Filename:", {12, 9, 33, 8}, 0},
        {IDC_DBP_FILENAME, K::Edit, "", {46, 7, 239, 12}, 0},
        {IDC_DBP_BROWSE, K::Button, "...", {289, 7, 14, 14}, 0},
        {ui::IDC_STATIC, K::GroupBox, "Description", {7, 23, 296, 33}, 0},
        {IDC_DBP_DESCRIPTION, K::Edit, "", {17, 36, 278, 12}, 0},
        {ui::IDC_STATIC, K::GroupBox, "Fields", {7, 58, 296, 80}, 0},
        {IDC_DBP_FIELDS, K::ListView, "List1", {17, 72, 222, 61}, list | st::EditLabels},
        {IDC_DBP_FIELD_ADD, K::Button, "Add", {246, 77, 50, 14}, 0},
        {IDC_DBP_FIELD_DELETE, K::Button, "Delete", {246, 93, 50, 14}, 0},
        {IDC_DBP_FIELD_EDIT, K::Button, "Edit", {246, 109, 50, 14}, 0},
        {ui::IDC_STATIC, K::GroupBox, "Index", {7, 142, 296, 79}, 0},
        {IDC_DBP_INDEXES, K::ListView, "List2", {15, 155, 92, 61}, list},
        {IDC_DBP_INDEX_FIELDS, K::ListView, "List3", {110, 155, 129, 61}, list},
        {IDC_DBP_INDEX_ADD, K::Button, "Add", {246, 159, 50, 14}, 0},
        {IDC_DBP_INDEX_DELETE, K::Button, "Delete", {246, 175, 50, 14}, 0},
        {IDC_DBP_INDEX_EDIT, K::Button, "Edit", {246, 191, 50, 14}, 0},
        {IDC_DBP_BUILD, K::Button, "Build", {189, 228, 50, 14}, 0},
        {ui::IDCANCEL, K::Button, "Exit", {252, 228, 50, 14}, 0},
    };
    return t;
}

ui::Edit &CDbPropertiesDlg::FileNameBox() const { return get<ui::Edit>(IDC_DBP_FILENAME); }
ui::Edit &CDbPropertiesDlg::DescriptionBox() const { return get<ui::Edit>(IDC_DBP_DESCRIPTION); }

bool CDbPropertiesDlg::onInitDialog()
{
    ui::Dialog::onInitDialog();
    m_listFields = &get<ui::ListView>(IDC_DBP_FIELDS);
    m_listIndexes = &get<ui::ListView>(IDC_DBP_INDEXES);
    m_listIndexFields = &get<ui::ListView>(IDC_DBP_INDEX_FIELDS);
    FileNameBox().setText(m_strPath.str());
    InsertColumns();
    if (!m_strPath.IsEmpty())
        LoadDefinition(m_strPath);
    for (ui::ListView *list : {m_listFields, m_listIndexes, m_listIndexFields})
        list->setExtendedStyle(list->extendedStyle() | ui::ListView::GridLines | ui::ListView::FullRowSelect);
    return true;
}

void CDbPropertiesDlg::InsertColumns()
{
    ::InsertColumns(*m_listFields, kFieldColumns);
    ::InsertColumns(*m_listIndexes, kIndexColumns);
    ::InsertColumns(*m_listIndexFields, kPartColumns);
}

// ---- loading a definition ---------------------------------------------------------------

void CDbPropertiesDlg::LoadDefinition(const char *path)
{
    const std::string target = path ? path : "";   // the caller's text may live in a box we change
    FreeAllIndexFields();
    m_listFields->deleteAllItems();
    m_listIndexes->deleteAllItems();
    m_listIndexFields->deleteAllItems();
    m_db.CloseDB();
    if (!m_db.OpenDB(target.c_str(), kOpenShared))
        return;
    for (int i = 0; i < m_db.GetFieldNum(); ++i)
        AddFieldRow(i);
    for (int k = 0; k < m_db.GetKeyNum(); ++k)
        AddIndexRow(k);
    ShowIndexFields(0);
    m_listIndexes->setItemState(0, true, true);
    DescriptionBox().setText(m_db.GetDescription());
}

void CDbPropertiesDlg::AddFieldRow(int field)
{
    const int row = m_listFields->insertItem(field, Number(field));
    m_listFields->setItemText(row, 1, m_db.GetFieldName(field));
    m_listFields->setItemText(row, 2, keldman::FieldTypeText(m_db.GetFieldType(field)));
    m_listFields->setItemText(row, 3, Number(m_db.GetFieldSize(field)));
}

void CDbPropertiesDlg::AddIndexRow(int key)
{
    const int row = m_listIndexes->insertItem(key, Number(key), 0);
    m_listIndexes->setItemText(row, 1, m_db.GetKeyName(key));
    m_listIndexes->setItemText(row, 2, m_db.GetKeyType(key) == KEY_UNIQUE ? "Yes" : "No");
    KEY_INFO info{};
    if (!m_db.GetKeyInfo(key, info))
        return;
    m_listIndexFields->deleteAllItems();
    const int parts = std::clamp(static_cast<int>(info.partCount), 0, static_cast<int>(KELD_MAX_KEY_PARTS));
    for (int j = 0; j < parts; ++j) {
        const int field = info.fieldNo[j];
        const int r = m_listIndexFields->insertItem(j, m_db.GetFieldName(field));
        m_listIndexFields->setItemText(r, 1, Number(info.start[j]));
        m_listIndexFields->setItemText(r, 2, Number(info.length[j]));
        m_listIndexFields->setItemText(r, 3, keldman::CaseText(m_db.GetFieldType(field), info.caseMode[j]));
    }
    StoreIndexFields(row);
}

// ---- part arrays -------------------------------------------------------------------------

const std::vector<IndexFieldEntry> *CDbPropertiesDlg::IndexFields(int row) const
{
    const std::intptr_t data = m_listIndexes ? m_listIndexes->getItemData(row) : 0;
    for (const auto &array : m_partArrays)
        if (reinterpret_cast<std::intptr_t>(array.get()) == data)
            return array.get();
    return nullptr;
}

void CDbPropertiesDlg::StoreIndexFields(int row)
{
    const int n = m_listIndexFields->itemCount();
    if (n < 1 || row < 0 || row >= m_listIndexes->itemCount())
        return;
    auto array = std::make_unique<PartArray>(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        IndexFieldEntry &e = (*array)[static_cast<std::size_t>(r)];
        keldman::SetEntryName(e, m_listIndexFields->getItemText(r, 0).c_str());
        e.position = std::atoi(m_listIndexFields->getItemText(r, 1).c_str());
        e.length = std::atoi(m_listIndexFields->getItemText(r, 2).c_str());
        const std::string caseText = m_listIndexFields->getItemText(r, 3);
        e.caseMode = caseText == "Yes" ? 1 : caseText == "No" ? 2 : -1;
        e.count = n;
    }
    FreeIndexFields(row);
    m_listIndexes->setItemData(row, reinterpret_cast<std::intptr_t>(array.get()));
    m_partArrays.push_back(std::move(array));
}

void CDbPropertiesDlg::ShowIndexFields(int row)
{
    const PartArray *array = row >= 0 ? IndexFields(row) : nullptr;
    if (!array)
        return;
    m_listIndexFields->deleteAllItems();
    for (const IndexFieldEntry &e : *array) {
        const int r = m_listIndexFields->insertItem(m_listIndexFields->itemCount(),
                                                    std::string(e.name, strnlen(e.name, sizeof e.name)));
        m_listIndexFields->setItemText(r, 1, Number(e.position));
        m_listIndexFields->setItemText(r, 2, Number(e.length));
        m_listIndexFields->setItemText(r, 3, CaseWord(e.caseMode));
    }
}

void CDbPropertiesDlg::FreeIndexFields(int row)
{
    const PartArray *array = IndexFields(row);
    if (!array)
        return;
    m_listIndexes->setItemData(row, 0);
    std::erase_if(m_partArrays, [array](const std::unique_ptr<PartArray> &a) { return a.get() == array; });
}

void CDbPropertiesDlg::FreeAllIndexFields()
{
    if (m_listIndexes)
        for (int row = 0; row < m_listIndexes->itemCount(); ++row)
            m_listIndexes->setItemData(row, 0);
    m_partArrays.clear();
}

// ---- commands ----------------------------------------------------------------------------

int CDbPropertiesDlg::SelectedRow(const ui::ListView &list) const { return list.getNextSelected(-1); }

void CDbPropertiesDlg::OnItemchangedIndexList()
{
    const int row = SelectedRow(*m_listIndexes);
    if (m_listIndexes->itemCount() > 0 && row >= 0)
        ShowIndexFields(row);
}

void CDbPropertiesDlg::OnFieldAdd()
{
    CFieldDlg dlg(app(), this);
    dlg.doModal();
}

void CDbPropertiesDlg::OnFieldEdit()
{
    const int row = SelectedRow(*m_listFields);
    if (row < 0)
        return;
    CFieldDlg dlg(app(), this);
    dlg.m_strName = m_listFields->getItemText(row, 1);
    dlg.m_strType = m_listFields->getItemText(row, 2);
    dlg.m_strSize = m_listFields->getItemText(row, 3);
    if (dlg.doModal() != ui::IDOK)
        return;
    m_listFields->setItemText(row, 1, dlg.m_strName.str());
    m_listFields->setItemText(row, 2, dlg.m_strType.str());
    m_listFields->setItemText(row, 3, dlg.m_strSize.str());
}

void CDbPropertiesDlg::OnFieldDelete()
{
    const int row = SelectedRow(*m_listFields);
    if (row < 0)
        return;
    // The rows below move up by their texts, so the "No." column keeps counting 0, 1, 2 ...
    const int n = m_listFields->itemCount();
    for (int r = row; r + 1 < n; ++r)
        for (int col = 1; col < m_listFields->columnCount(); ++col)
            m_listFields->setItemText(r, col, m_listFields->getItemText(r + 1, col));
    m_listFields->deleteItem(n - 1);
}

void CDbPropertiesDlg::OnIndexAdd()
{
    CIndexDlg dlg(app(), this);
    dlg.m_nRow = -1;
    dlg.doModal();
}

void CDbPropertiesDlg::OnIndexEdit()
{
    const int row = SelectedRow(*m_listIndexes);
    if (row < 0)
        return;
    CIndexDlg dlg(app(), this);
    dlg.m_nRow = row;
    dlg.m_strName = m_listIndexes->getItemText(row, 1);
    dlg.m_bUnique = m_listIndexes->getItemText(row, 2) == "Yes";
    dlg.doModal();
}

void CDbPropertiesDlg::OnIndexDelete()
{
    const int row = SelectedRow(*m_listIndexes);
    if (row < 0)
        return;
    FreeIndexFields(row);
    m_listIndexFields->deleteAllItems();
    m_listIndexes->deleteItem(row);
    for (int r = row; r < m_listIndexes->itemCount(); ++r)
        m_listIndexes->setItemText(r, 0, Number(std::atoi(m_listIndexes->getItemText(r, 0).c_str()) - 1));
}

void CDbPropertiesDlg::OnBrowse()
{
    ui::FileDialogSpec spec;
    spec.filter = kTableFilter;
    spec.defaultExt = ".tvx";
    spec.flags = ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt;
    const ui::FileDialogResult chosen = app().prompts().fileDialog(this, spec);
    if (!chosen.ok)
        return;
    FileNameBox().setText(chosen.path);
    LoadDefinition(chosen.path.c_str());
}

void CDbPropertiesDlg::onOK() { LoadDefinition(FileNameBox().text().c_str()); }

void CDbPropertiesDlg::onDestroy()
{
    ui::Dialog::onDestroy();
    FreeAllIndexFields();
    m_db.CloseDB();
}

void CDbPropertiesDlg::ShowMessage(const char *text)
{
    app().prompts().messageBox(this, text ? text : "", "", ui::Buttons::OK, ui::Icon::None);
}
