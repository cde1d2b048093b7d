/*
 * Loads records of the main dialog's table into a grid without freezing the window. onInitDialog
 * prepares the grid and starts a timer; the first tick runs one of two loaders, which step the
 * table's current record and write a row for each. Messages are pumped between rows, so other
 * handlers can run in the middle of a load. The closing handlers therefore just raise m_bStop,
 * which the loops test after each pump. The table belongs to the main dialog, and a load moves its
 * current record.
 */
#include "CListDlg.h"

#include "CManagerDlg.h"
#include "KeyValue.h"
#include "RecordRow.h"
#include "RecordWalk.h"
#include "SeekValue.h"

namespace {

constexpr int IDD_DBLIST = 138;
constexpr int IDC_LIST_LABEL = 1003;
constexpr int IDC_LIST_GRID = 1001;
constexpr int kLoadTimer = 1;
const char kLoading[] = " [ is loading....]";

// The caption shows the activity while a loader runs and is restored however it ends.
class CaptionNote {
public:
    CaptionNote(ui::Window &w, const char *note) : m_w(w), m_caption(w.caption()) { m_w.setCaption(m_caption + note); }
    ~CaptionNote() { m_w.setCaption(m_caption); }
    // A copy would put the caption back a second time, possibly while the load was still running.
    CaptionNote(const CaptionNote &) = delete;
    CaptionNote &operator=(const CaptionNote &) = delete;

private:
    ui::Window &m_w;
    std::string m_caption;
};

} // namespace

CDbListDlg::CDbListDlg(ui::Application &app, ui::Window *parent) : ui::Dialog(app, MakeTemplate(), parent)
{
    setWindowName("CDbListDlg");
}

ui::DialogTemplate CDbListDlg::MakeTemplate()
{
    using K = ui::ControlKind;
    ui::DialogTemplate t;
    t.id = IDD_DBLIST;
    t.caption = "DbList";
    t.style = ui::style::Resizable | ui::style::Caption | ui::style::SysMenu | ui::style::MinimizeBox |
              ui::style::MaximizeBox;
    t.fontName = "Times New Roman";
    t.fontSize = 9;
    t.cx = 347;
    t.cy = 210;
    t.controls = {
        {IDC_LIST_LABEL, K::Label, "", {5, 0, 228, 8}, 0},
        {IDC_LIST_GRID, K::Grid, "", {5, 14, 337, 189}, 0},
    };
    return t;
}

// Null when the parent is not the main dialog. WriteHeader and WalkRows use the result untested,
// so the loaders check it before calling them.
CManagerDlg *CDbListDlg::Main() const
{
    return dynamic_cast<CManagerDlg *>(parent());
}

bool CDbListDlg::onInitDialog()
{
    ui::Dialog::onInitDialog();
    m_grid.SubclassDlgItem(IDC_LIST_GRID, *this);
    setCaption(m_strCaption.str());
    setTimer(kLoadTimer, 200);
    m_grid.EnableEditing(false);
    m_grid.SetFixedRowCount(1);
    m_grid.SetFixedColumnCount(1);
    return true;
}

void CDbListDlg::onTimer(int id)
{
    if (id != kLoadTimer || m_bStarted)
        return;
    // Set before loading begins: the loaders pump messages, so further ticks can arrive while one
    // is still running and must not start another.
    m_bStarted = true;
    if (m_bFromSeek)
        ListSeekResults();
    else
        ListAllRecords();
}

void CDbListDlg::onOK()
{
    // A loader may be waiting further up the stack inside Pump; the flag makes it leave its loop
    // once control returns there.
    m_bStop = true;
    endDialog(ui::IDOK);
}

void CDbListDlg::onCancel()
{
    m_bStop = true;
    endDialog(ui::IDCANCEL);
}

