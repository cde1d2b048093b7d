// keldman_csv_bench [records] [work folder] [screen]
//
// Builds a table of `records` rows (default 100,000), then times, through the main dialog run
// headless (every record pumps, as on screen): Export to CSV, Import of that CSV into an empty
// table of the same definition, List all records and a query fill of every record. Beside each
// job it times the engine calls the job cannot do without, made directly on the same table
// (what is left above them is keldman's own), and the sqlite3 shell (.mode csv) importing and
// exporting the same rows when it is installed. Prints one Markdown table. With "screen" as the
// third argument it also fills the record list and the query grid on Qt (its offscreen platform
// unless QT_QPA_PLATFORM says otherwise), where the grid's auto-size measures every text.
#include <unistd.h>

#include <thread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CKeldQuery.h"
#include "CListDlg.h"
#include "CManagerApp.h"
#include "CManagerDlg.h"
#include "CProgressDlg.h"
#include "CQueryDlg.h"
#include "resource.h"
#include "qtui/qt_runtime.h"
#include "ui/headless.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Define(CKeld &db)
{
    return db.CreateField("Id", FIELD_INT, 4) && db.CreateField("Name", FIELD_STRING, 30) &&
           db.CreateField("Price", FIELD_DOUBLE, 8) && db.CreateField("Qty", FIELD_INT, 4) &&
           db.CreateField("Note", FIELD_STRING, 40) && db.CreateKey("Id", KEY_UNIQUE, 0, 0, 0, 4);
}

// Builds the table in one write batch, as the import does; the field texts are made first,
// so *seconds times the engine calls alone (SetFieldStr and Insert, and the batch's end).
bool Build(const std::string &path, int records, double *seconds)
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(records) * 5);
    for (int i = 0; i < records; ++i) {
        const std::string id = std::to_string(i + 1);
        texts.push_back(id);
        texts.push_back("Name " + id);
        texts.push_back(std::to_string((i % 1000) + 0.25));
        texts.push_back(std::to_string(i % 97));
        texts.push_back("a \"note\", number " + id);
    }
    CKeld db;
    if (!Define(db) || !db.CreateDB(path.c_str(), "bench"))
        return false;
    bool ok = true;
    *seconds = Seconds([&] {
        CKeldWriteBatch batch(db);
        for (std::size_t r = 0; ok && r < static_cast<std::size_t>(records); ++r) {
            for (int f = 0; f < 5; ++f)
                db.SetFieldStr(texts[r * 5 + static_cast<std::size_t>(f)].c_str(), f);
            ok = db.Insert(nullptr, 0);
        }
        batch.Finish();
    });
    db.CloseDB();
    return ok;
}

// Runs keldman on `table` and hands the main dialog to `steps`, which must end it.
void RunManager(const std::string &table, const std::function<void(ui::Headless &, CManagerDlg &)> &steps)
{
    ui::Headless h;
    h.app.setFailureHook([](const std::string &what) {
        std::fprintf(stderr, "window model: %s\n", what.c_str());
        std::exit(2);
    });
    h.driver.thenModal([&](ui::Window &w) {
        auto &dlg = dynamic_cast<CManagerDlg &>(w);
        steps(h, dlg);
        h.driver.key(dlg, ui::KeyEscape);
    });
    CManagerApp app(h.app, {"keldman", table});
    app.InitInstance();
}

// Reads every field text of the current record, as the export and the fills do.
std::size_t ReadFields(CKeld &db, int fields)
{
    std::size_t bytes = 0;
    for (int i = 0; i < fields; ++i)
        bytes += std::strlen(db.GetFieldStr(i));
    return bytes;
}

// The engine's part of Export and List all: every record in key order, every field's text.
double EngineWalk(const std::string &table)
{
    CKeld db;
    if (!db.OpenDB(table.c_str(), CFile::modeReadWrite | CFile::shareDenyNone))
        return -1;
    std::size_t bytes = 0;
    const double t = Seconds([&] {
        const int fields = db.GetFieldNum();
        for (bool found = db.GetFirst(0, nullptr, 0); found; found = db.GetNext(0, nullptr, 0))
            bytes += ReadFields(db, fields);
    });
    db.CloseDB();
    return bytes > 0 ? t : -1;
}

