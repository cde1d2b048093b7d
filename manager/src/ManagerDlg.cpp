// The main dialog: start-up, opening a table into the dialog, the key choice, navigation and
// the record display.
#include <algorithm>
#include <cstring>

#include "CManagerDlg.h"
#include "CommandLine.h"
#include "TypeWords.h"
#include "resource.h"

namespace {

// Read-write, other processes may share the file.
constexpr int kOpenShared = CFile::modeReadWrite | CFile::shareDenyNone;

// Blobs are read for display in pieces of this size, up to their first zero byte.
constexpr int kBlobPiece = 64 * 1024;

// The position of a title is the column number the code uses: 0 holds the name, 1 the content, 2
// the type and 3 the size. ContentText and ShowFields rely on column 1, so reordering these titles
// means changing the column numbers too.
const char *const kFieldTitles[] = {"Field", "Content", "Type", "Size"};
const char *const kKeyTitles[] = {"Index", "Content", "Position", "Length", "Case Sensitive"};
// SeekFor compares these exact texts to pick the engine call, and OpenDatabase preselects "=" by
// its index, 2. A new entry needs a branch in SeekFor and must not shift that index.
const char *const kOperations[] = {">", ">=", "=", "<", "<="};

// The buttons and menu commands that need an open table.
const int kTableButtons[] = {IDC_FIRST, IDC_PREV, IDC_NEXT, IDC_LAST, IDC_ADD, IDC_UPDATE, IDC_DELETE, IDC_SEEK, IDC_LIST};
const int kTableCommands[] = {ID_TOOL_QUERY, ID_TOOL_IMPORT, ID_TOOL_EXPORT, ID_TOOL_LISTALL};

// N comes from the title array, so the column count follows the table of titles. The grid is
// emptied first, and row 0 and column 0 become fixed headings.
template <std::size_t N> void SetTitles(CGridCtrl &grid, const char *const (&titles)[N], int contentWidth)
{
    grid.DeleteAllItems();
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.SetColumnCount(static_cast<int>(N));
    for (std::size_t c = 0; c < N; ++c)
        grid.SetItemText(0, static_cast<int>(c), titles[c]);
    grid.SetColumnWidth(1, contentWidth);
}

} // namespace

CManagerDlg::CManagerDlg(ui::Application &app, ui::Window *parent) : ui::Dialog(app, MakeTemplate(), parent)
{
    setWindowName("CManagerDlg");
    BindHandlers();
}

CManagerDlg::~CManagerDlg() = default;

void CManagerDlg::BindHandlers()
{
    using ui::EventKind;
    const std::pair<int, void (CManagerDlg::*)()> clicks[] = {
        {IDC_ADD, &CManagerDlg::OnRecordAdd},
        {IDC_UPDATE, &CManagerDlg::OnRecordUpdate},
        {IDC_DELETE, &CManagerDlg::OnRecordDelete},
        {IDC_FIRST, &CManagerDlg::OnRecordFirst},
        {IDC_PREV, &CManagerDlg::OnRecordPrev},
        {IDC_NEXT, &CManagerDlg::OnRecordNext},
        {IDC_LAST, &CManagerDlg::OnRecordLast},
        {IDC_LIST, &CManagerDlg::OnListFromSeek},
        {ID_FILE_NEW, &CManagerDlg::OnFileNew},
        {ID_FILE_OPEN, &CManagerDlg::OnFileOpen},
        {ID_FILE_CLOSE, &CManagerDlg::OnFileClose},
        {ID_FILE_COMPACT, &CManagerDlg::OnFileCompact},
        {ID_TOOL_QUERY, &CManagerDlg::OnToolQuery},
        {ID_TOOL_IMPORT, &CManagerDlg::OnToolImport},
        {ID_TOOL_EXPORT, &CManagerDlg::OnToolExport},
        {ID_TOOL_DBPROPERTIES, &CManagerDlg::OnToolDbProperties},
        {ID_TOOL_LISTALL, &CManagerDlg::OnListAllRecords},
        {ID_HELP_ABOUT, &CManagerDlg::OnHelpAbout},
    };
    // The init-capture copies the member pointer into the lambda. The clicks array is local and
    // gone once BindHandlers returns, so a reference into it would dangle when a button is
    // pressed.
    for (const auto &[id, handler] : clicks)
        on(id, EventKind::Click, std::function<void()>([this, handler = handler] { (this->*handler)(); }));
    // OnSeek returns bool and so doesn't fit the void() table above. The result is dropped here,
    // but OnRecordDelete depends on it.
    on(IDC_SEEK, EventKind::Click, std::function<void()>([this] { OnSeek(); }));
    on(ID_FILE_EXIT, EventKind::Click, std::function<void()>([this] { onCancel(); }));
    on(IDC_INDEX, EventKind::SelChange, std::function<void()>([this] { OnSelchangeIndex(); }));
}

