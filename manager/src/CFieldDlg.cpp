// The field dialog.
#include "CFieldDlg.h"

#include <cstdlib>
#include <string>

#include "CDbPropertiesDlg.h"
#include "IndexFieldEntry.h"
#include "SchemaResource.h"

namespace {

const char kSelectType[] = "Please select field type";
const char kSizeRange[] = "field length between %d and %d";
const char kInputName[] = "Plase input field name";
// The comma after %d is the full-width comma U+FF0C.
const char kTooManyFields[] = "field number is %d\xEF\xBC\x8C" "can't add more";
const char kFieldExists[] = "this field exist";
// The engine's text for a name longer than its 31-character slot.
const char kNameTooLong[] = "The FieldName is too long!";
// The window model's standard texts for a box exchanged as an integer.
const char kEnterInteger[] = "Please enter an integer.";
const char kEnterIntegerRange[] = "Please enter an integer between %d and %d.";

constexpr int kMinSize = 1;
constexpr int kMaxSize = 1024;
constexpr int kMaxSizeDigits = 4;

const char *const kTypeWords[] = {"autoinc", "bool", "short", "integer", "float", "double", "string", "binary"};

// What choosing a type puts into the size box, and whether the box takes typing.
struct TypeSize {
    const char *word;
    const char *size;
    bool editable;
};
const TypeSize kTypeSizes[] = {
    {"bool", "1", false},   {"short", "2", false},  {"integer", "4", false}, {"float", "4", false},
    {"double", "8", false}, {"string", "12", true}, {"binary", "0", false},  {"autoinc", "4", false},
};

} // namespace

CFieldDlg::CFieldDlg(ui::Application &app, ui::Window *parent) : ui::Dialog(app, MakeTemplate(), parent)
{
    setWindowName("CFieldDlg");
    on(IDC_FLD_TYPE, ui::EventKind::SelChange, std::function<void()>([this] { OnSelchangeType(); }));
}

ui::DialogTemplate CFieldDlg::MakeTemplate()
{
    using K = ui::ControlKind;
    namespace st = ui::style;
    ui::DialogTemplate t;
    t.id = IDD_FIELD;
    t.caption = "Field";
    t.style = st::ModalFrame | st::Caption | st::SysMenu;
    t.fontName = "MS Sans Serif";
    t.fontSize = 10;
    t.cx = 159;
    t.cy = 82;
    t.controls = {
        {ui::IDC_STATIC, K::Label, "Name:", {9, 9, 27, 8}, 0},
        {IDC_FLD_NAME, K::Edit, "", {44, 7, 51, 12}, 0},
        {ui::IDC_STATIC, K::Label, "Type:", {9, 30, 19, 8}, 0},
        {IDC_FLD_TYPE, K::ComboBox, "", {44, 27, 51, 126}, 0},
        {ui::IDC_STATIC, K::Label, "Size:", {9, 49, 19, 8}, 0},
        {IDC_FLD_SIZE, K::Edit, "", {44, 47, 51, 12}, st::DigitsOnly},
        {ui::IDOK, K::Button, "OK", {102, 7, 50, 14}, st::DefaultButton},
        {ui::IDCANCEL, K::Button, "Cancel", {102, 24, 50, 14}, 0},
    };
    return t;
}

CDbPropertiesDlg *CFieldDlg::SchemaEditor() const { return dynamic_cast<CDbPropertiesDlg *>(parent()); }

bool CFieldDlg::onInitDialog()
{
    ui::Dialog::onInitDialog();
    m_cboType = &get<ui::ComboBox>(IDC_FLD_TYPE);
    m_editSize = &get<ui::Edit>(IDC_FLD_SIZE);
    m_editName = &get<ui::Edit>(IDC_FLD_NAME);
    m_editSize->setText(std::to_string(m_nSize));

    // Top-left corner at the bottom-left corner of the schema editor's field list.
    if (CDbPropertiesDlg *editor = SchemaEditor(); editor && editor->m_listFields) {
        const ui::Rect list = editor->m_listFields->screenRect();
        const ui::Rect self = windowRect();
        setWindowRect(ui::Rect{list.x, list.bottom(), self.w, self.h});
    }

    for (const char *word : kTypeWords)
        m_cboType->addString(word);
    m_editSize->setEnabled(false);
    m_editName->setFocus();
    m_editName->setText(m_strName.str());
    if (!m_strType.IsEmpty()) {
        const int found = m_cboType->findString(-1, m_strType.str());
        if (found >= 0)
            m_cboType->setCurSel(found);
    }
    m_editSize->setText(m_strSize.str());
    m_editSize->setEnabled(m_strType == "string");
    return true;
}

void CFieldDlg::OnSelchangeType()
{
    const std::string word = m_cboType->getText(m_cboType->getCurSel());
    for (const TypeSize &t : kTypeSizes)
        if (word == t.word) {
            m_editSize->setText(t.size);
            m_editSize->setEnabled(t.editable);
            return;
        }
}

void CFieldDlg::ShowMessage(const char *text) { app().prompts().messageBox(this, text, "", ui::Buttons::OK, ui::Icon::None); }

void CFieldDlg::onOK()
{
    const std::string size = m_editSize->text();
    const std::string name = m_editName->text();
    if (m_cboType->getCurSel() < 0) {
        ShowMessage(kSelectType);
        return;
    }
    if (size.size() > kMaxSizeDigits || std::atoi(size.c_str()) > kMaxSize) {
        CString text;
        text.Format(kSizeRange, kMinSize, kMaxSize);
        ShowMessage(text);
        return;
    }
    if (name.empty()) {
        ShowMessage(kInputName);
        return;
    }
    if (name.size() > static_cast<std::size_t>(keldman::kMaxNameLength)) {
        ShowMessage(kNameTooLong);
        return;
    }
    if (!m_strName.IsEmpty()) {
        m_strName = name;
        m_strType = m_cboType->getText(m_cboType->getCurSel());
        m_strSize = size;
        if (ExchangeSize())
            endDialog(ui::IDOK);
        return;
    }
    AddRow();
}

bool CFieldDlg::ExchangeSize()
{
    const std::string text = m_editSize->text();
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    const bool number = !text.empty() && end && *end == '\0';
    if (!number || value < 0 || value > kMaxSize) {
        CString message;
        if (number)
            message.Format(kEnterIntegerRange, 0, kMaxSize);
        else
            message = kEnterInteger;
        app().prompts().messageBox(this, message.str(), "", ui::Buttons::OK, ui::Icon::Warning);
        m_editSize->setFocus();
        return false;
    }
    m_nSize = static_cast<int>(value);
    return true;
}

void CFieldDlg::AddRow()
{
    CDbPropertiesDlg *editor = SchemaEditor();
    if (!editor || !editor->m_listFields)
        return;
    ui::ListView &list = *editor->m_listFields;
    const int n = list.itemCount();
    if (n >= KELD_MAX_FIELDS) {
        CString text;
        text.Format(kTooManyFields, static_cast<int>(KELD_MAX_FIELDS));
        ShowMessage(text);
        return;
    }
    const std::string name = m_editName->text();
    for (int row = 0; row < n; ++row)
        if (list.getItemText(row, 1) == name) {
            ShowMessage(kFieldExists);
            return;
        }
    const int row = list.insertItem(n, std::to_string(n));
    list.setItemText(row, 1, name);
    list.setItemText(row, 2, m_cboType->getText(m_cboType->getCurSel()));
    list.setItemText(row, 3, m_editSize->text());
}