// The engine's part of the query fill: every hit of the set in turn, every field's text.
double EngineQueryWalk(const std::string &table, const char *clause)
{
    CKeld db;
    if (!db.OpenDB(table.c_str(), CFile::modeReadWrite | CFile::shareDenyNone))
        return -1;
    CKeldQuery query;
    query.SetDB(&db);
    if (!query.Query(clause))
        return -1;
    std::size_t bytes = 0;
    const double t = Seconds([&] {
        const int fields = db.GetFieldNum();
        for (bool found = query.MoveFirst(); found; found = query.MoveNext())
            bytes += ReadFields(db, fields);
    });
    db.CloseDB();
    return bytes > 0 ? t : -1;
}

// A fill window whose first timer tick (the whole fill) is timed: the record list, which the
// bench closes after it, and the query's progress dialog, which ends itself when the rows are in.
template <class Window, bool kCloseAfterFill> class TimedFill : public Window {
public:
    using Window::Window;
    double seconds = -1;
    void onTimer(int id) override
    {
        const bool first = !this->m_bStarted;
        const double t = Seconds([&] { Window::onTimer(id); });
        if (first) {
            seconds = t;
            if constexpr (kCloseAfterFill)
                this->onCancel();
        }
    }
};
using TimedList = TimedFill<CDbListDlg, true>;
using TimedProgress = TimedFill<CProgressDlg, false>;

struct ScreenTimes {
    double list = -1, listAutoSize = -1, query = -1, queryAutoSize = -1;
};

// List all and the query fill on Qt, as on screen.
ScreenTimes OnScreen(const std::string &table, const char *clause)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "keldman_csv_bench";
    static char *argv[] = {arg0, nullptr};
    ui::qt::Runtime rt(argc, argv);
    ScreenTimes times;
    CManagerDlg main(rt.app());
    main.SetCommandLine({"keldman", table});
    main.createModeless();
    rt.app().pump();
    {
        TimedList list(rt.app(), &main);
        list.m_strCaption = main.m_strPath;
        list.m_nKey = 0;
        list.doModal();
        times.list = list.seconds;
        times.listAutoSize = Seconds([&] { list.m_grid.AutoSize(); });
    }
    {
        CQueryDlg query(rt.app(), &main);
        query.createModeless();
        if (query.m_query.Query(clause)) {
            TimedProgress progress(query, &query.m_query, &query.m_grid);
            progress.doModal();
            times.query = progress.seconds;
            times.queryAutoSize = Seconds([&] { query.m_grid.AutoSize(); });
        }
        query.destroy();
    }
    main.destroy();
    return times;
}