bool CManagerDlg::onInitDialog()
{
    ui::Dialog::onInitDialog();
    m_gridFields.SubclassDlgItem(IDC_GRID_FIELDS, *this);
    m_gridKey.SubclassDlgItem(IDC_GRID_KEY, *this);
    // These pointers must be set before OpenDatabase runs below, because it fills both combo boxes
    // and reaches m_btnUnique without a null check.
    m_btnUnique = &get<ui::CheckBox>(IDC_UNIQUE);
    m_cboOperation = &get<ui::ComboBox>(IDC_OPERATION);
    m_cboIndex = &get<ui::ComboBox>(IDC_INDEX);

    // Leave Move, Minimize and Close in the system menu.
    ui::Menu &sys = systemMenu();
    // Removal goes from the highest index down, so each removal leaves the lower positions
    // unchanged. Removing item 0 first would turn item 2 into item 1.
    sys.removeAt(4);
    sys.removeAt(2);
    sys.removeAt(0);
    menuChanged();

    m_strPath = keldman::PathFromCommandLine(m_commandLine);
    // Disabled before the open, because OpenDatabase returns early on an empty path and leaves the
    // commands as they are.
    EnableTableCommands(false);
    OpenDatabase();
    return true;
}

void CManagerDlg::SetupGrids()
{
    SetTitles(m_gridFields, kFieldTitles, 200);
    SetTitles(m_gridKey, kKeyTitles, 150);
}

// Opens the table named by m_strPath and fills the dialog from it. A caller that has a table open
// closes it first, as OnFileOpen does. With an empty path only the grid headings are set and the
// remembered record is cleared.
void CManagerDlg::OpenDatabase()
{
    SetupGrids();
    m_shown = ShownRecord{};
    if (m_strPath.IsEmpty())
        return;
    if (!m_db.OpenDB(m_strPath, kOpenShared)) {
        // The message is copied before ResetToNoTable closes the database, so the close can't
        // affect the text shown.
        const std::string error = m_db.GetErrMsg();
        ResetToNoTable("Keld Manager");
        app().prompts().messageBox(this, error, "", ui::Buttons::OK, ui::Icon::None);
        return;
    }

    m_cboIndex->resetContent();
    m_cboOperation->resetContent();
    setCaption("Keld Manager - " + m_strPath.str());
    ShowCount();
    for (const char *op : kOperations)
        m_cboOperation->addString(op);
    m_cboOperation->setCurSel(2);
    for (int k = 0; k < m_db.GetKeyNum(); ++k) {
        const int item = m_cboIndex->addString(m_db.GetKeyName(k));
        // The key number travels as item data, so GetChosenKey doesn't depend on where the name
        // lands in the list.
        m_cboIndex->setItemData(item, k);
    }
    FillKeyGrid(0);

    const int n = m_db.GetFieldNum();
    // Row 0 holds the titles, so field i sits in row i + 1: three fields need four rows, and field
    // 2 is in row 3.
    m_gridFields.SetRowCount(n + 1);
    for (int i = 0; i < n; ++i) {
        const int row = i + 1;
        const int type = m_db.GetFieldType(i);
        SetCell(m_gridFields, row, 0, m_db.GetFieldName(i));
        SetCell(m_gridFields, row, 2, keldman::FieldTypeText(type));
        SetCell(m_gridFields, row, 3, std::to_string(type == FIELD_BINARY ? 0 : m_db.GetFieldSize(i)));
        // Column 1 is left out because its cells are what the user edits and what Add and Update
        // read back.
        for (int col : {0, 2, 3})
            m_gridFields.SetItemState(row, col, ui::Grid::StateReadOnly);
    }
    EnableTableCommands(true);
    m_cboIndex->setCurSel(0);
    // Sets the Unique box, builds the key grid and shows the first record, so it must follow the
    // filling of the field rows and the key list.
    OnSelchangeIndex();
}

