// The index dialog.
#include "CIndexDlg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CDbPropertiesDlg.h"
#include "SchemaResource.h"
#include "TypeWords.h"

namespace {

const char kInputName[] = "Please input index name";
// An index needs at least one part.
const char kSelectField[] = "Please select index field";
// The engine's texts for a name longer than its 31-character slot and for a binary key part.
const char kNameTooLong[] = "The KeyName is too long!";
const char kNotKey[] = "This field can't be key!";

std::string Number(int n) { return std::to_string(n); }

// Key bytes of a non-string part, from the negated type code its item carries.
int LengthOfMark(std::intptr_t mark) { return keldman::PartLengthOfType(keldman::FieldTypeText(static_cast<int>(-mark))); }

} // namespace

// Each list's double-click shares a handler with the matching arrow button, so adding and removing
// a part each have a single path.
CIndexDlg::CIndexDlg(ui::Application &app, ui::Window *parent) : ui::Dialog(app, MakeTemplate(), parent)
{
    setWindowName("CIndexDlg");
    using ui::EventKind;
    // Wraps a member function in a callback that captures this, so the table below can name
    // handlers directly.
    auto bind = [this](int id, EventKind kind, void (CIndexDlg::*handler)()) {
        on(id, kind, std::function<void()>([this, handler] { (this->*handler)(); }));
    };
    bind(IDC_IDX_ADD_FIELD, EventKind::Click, &CIndexDlg::OnAddField);
    bind(IDC_IDX_REMOVE_FIELD, EventKind::Click, &CIndexDlg::OnRemoveField);
    bind(IDC_IDX_PARTS, EventKind::DblClick, &CIndexDlg::OnRemoveField);
    bind(IDC_IDX_FIELDS, EventKind::DblClick, &CIndexDlg::OnAddField);
    bind(IDC_IDX_PARTS, EventKind::SelChange, &CIndexDlg::OnSelchangeIndexField);
    bind(IDC_IDX_POSITION, EventKind::Change, &CIndexDlg::OnChangePosition);
    bind(IDC_IDX_LENGTH, EventKind::Change, &CIndexDlg::OnChangeLength);
    bind(IDC_IDX_CASE, EventKind::Click, &CIndexDlg::OnCaseSensitive);
}

CIndexDlg::~CIndexDlg() = default;

ui::DialogTemplate CIndexDlg::MakeTemplate()
{
    using K = ui::ControlKind;
    namespace st = ui::style;
    ui::DialogTemplate t;
    t.id = IDD_INDEX;
    t.caption = "Index";
    t.style = st::ModalFrame | st::Caption | st::SysMenu;
    t.fontName = "Times New Roman";
    t.fontSize = 10;
    t.cx = 187;
    t.cy = 131;
    // The case box starts hidden, since it applies to string parts alone; OnAddField and
    // OnSelchangeIndexField show it.
    t.controls = {
        {ui::IDC_STATIC, K::Label, "Name:", {7, 9, 32, 8}, 0},
        {IDC_IDX_NAME, K::Edit, "", {41, 7, 93, 12}, 0},
        {IDC_IDX_UNIQUE, K::CheckBox, "Unique", {141, 9, 40, 10}, 0},
        {ui::IDC_STATIC, K::Label, "Fields:", {7, 24, 29, 8}, 0},
        {IDC_IDX_FIELDS, K::ListBox, "", {7, 35, 54, 58}, st::Notify},
        {IDC_IDX_ADD_FIELD, K::Button, ">", {63, 42, 11, 14}, 0},
        {IDC_IDX_REMOVE_FIELD, K::Button, "<", {63, 69, 11, 14}, 0},
        {ui::IDC_STATIC, K::Label, "Index Fields:", {77, 24, 53, 8}, 0},
        {IDC_IDX_PARTS, K::ListBox, "", {76, 35, 59, 58}, st::Notify},
        {ui::IDC_STATIC, K::Label, "Position:", {141, 36, 31, 8}, 0},
        {IDC_IDX_POSITION, K::Edit, "", {140, 48, 34, 12}, 0},
        {ui::IDC_STATIC, K::Label, "Length:", {141, 66, 29, 8}, 0},
        {IDC_IDX_LENGTH, K::Edit, "", {140, 77, 34, 12}, 0},
        {IDC_IDX_CASE, K::CheckBox, "Case Sensitive", {77, 94, 99, 12}, st::Hidden},
        {ui::IDOK, K::Button, "OK", {33, 110, 50, 14}, st::DefaultButton},
        {ui::IDCANCEL, K::Button, "Cancel", {97, 110, 50, 14}, 0},
    };
    return t;
}