std::string Cell(double seconds)
{
    if (seconds < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

long FileSize(const std::string &path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long>(n);
}

} // namespace

int main(int argc, char **argv)
{
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string work = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "keldman_benchXXXXXX").string();
    if (argc <= 2 && !mkdtemp(work.data()))
        return 1;
    std::filesystem::create_directories(work);
    const std::string table = work + "/bench.tvx";
    const std::string copy = work + "/copy.tvx";
    const std::string csv = work + "/bench.csv";
    const std::string back = work + "/copy.csv";
    std::filesystem::remove(table);
    std::filesystem::remove(copy);

    double build = 0;
    if (!Build(table, records, &build)) {
        std::fprintf(stderr, "building the table failed\n");
        return 1;
    }
    {
        CKeld db;
        Define(db);
        db.CreateDB(copy.c_str(), "copy");
        db.CloseDB();
    }

    const char *const clause = "Id>0";
    double exportTime = 0, importTime = 0, listTime = 0, queryTime = 0;
    std::int64_t listPumps = 0, queryPumps = 0;
    std::string count;
    RunManager(table, [&](ui::Headless &h, CManagerDlg &dlg) {
        h.prompts.answerFile(csv);
        exportTime = Seconds([&] { h.driver.menu(dlg, ID_TOOL_EXPORT); });
        h.driver.thenModal([&](ui::Window &list) {
            const std::int64_t pumps = h.app.pumpCount();
            listTime = Seconds([&] { h.driver.advance(200); });
            listPumps = h.app.pumpCount() - pumps;
            h.driver.key(list, ui::KeyEscape);
        });
        h.driver.menu(dlg, ID_TOOL_LISTALL);
        h.driver.thenModal([&](ui::Window &query) {
            h.driver.setText(query, 1026, clause);
            h.driver.thenModal([&](ui::Window &) {
                const std::int64_t pumps = h.app.pumpCount();
                queryTime = Seconds([&] { h.driver.advance(200); });
                queryPumps = h.app.pumpCount() - pumps;
            });
            h.driver.click(query, 1011);
            h.driver.key(query, ui::KeyEscape);
        });
        h.driver.menu(dlg, ID_TOOL_QUERY);
    });
    RunManager(copy, [&](ui::Headless &h, CManagerDlg &dlg) {
        h.prompts.answerFile(csv);
        importTime = Seconds([&] { h.driver.menu(dlg, ID_TOOL_IMPORT); });
        count = h.driver.text(dlg, IDC_COUNT);
    });

    const double walk = EngineWalk(table);
    const double queryWalk = EngineQueryWalk(table, clause);

    double sqlImport = -1, sqlExport = -1;
    const bool sqlite = std::system("command -v sqlite3 > /dev/null 2>&1") == 0;
    if (sqlite) {
        const std::string db = work + "/bench.sqlite";
        std::filesystem::remove(db);
        std::system(("sqlite3 '" + db + "' 'create table t(Id integer primary key, Name text, Price real, Qty integer, Note text)'").c_str());
        sqlImport = Seconds([&] {
            std::system(("sqlite3 '" + db + "' -cmd '.mode csv' '.import " + csv + " t'").c_str());
        });
        sqlExport = Seconds([&] {
            std::system(("sqlite3 '" + db + "' -cmd '.mode csv' -cmd '.output " + back + "' 'select * from t'").c_str());
        });
    }

    std::printf("keldman CSV bench: %d records, %u cores; table built through the engine in %.2f s\n\n", records,
                std::thread::hardware_concurrency(), build);
    std::printf("| job | keldman | engine calls alone | sqlite3 shell |\n|---|---|---|---|\n");
    std::printf("| export to CSV | %s | %s (walk, field texts) | %s |\n", Cell(exportTime).c_str(), Cell(walk).c_str(),
                Cell(sqlExport).c_str());
    std::printf("| import from CSV | %s | %s (field texts, Insert: the build) | %s |\n", Cell(importTime).c_str(),
                Cell(build).c_str(), Cell(sqlImport).c_str());
    std::printf("| list all records | %s | %s (walk, field texts) | - |\n", Cell(listTime).c_str(), Cell(walk).c_str());
    std::printf("| query fill (%s) | %s | %s (set moves, field texts) | - |\n", clause, Cell(queryTime).c_str(),
                Cell(queryWalk).c_str());
    std::printf("\nexport: %ld bytes (sqlite3: %ld); import: %s; pumps: list %lld, query %lld%s\n", FileSize(csv),
                sqlite ? FileSize(back) : -1L, count.c_str(), static_cast<long long>(listPumps),
                static_cast<long long>(queryPumps), sqlite ? "" : "; sqlite3 shell not installed: no comparison");
    if (argc > 3 && std::string(argv[3]) == "screen") {
        const ScreenTimes screen = OnScreen(table, clause);
        std::printf("\nOn Qt (%s): list all records %s (its closing auto-size of the grid, timed once more: %s); "
                    "query fill %s, then the grid's auto-size %s\n",
                    std::getenv("QT_QPA_PLATFORM"), Cell(screen.list).c_str(), Cell(screen.listAutoSize).c_str(),
                    Cell(screen.query).c_str(), Cell(screen.queryAutoSize).c_str());
    }
    if (argc <= 2)
        std::filesystem::remove_all(work);
    return 0;
}