// Leaves both grids alone: OnFileClose empties them itself, and after a failed open they keep the
// headings from SetupGrids. Clearing m_strPath keeps the dialog from naming a table that isn't
// open.
void CManagerDlg::ResetToNoTable(const char *caption)
{
    m_db.CloseDB();
    m_strPath.Empty();
    m_shown = ShownRecord{};
    if (m_cboIndex)
        m_cboIndex->resetContent();
    if (m_cboOperation)
        m_cboOperation->resetContent();
    get<ui::Label>(IDC_COUNT).setText("count:");
    setCaption(caption);
    EnableTableCommands(false);
    invalidate();
}

void CManagerDlg::EnableTableCommands(bool open)
{
    for (int id : kTableButtons)
        if (ui::Control *c = find(id))
            c->setEnabled(open);
    for (int id : kTableCommands)
        menu().enable(id, open);
    menuChanged();
}

// Returns the engine's key number, not the list position, or -1 when nothing is selected.
int CManagerDlg::GetChosenKey() const
{
    if (!m_cboIndex || m_cboIndex->getCurSel() < 0)
        return -1;
    return static_cast<int>(m_cboIndex->getItemData(m_cboIndex->getCurSel()));
}

void CManagerDlg::OnSelchangeIndex()
{
    const int key = GetChosenKey();
    const int type = m_db.GetKeyType(key);
    // A type that is neither of the two leaves the check box as it was.
    if (type == KEY_DUPLICATE)
        m_btnUnique->setCheck(0);
    else if (type == KEY_UNIQUE)
        m_btnUnique->setCheck(1);
    // The rows must exist before OnRecordFirst, whose ShowKeyValues writes the content column into
    // them.
    FillKeyGrid(key);
    OnRecordFirst();
}

void CManagerDlg::FillKeyGrid(int key)
{
    KEY_INFO info{};
    if (!m_db.GetKeyInfo(key, info))
        return;
    const int parts = keldman::PartCount(info);
    // Shrinking to the title row first drops the previous key's rows, so old content doesn't stay
    // beside the new parts. A key of two parts then gets three rows.
    m_gridKey.SetRowCount(1);
    m_gridKey.SetRowCount(parts + 1);
    for (int j = 0; j < parts; ++j) {
        const int row = j + 1;
        // A key part is not a field: part j refers to a field number, which gives the name and
        // type.
        const int field = info.fieldNo[j];
        const int type = m_db.GetFieldType(field);
        SetCell(m_gridKey, row, 0, m_db.GetFieldName(field));
        SetCell(m_gridKey, row, 2, std::to_string(info.start[j]));
        SetCell(m_gridKey, row, 3, std::to_string(info.length[j]));
        SetCell(m_gridKey, row, 4, keldman::CaseText(type, info.caseMode[j]));
        for (int col : {0, 2, 3, 4})
            m_gridKey.SetItemState(row, col, ui::Grid::StateReadOnly);
    }
}

// ---- navigation and display ------------------------------------------------------------

void CManagerDlg::OnRecordFirst() { Navigate(&CKeld::GetFirst); }
void CManagerDlg::OnRecordPrev() { Navigate(&CKeld::GetPrev); }
void CManagerDlg::OnRecordNext() { Navigate(&CKeld::GetNext); }
void CManagerDlg::OnRecordLast() { Navigate(&CKeld::GetLast); }

void CManagerDlg::Navigate(Move move)
{
    const int key = GetChosenKey();
    // The result is not checked: the display shows what the engine now reports as current.
    (m_db.*move)(key, nullptr, 0);
    // The order matters: RememberShown copies the content cells as the unedited state, so it has
    // to run after ShowFields has filled them.
    ShowFields(true);
    ShowKeyValues(key);
    RememberShown(key);
}

void CManagerDlg::SetCell(CGridCtrl &grid, int row, int col, const std::string &text)
{
    grid.SetItemText(row, col, text);
    grid.Invalidate();
}

std::string CManagerDlg::ContentText(int field)
{
    return m_gridFields.GetItemText(field + 1, 1).str();
}

void CManagerDlg::ShowFields(bool withBlobs)
{
    const int n = m_db.GetFieldNum();
    for (int i = 0; i < n; ++i) {
        // Each field first gets its plain text. If the field has a chunk that can be positioned
        // on, the blob's text then replaces it.
        SetCell(m_gridFields, i + 1, 1, m_db.GetFieldStr(i));
        if (!withBlobs)
            continue;
        const int size = m_db.GetChunkSize(i);
        if (size > 0 && m_db.GotoChunkPos(i))
            SetCell(m_gridFields, i + 1, 1, ReadBlobText(i, size));
    }
}