// Null when the parent is missing or is another kind of window, so callers test the result before
// using it.
CDbPropertiesDlg *CIndexDlg::SchemaEditor() const { return dynamic_cast<CDbPropertiesDlg *>(parent()); }

void CIndexDlg::ShowMessage(const char *text) { app().prompts().messageBox(this, text, "", ui::Buttons::OK, ui::Icon::None); }

// Reads the type from column 2 of the schema editor's field list. The argument is a row of that
// list, not an item index of this dialog's own list box; the result is empty when there is no
// editor.
std::string CIndexDlg::FieldTypeWord(int fieldRow) const
{
    const CDbPropertiesDlg *editor = SchemaEditor();
    return editor && editor->m_listFields ? editor->m_listFields->getItemText(fieldRow, 2) : std::string();
}

bool CIndexDlg::onInitDialog()
{
    ui::Dialog::onInitDialog();
    // The control pointers are fetched before the early returns below, because the bound handlers
    // use them without a null test.
    m_btnCase = &get<ui::CheckBox>(IDC_IDX_CASE);
    m_listFields = &get<ui::ListBox>(IDC_IDX_FIELDS);
    m_listIndexFields = &get<ui::ListBox>(IDC_IDX_PARTS);
    m_editLength = &get<ui::Edit>(IDC_IDX_LENGTH);
    m_editPosition = &get<ui::Edit>(IDC_IDX_POSITION);
    m_editName = &get<ui::Edit>(IDC_IDX_NAME);
    m_btnUnique = &get<ui::CheckBox>(IDC_IDX_UNIQUE);
    m_btnCase->setCheck(1);

    CDbPropertiesDlg *editor = SchemaEditor();
    if (!editor || !editor->m_listFields || !editor->m_listIndexes)
        return true;
    // Bottom-left corner at the top-left corner of the schema editor's index list.
    const ui::Rect list = editor->m_listIndexes->screenRect();
    // Subtracting the dialog's own height puts its bottom edge on the list's top: a list at y 500
    // and a dialog 200 high give a top of 300.
    const ui::Rect self = windowRect();
    setWindowRect(ui::Rect{list.x, list.y - self.h, self.w, self.h});

    for (int row = 0; row < editor->m_listFields->itemCount(); ++row) {
        // The editor's row is kept as item data at the index addString returns, so OnAddField can
        // find the field's type without relying on both lists having the same order.
        const int item = m_listFields->addString(editor->m_listFields->getItemText(row, 1));
        m_listFields->setItemData(item, row);
    }
    m_btnUnique->setCheck(m_bUnique ? 1 : 0);

    if (m_nRow < 0)
        return true;
    // Set before the parts are replayed: OnAddField copies a field's name into an empty name box,
    // and would otherwise name the index after its first part.
    m_editName->setText(m_strName.str());
    // Filling the boxes from here sends no change notification, so no part's values reach
    // another part.
    if (const std::vector<IndexFieldEntry> *parts = editor->IndexFields(m_nRow))
        for (const IndexFieldEntry &e : *parts) {
            // strnlen stops at the end of the array if the stored name has no terminator. A part
            // whose field is no longer listed is skipped, and OK then writes the index without it.
            const int found = m_listFields->findStringExact(-1, std::string(e.name, strnlen(e.name, sizeof e.name)));
            if (found < 0)
                continue;
            // Replays the stored part as if the user had added it. OnAddField takes its input from
            // the selection and the boxes, so all of them must be filled before the call.
            m_listFields->setCurSel(found);
            m_editPosition->setText(Number(e.position));
            m_editLength->setText(Number(e.length));
            // Modes 1 and 2 are those a string part carries; with another value the check box
            // stays as it was.
            if (e.caseMode == 1 || e.caseMode == 2) {
                m_btnCase->setCheck(e.caseMode == 1 ? 1 : 0);
                m_btnCase->setVisible(true);
            }
            OnAddField();
        }
    return true;
}

