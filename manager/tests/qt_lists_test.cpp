// The record list and the query window on screen (Qt's offscreen platform): each loads on its
// timer while its modal loop runs, and the rows reach the Qt grid.
#include "CListDlg.h"
#include "CQueryDlg.h"
#include "qtui/qt_runtime.h"
#include "shop_rows.h"

namespace mgrtest {
namespace {

int g_argc = 1;
char g_arg0[] = "keldman_qt_lists";
char *g_argv[] = {g_arg0, nullptr};

TEST_F(ManagerTest, ListAndQueryLoadOnScreen)
{
    const std::string table = Path("shop.tvx");
    CreateShop(table, ShopRows());
    ui::qt::Runtime rt(g_argc, g_argv);
    ui::reportFailuresToGTest(rt.app());
    CManagerDlg dlg(rt.app());
    dlg.SetCommandLine({"keldman", table});
    dlg.createModeless();
    rt.app().pump();

    // The list: read once loaded, then closed.
    std::vector<std::string> names;
    rt.app().singleShot(800, [&] {
        auto *list = dynamic_cast<CDbListDlg *>(rt.app().topModal());
        ASSERT_NE(list, nullptr);
        for (int r = 1; r < list->m_grid.GetRowCount(); ++r)
            names.push_back(list->m_grid.GetItemText(r, Name + 1).str());
        list->onCancel();
    });
    dlg.OnListAllRecords();
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Bert", "anna", "Carl", "ANNA"}));

    // The query: Go runs the progress dialog, which ends itself once the rows are in.
    int rows = 0;
    std::string last;
    rt.app().singleShot(300, [&] {
        auto *query = dynamic_cast<CQueryDlg *>(rt.app().topModal());
        ASSERT_NE(query, nullptr);
        query->get<ui::Edit>(1026).setText("Qty>=20");
        query->OnGo();
        rows = query->m_grid.GetRowCount();
        last = query->m_grid.GetItemText(rows - 1, Name + 1).str();
        query->onCancel();
    });
    dlg.OnToolQuery();
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(last, "Carl");
    dlg.destroy();
}

} // namespace
} // namespace mgrtest
