/*
 * Runs a typed clause against the table of the parent CManagerDlg and shows the hits in a grid.
 * onInitDialog binds the grid and points m_query at the parent's m_db, which WriteHeader then
 * reads for the field names. OnGo runs the query, writes the header again and hands m_query and
 * m_grid to a modal CProgressDlg that adds the rows. onSize keeps the edit, Go and the grid fitted
 * to the window.
 */
#include "CQueryDlg.h"

#include "CManagerDlg.h"
#include "CProgressDlg.h"

namespace {

constexpr int IDD_QUERY = 131;
constexpr int IDC_CLAUSE = 1026;
constexpr int IDC_GO = 1011;
constexpr int IDC_QUERY_GRID = 1001;
const char kLoading[] = " [ is loading....]";

} // namespace

CQueryDlg::CQueryDlg(ui::Application &app, ui::Window *parent) : ui::Dialog(app, MakeTemplate(), parent)
{
    setWindowName("CQueryDlg");
    on(IDC_GO, ui::EventKind::Click, std::function<void()>([this] { OnGo(); }));
}

ui::DialogTemplate CQueryDlg::MakeTemplate()
{
    using K = ui::ControlKind;
    ui::DialogTemplate t;
    t.id = IDD_QUERY;
    t.caption = "Query";
    t.style = ui::style::Resizable | ui::style::Caption | ui::style::SysMenu | ui::style::MinimizeBox |
              ui::style::MaximizeBox;
    t.fontName = "System";
    t.fontSize = 10;
    t.cx = 299;
    t.cy = 197;
    t.controls = {
        {ui::IDC_STATIC, K::Label,
         "Please input Query clause:    ( For example:  Number>12 and Name='Jack'  )", {4, 6, 283, 9}, 0},
        {IDC_CLAUSE, K::Edit, "", {4, 19, 269, 12}, 0},
        {IDC_GO, K::Button, "Go", {277, 18, 18, 14}, 0},
        {IDC_QUERY_GRID, K::Grid, "", {4, 36, 290, 154}, 0},
    };
    return t;
}

bool CQueryDlg::onInitDialog()
{
    ui::Dialog::onInitDialog();
    m_grid.SubclassDlgItem(IDC_QUERY_GRID, *this);
    auto *main = dynamic_cast<CManagerDlg *>(parent());
    // With a parent of another kind, or none, the table is null: the header then has just its
    // fixed column, and OnGo ends in its message box.
    m_query.SetDB(main ? &main->m_db : nullptr);
    m_grid.EnableEditing(false);
    WriteHeader();
    m_grid.AutoSize();
    return true;
}

void CQueryDlg::WriteHeader()
{
    m_grid.DeleteAllItems();
    m_grid.SetFixedRowCount(1);
    m_grid.SetFixedColumnCount(1);
    CKeld *db = m_query.GetDB();
    const int n = db ? db->GetFieldNum() : 0;
    // Column 0 is the fixed column and gets no name, so field i goes to column i + 1; a table of 3
    // fields gives 4 columns.
    m_grid.SetColumnCount(n + 1);
    for (int i = 0; i < n; ++i)
        m_grid.SetItemText(0, i + 1, db->GetFieldName(i));
}

void CQueryDlg::OnGo()
{
    const std::string clause = get<ui::Edit>(IDC_CLAUSE).text();
    // The table is tested first, so Query does not run without one. A failed query returns before
    // WriteHeader, so the earlier rows stay in the grid.
    if (!m_query.GetDB() || !m_query.Query(clause.c_str())) {
        const char *error = m_query.GetErrMsg();
        app().prompts().messageBox(this, error ? error : "", "", ui::Buttons::OK, ui::Icon::None);
        return;
    }
    WriteHeader();
    // The caption is copied before the suffix goes on, so putting it back leaves no suffix to pile
    // up over repeated runs.
    const std::string caption = this->caption();
    setCaption(caption + kLoading);
    {
        CProgressDlg progress(*this, &m_query, &m_grid);
        progress.doModal();
    }
    setCaption(caption);
    m_grid.AutoSize();
}

void CQueryDlg::onSize(int type, int cx, int cy)
{
    ui::Dialog::onSize(type, cx, cy);
    ui::Control *grid = find(IDC_QUERY_GRID);
    ui::Control *go = find(IDC_GO);
    ui::Control *edit = find(IDC_CLAUSE);
    // A size event that finds one of the controls absent moves nothing.
    if (!grid || !go || !edit)
        return;
    const ui::Rect outer = windowRect();
    // The grid keeps its top-left corner; its bottom-right corner goes 12 pixels inside.
    const ui::Rect g = grid->screenRect();
    grid->move(screenToClient(ui::Rect{g.x, g.y, outer.right() - 12 - g.x, outer.bottom() - 12 - g.y}));
    // Go keeps its size and height; its right edge goes 10 pixels inside.
    const ui::Rect b = go->screenRect();
    // Positions are worked out in screen coordinates and converted just before each move. With the
    // window's right edge at 500 and Go 36 wide, Go starts at 454, and an edit starting at 20
    // becomes 422 wide.
    const ui::Rect newGo{outer.right() - 10 - b.w, b.y, b.w, b.h};
    go->move(screenToClient(newGo));
    // The clause edit stretches to 12 pixels left of Go.
    const ui::Rect e = edit->screenRect();
    edit->move(screenToClient(ui::Rect{e.x, e.y, newGo.x - 12 - e.x, e.h}));
}