// Finds the record behind a part. Item data has two meanings by sign: negative is the mark of a
// non-string part, positive is the address of a record owned by m_stringParts. The address is
// compared with the owned records rather than cast back, so a value that matches none of them
// gives null instead of a bad pointer.
IndexFieldEntry *CIndexDlg::StringPart(int item) const
{
    const std::intptr_t data = m_listIndexFields->getItemData(item);
    if (data <= 0)
        return nullptr;
    for (const auto &part : m_stringParts)
        if (reinterpret_cast<std::intptr_t>(part.get()) == data)
            return part.get();
    return nullptr;
}

IndexFieldEntry *CIndexDlg::SelectedStringPart() const { return StringPart(m_listIndexFields->getCurSel()); }

// Non-string parts pass false here: their position is fixed at 0 and their length follows from the
// type, so neither can be typed over.
void CIndexDlg::SetPartBoxes(int position, int length, bool editable)
{
    m_editPosition->setText(Number(position));
    m_editLength->setText(Number(length));
    m_editPosition->setEnabled(editable);
    m_editLength->setEnabled(editable);
}

// Appends the selected field as a part. A string field may be added repeatedly, each time with its
// own record, so an index can use several pieces of one field; other types are limited to one
// entry.
void CIndexDlg::OnAddField()
{
    const int selected = m_listFields->getCurSel();
    if (selected < 0)
        return;
    const std::string name = m_listFields->getText(selected);
    const std::string type = FieldTypeWord(static_cast<int>(m_listFields->getItemData(selected)));
    const bool isString = type == "string";
    const int mark = keldman::PartMarkOfType(type.c_str());
    if (!isString && mark == 0) {
        ShowMessage(kNotKey);   // a binary field (or a field of no known type) is no key part
        return;
    }
    const int existing = m_listIndexFields->findStringExact(-1, name);
    if (existing >= 0 && m_listIndexFields->getItemData(existing) < 0)
        return;   // a non-string field is a part at most once

    // The new part becomes the selection, so what is typed next in the position and length boxes
    // goes to its record.
    const int item = m_listIndexFields->addString(name);
    m_listIndexFields->setCurSel(item);
    if (m_editName->text().empty())
        m_editName->setText(name);
    if (!isString) {
        // The negative mark tells this part from a string part later on, and LengthOfMark turns it
        // back into a length.
        m_listIndexFields->setItemData(item, mark);
        SetPartBoxes(0, keldman::PartLengthOfType(type.c_str()), false);
        return;
    }
    auto part = std::make_unique<IndexFieldEntry>();
    keldman::SetEntryName(*part, name.c_str());
    // The new record starts from whatever the boxes hold now. atoi reads empty or non-numeric text
    // as 0, and "12x" as 12.
    part->position = std::atoi(m_editPosition->text().c_str());
    part->length = std::atoi(m_editLength->text().c_str());
    part->caseMode = m_btnCase->check() == 1 ? 1 : 2;
    part->count = 1;
    // The address is stored before the move. Moving the unique_ptr, or growing the vector, leaves
    // the record itself where it is, so the item data stays valid.
    m_listIndexFields->setItemData(item, reinterpret_cast<std::intptr_t>(part.get()));
    m_stringParts.push_back(std::move(part));
    m_editPosition->setEnabled(true);
    m_editLength->setEnabled(true);
    m_btnCase->setVisible(true);
}

// The record is looked up while the item still exists, since the lookup needs its data, and the
// item goes last. A non-string part has no record and just loses its item.
void CIndexDlg::OnRemoveField()
{
    const int selected = m_listIndexFields->getCurSel();
    if (selected < 0)
        return;
    if (IndexFieldEntry *part = StringPart(selected))
        std::erase_if(m_stringParts, [part](const std::unique_ptr<IndexFieldEntry> &p) { return p.get() == part; });
    m_listIndexFields->deleteString(selected);
}