void CDbListDlg::onSize(int type, int cx, int cy)
{
    ui::Dialog::onSize(type, cx, cy);
    ui::Control *grid = find(IDC_LIST_GRID);
    if (!grid)
        return;
    // Top-left corner in place, bottom-right corner 12 pixels inside the window's.
    const ui::Rect outer = windowRect();
    const ui::Rect r = grid->screenRect();
    // Width and height are what remains after the margin: a window ending at x 800 with the grid
    // at x 20 gives 800 - 12 - 20 = 768.
    const ui::Rect screen{r.x, r.y, outer.right() - 12 - r.x, outer.bottom() - 12 - r.y};
    grid->move(screenToClient(screen));
}

void CDbListDlg::onDestroy()
{
    ui::Dialog::onDestroy();
    // The timer keeps ticking until here; ticks after the first are ignored.
    killTimer(kLoadTimer);
}

// Column 0 and row 0 are the fixed ones, so field i goes in column i + 1: 3 fields and 10 records
// make 4 columns and 11 rows.
void CDbListDlg::WriteHeader()
{
    CKeld &db = Main()->m_db;
    const int n = db.GetFieldNum();
    m_grid.SetColumnCount(n + 1);
    m_grid.SetRowCount(db.GetRecordNum() + 1);
    for (int i = 0; i < n; ++i)
        m_grid.SetItemText(0, i + 1, db.GetFieldName(i));
}

void CDbListDlg::Pump()
{
    app().pump(this);
}

// The caller must already have placed the table on a record, because each pass writes first and
// steps afterwards. With 11 grid rows, r runs from 1 to 10.
void CDbListDlg::WalkRows(Step step, bool invalidateCells)
{
    CKeld &db = Main()->m_db;
    keldman::RecordRowWriter writer(m_grid, db);
    // The grid has a row per record; a walk never writes past it, whatever the file says.
    const int rows = m_grid.GetRowCount();
    for (int r = 1; r < rows; ++r) {
        writer.Write(r, invalidateCells);
        const bool more = (db.*step)(m_nKey, nullptr, 0);
        Pump();
        if (m_bStop || !more)
            break;
    }
}

void CDbListDlg::ListAllRecords()
{
    CManagerDlg *main = Main();
    if (!main || !main->m_db.IsDBOpen())
        return;
    // On an empty table the header is still written, but no rows are walked.
    const bool found = main->m_db.GetFirst(m_nKey, nullptr, 0);
    WriteHeader();
    {
        CaptionNote note(*this, kLoading);
        if (found)
            WalkRows(&CKeld::GetNext, false);
        m_grid.AutoSize();
    }
}

void CDbListDlg::ListSeekResults()
{
    CManagerDlg *main = Main();
    if (!main || !main->m_db.IsDBOpen())
        return;
    CKeld &db = main->m_db;
    // The operation is read before the seek, and a seek that finds nothing leaves the grid
    // untouched.
    const std::string op = main->m_cboOperation ? main->m_cboOperation->text() : std::string();
    if (!main->OnSeek())
        return;
    if (op == "=") {
        // The records equal to the seek value, as the seek compares them: packed key values,
        // under the key's own case rules.
        const keldman::KeyValue value = keldman::SeekValue(*main, m_nKey);
        WriteHeader();
        CaptionNote note(*this, kLoading);
        const int rows = m_grid.GetRowCount();
        keldman::RecordRowWriter writer(m_grid, db);
        int r = 0;
        keldman::WalkEqual(db, m_nKey, value, [&](int) {
            // Counting up first puts the first match in row 1; a match beyond the last grid row
            // ends the walk.
            if (++r >= rows)
                return false;
            writer.Write(r, true);
            Pump();
            // A command handled during Pump may have closed the table, so that is tested before
            // going on.
            return !m_bStop && main->m_db.IsDBOpen();
        });
    } else if (op == ">" || op == ">=" || op == "<" || op == "<=") {
        WriteHeader();
        CaptionNote note(*this, kLoading);
        const Step forward = &CKeld::GetNext;
        const Step backward = &CKeld::GetPrev;
        // The first character is enough for the direction; whether an equal record is included was
        // settled by where the seek landed.
        WalkRows(op[0] == '>' ? forward : backward, true);
    }
    // The main dialog's current record is once more the record found.
    if (main->m_db.IsDBOpen())
        main->OnSeek();
}
