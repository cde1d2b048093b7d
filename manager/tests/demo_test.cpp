// The demo table that scripts/run opens without an argument shows its rows in keldman.
#include "manager_fixture.h"

namespace mgrtest {
namespace {

TEST_F(ManagerTest, TheDemoTableOpensWithItsRows)
{
    const std::string demo = KELD_DEMO_TABLE;
    ASSERT_TRUE(std::filesystem::exists(demo)) << demo;
    // A copy, so that the build's table stays as generated.
    const std::string path = Path("demo.tvx");
    std::filesystem::copy_file(demo, path);
    Run({path}, [&](CManagerDlg &dlg) {
        EXPECT_EQ(dlg.caption(), "Keld Manager - " + path);
        EXPECT_EQ(h.prompts.transcript().size(), 0u);
        EXPECT_NE(Count(dlg), "Count:0");
        EXPECT_GT(dlg.m_cboIndex->count(), 1);
        EXPECT_NE(Content(dlg, 1), "");
        Click(dlg, IDC_LAST);
        EXPECT_NE(Content(dlg, 1), "");
        Esc(dlg);
    });
}

} // namespace
} // namespace mgrtest