// Loads the boxes from the newly selected part. Non-string parts show fixed values and hide the
// case box; an item with neither a mark nor a known record leaves the boxes alone.
void CIndexDlg::OnSelchangeIndexField()
{
    const int selected = m_listIndexFields->getCurSel();
    if (selected < 0)
        return;
    const std::intptr_t data = m_listIndexFields->getItemData(selected);
    if (data < 0) {
        SetPartBoxes(0, LengthOfMark(data), false);
        m_btnCase->setVisible(false);
        return;
    }
    const IndexFieldEntry *part = StringPart(selected);
    if (!part)
        return;
    SetPartBoxes(part->position, part->length, true);
    m_btnCase->setCheck(part->caseMode == 1 ? 1 : 0);
    m_btnCase->setVisible(true);
}

// Each change goes straight into the selected record, so onOK needs no separate step to collect
// it: typing 1 and then 2 ends with 12, and clearing the box stores 0. With a non-string part
// selected nothing is stored.
void CIndexDlg::OnChangePosition()
{
    if (IndexFieldEntry *part = SelectedStringPart())
        part->position = std::atoi(m_editPosition->text().c_str());
}

void CIndexDlg::OnChangeLength()
{
    if (IndexFieldEntry *part = SelectedStringPart())
        part->length = std::atoi(m_editLength->text().c_str());
}

// Stores 1 for checked and 2 for unchecked, the two values onInitDialog recognises when it
// restores the box.
void CIndexDlg::OnCaseSensitive()
{
    if (IndexFieldEntry *part = SelectedStringPart())
        part->caseMode = m_btnCase->check() == 1 ? 1 : 2;
}

// Replaces the contents of the given list with one row per part, in the order of the parts list:
// name, position, length, case.
void CIndexDlg::WritePartRows(ui::ListView &parts) const
{
    parts.deleteAllItems();
    for (int item = 0; item < m_listIndexFields->count(); ++item) {
        const int row = parts.insertItem(item, m_listIndexFields->getText(item));
        const std::intptr_t data = m_listIndexFields->getItemData(item);
        if (const IndexFieldEntry *part = StringPart(item)) {
            parts.setItemText(row, 1, Number(part->position));
            parts.setItemText(row, 2, Number(part->length));
            parts.setItemText(row, 3, part->caseMode == 1 ? "Yes" : "No");
        } else {
            // A non-string part gets position 0, the length of its type and no case text. An item
            // whose data is 0 gets length 0.
            parts.setItemText(row, 1, "0");
            parts.setItemText(row, 2, Number(data < 0 ? LengthOfMark(data) : 0));
            parts.setItemText(row, 3, "");
        }
    }
}

// Every failed check shows its message and returns with the dialog still open and nothing written
// to the schema editor.
void CIndexDlg::onOK()
{
    const std::string name = m_editName->text();
    if (name.empty()) {
        ShowMessage(kInputName);
        return;
    }
    // The length is counted in bytes, and a name of exactly kMaxNameLength bytes passes.
    if (name.size() > static_cast<std::size_t>(keldman::kMaxNameLength)) {
        ShowMessage(kNameTooLong);
        return;
    }
    if (m_listIndexFields->count() < 1) {
        ShowMessage(kSelectField);
        return;
    }
    CDbPropertiesDlg *editor = SchemaEditor();
    if (!editor || !editor->m_listIndexes || !editor->m_listIndexFields)
        return;
    ui::ListView &indexes = *editor->m_listIndexes;
    int row = m_nRow;
    // A new index goes at the end, and its first column shows its zero-based number: with two
    // indexes present the new row is 2.
    if (row < 0) {
        const int n = indexes.itemCount();
        row = indexes.insertItem(n, Number(n), 0);
    }
    indexes.setItemText(row, 1, name);
    indexes.setItemText(row, 2, m_btnUnique->check() == 1 ? "Yes" : "No");
    // StoreIndexFields receives nothing but the row number, so the parts must already stand in the
    // editor's part list when it is called.
    WritePartRows(*editor->m_listIndexFields);
    editor->StoreIndexFields(row);
    editor->ShowIndexFields(row);
    indexes.setItemState(row, true, true);
    // When adding, m_nRow stays -1 and the name and parts stay in place, so the next OK inserts a
    // further row.
    if (m_nRow >= 0)
        endDialog(ui::IDOK);
}

void CIndexDlg::onDestroy()
{
    ui::Dialog::onDestroy();
    // The list items refer to these records by address, so they are released after the base class
    // has handled the destruction.
    m_stringParts.clear();
}