std::string CManagerDlg::ReadBlobText(int field, int size)
{
    // The blob's bytes taken as text: at most size bytes, ending at the first zero byte. Read
    // in pieces so that a size the file merely claims allocates nothing of its own.
    std::string text;
    std::vector<char> piece(static_cast<std::size_t>(std::min(size, kBlobPiece)));
    for (int left = size; left > 0;) {
        // A blob of 150,000 bytes with no zero byte is read as 65,536, 65,536 and 18,928 bytes.
        const int n = std::min(left, kBlobPiece);
        // Clearing the buffer keeps bytes of the previous piece from being taken as text if a read
        // fills less than n bytes.
        std::fill(piece.begin(), piece.end(), '\0');
        if (!m_db.GetChunk(piece.data(), n, field))
            break;
        const char *end = static_cast<const char *>(std::memchr(piece.data(), '\0', static_cast<std::size_t>(n)));
        text.append(piece.data(), end ? static_cast<std::size_t>(end - piece.data()) : static_cast<std::size_t>(n));
        if (end)
            break;
        left -= n;
    }
    return text;
}

void CManagerDlg::ShowKeyValues(int key)
{
    KEY_INFO info{};
    if (!m_db.GetKeyInfo(key, info))
        return;
    const int parts = keldman::PartCount(info);
    for (int j = 0; j < parts; ++j) {
        const int field = info.fieldNo[j];
        std::string value = m_db.GetFieldStr(field);
        if (m_db.GetFieldType(field) == FIELD_STRING) {
            const int start = info.start[j];
            // The clamp keeps a negative length from becoming a huge unsigned count in substr.
            const int length = std::clamp(static_cast<int>(info.length[j]), 0, static_cast<int>(KELD_MAX_KEY_LEN));
            // With start 2 and length 3, "ABCDEFG" shows as "CDE". A start at or past the end
            // gives an empty text instead of the exception substr can throw.
            value = start >= 0 && static_cast<std::size_t>(start) < value.size()
                        ? value.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length))
                        : std::string();
        }
        SetCell(m_gridKey, j + 1, 1, value);
    }
}

void CManagerDlg::ShowCount()
{
    get<ui::Label>(IDC_COUNT).setText("Count:" + std::to_string(m_db.GetRecordNum()));
}

// ---- the shown record --------------------------------------------------------------------

void CManagerDlg::RememberShown(int key)
{
    // Cleared first, so each early return below leaves the record marked not valid and Update
    // refuses to run.
    m_shown = ShownRecord{};
    const int current = m_db.GetCurKeyNo();
    KEY_INFO info{};
    if (current < 0 || !m_db.GetKeyInfo(key, info))
        return;
    const int position = m_db.GetCurRec(current);
    if (position <= 0)
        return;
    m_shown.key = key;
    m_shown.position = position;
    for (int j = 0; j < keldman::PartCount(info); ++j) {
        // The parts come from the record, not from the editable key grid, so ShownKey can still
        // find the record after the user has typed over the cells.
        const int field = info.fieldNo[j];
        m_shown.parts.push_back(
            keldman::PartFromRecord(m_db, field, m_db.GetFieldType(field), info.start[j], info.length[j]));
    }
    // Read back from the grid, so EditedCell compares like with like.
    for (int i = 0; i < m_db.GetFieldNum(); ++i)
        m_shown.texts.push_back(ContentText(i));
    m_shown.valid = true;
}

// Without a remembered text for the field the answer is true, so the cell's content is written
// rather than skipped.
bool CManagerDlg::EditedCell(int field)
{
    if (!m_shown.valid || field < 0 || static_cast<std::size_t>(field) >= m_shown.texts.size())
        return true;
    return ContentText(field) != m_shown.texts[static_cast<std::size_t>(field)];
}

// Uses the key remembered with the record, not the one now chosen in the list. Update pairs it
// with the remembered position to tell apart records with equal keys.
keldman::KeyValue CManagerDlg::ShownKey()
{
    KEY_INFO info{};
    m_db.GetKeyInfo(m_shown.key, info);
    return keldman::PackKey(info, m_shown.parts);
}
