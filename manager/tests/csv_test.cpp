// CSV import and export: the line splitting, the written bytes, the reading of the Part's
// kinds of lines, refusals, files that cannot be opened, and a round trip of awkward strings.
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <random>

#include "CsvText.h"
#include "shop_rows.h"

namespace mgrtest {
namespace {

// The goods table: one field of every type, a unique key on Id.
enum Goods { GId, GName, GPrice, GRatio, GSmall, GFlag, GSeq, GData, GNote, GoodsFields };

void CreateGoods(const std::string &path, const std::vector<std::vector<std::string>> &rows)
{
    CKeld db;
    ASSERT_TRUE(db.CreateField("Id", FIELD_INT, 4) && db.CreateField("Name", FIELD_STRING, 40) &&
                db.CreateField("Price", FIELD_DOUBLE, 8) && db.CreateField("Ratio", FIELD_FLOAT, 4) &&
                db.CreateField("Small", FIELD_SHORT, 2) && db.CreateField("Flag", FIELD_BOOL, 1) &&
                db.CreateField("Seq", FIELD_AUTOINC, 4) && db.CreateField("Data", FIELD_BINARY, 8) &&
                db.CreateField("Note", FIELD_STRING, 40) && db.CreateKey("Id", KEY_UNIQUE, GId, 0, 0, 4))
        << db.GetErrMsg();
    ASSERT_TRUE(db.CreateDB(path.c_str(), "goods")) << db.GetErrMsg();
    for (const auto &row : rows) {
        for (std::size_t k = 0; k < row.size(); ++k)
            db.SetFieldStr(row[k].c_str(), static_cast<int>(k));
        ASSERT_TRUE(db.Insert(nullptr, 0)) << db.GetErrMsg();
    }
    db.CloseDB();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Key 0 is the autoinc field's own; the Id key comes next.
constexpr int KeySeq = 0;
constexpr int KeyId = 1;

// Every record's field texts, in Id order.
std::vector<std::vector<std::string>> Records(const std::string &path)
{
    std::vector<std::vector<std::string>> out;
    for (const Stored &s : ReadAll(path, KeyId))
        out.push_back(s.fields);
    return out;
}

// The fields of a line as Import reads them, written for plainness: split at the commas with
// even quotes before them, each field trimmed at the right and unquoted on its own.
std::vector<std::string> PlainSplit(const std::string &line)
{
    std::vector<std::string> raw(1);
    int quotes = 0;
    for (char c : line) {
        if (c == ',' && quotes % 2 == 0) {
            raw.emplace_back();
            continue;
        }
        quotes += c == '"';
        raw.back() += c;
    }
    for (std::string &f : raw) {
        f.erase(f.find_last_not_of(" \t\r\n\v\f") + 1);
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"') {
            std::string inner;
            for (std::size_t i = 1; i + 1 < f.size(); ++i) {
                inner += f[i];
                if (f[i] == '"' && i + 2 < f.size() && f[i + 1] == '"')
                    ++i;
            }
            f = inner;
        }
    }
    return raw;
}

TEST(CsvLine, SplitsAtCommasOutsideQuotesTrimsTheRightAndUnquotes)
{
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"1,\"Red, Blue\",  42", {"1", "Red, Blue", "  42"}},
        {"", {""}},
        {"abc", {"abc"}},
        {"a  ,b\t, c ", {"a", "b", " c"}},
        {",,", {"", "", ""}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"\"\"\"\"", {"\""}},
        {"\"\"", {""}},
        {"\"", {"\""}},
        // An odd quote keeps the rest of the line in one field.
        {"3,a\"b,c,d", {"3", "a\"b,c,d"}},
        {"\"open,x", {"\"open,x"}},
        {"\"quoted\"  ", {"quoted"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keldman::SplitCsvLine(c.line), c.fields) << c.line;
    const std::vector<std::string> wide = keldman::SplitCsvLine("5" + std::string(200, ','));
    ASSERT_EQ(wide.size(), 201u);
    EXPECT_EQ(wide[0], "5");
    EXPECT_EQ(wide[200], "");
}

TEST(CsvLine, SplitsRandomLinesAsThePlainReadingDoes)
{
    // Lines made of the characters that matter (quotes, commas, blanks, a NUL) and a letter.
    const char alphabet[] = {'"', '"', ',', ',', ' ', '\t', 'a', '\0'};
    std::mt19937 random(7);
    for (int n = 0; n < 5000; ++n) {
        std::string line(random() % 24, ' ');
        for (char &c : line)
            c = alphabet[random() % std::size(alphabet)];
        EXPECT_EQ(keldman::SplitCsvLine(line), PlainSplit(line)) << line;
        // In place, every field is also a C string: a NUL follows it inside the line.
        std::string bytes = line;
        std::vector<std::string_view> fields;
        keldman::SplitCsvLineInPlace(bytes, fields);
        for (std::string_view f : fields) {
            ASSERT_GE(f.data(), bytes.data());
            ASSERT_LE(f.data() + f.size(), bytes.data() + bytes.size());
            EXPECT_EQ(f.data()[f.size()], '\0') << line;
        }
    }
}

TEST(CsvLine, ExportedFieldsReadBackAsTheyWere)
{
    const std::string texts[] = {"plain", "a,b", "\"", "\"\"", "say \"hi\", then \"bye", ",\"", "pad  ", " lead", "x\"y\"z,"};
    std::string line;
    for (const std::string &t : texts) {
        if (!line.empty())
            line += ',';
        keldman::AppendCsvField(line, t, true);
    }
    const std::vector<std::string> back = keldman::SplitCsvLine(line);
    EXPECT_EQ(back, std::vector<std::string>(std::begin(texts), std::end(texts))) << line;
}

using CsvTest = ManagerTest;

TEST_F(CsvTest, ExportWritesEveryRecordInKeyOrderWithCrLf)
{
    const std::string path = Path("goods.tvx");
    CreateGoods(path, {
                          {"7", "", "1.5", "0.25", "-3", "1", "", "", "a \"quoted\", note"},
                          {"2", "Red, Blue", "-2", "3", "70000", "0", "", "", ""},
                      });
    const std::string csv = Path("out.csv");
    Run({path}, [&](CManagerDlg &dlg) {
        std::vector<std::string> captions;
        h.driver.atPump(1, [&] {
            captions.push_back(dlg.caption());
            EXPECT_FALSE(dlg.find(IDC_DELETE)->enabled());
            EXPECT_FALSE(dlg.menu().find(ID_TOOL_EXPORT)->enabled);
            EXPECT_FALSE(dlg.menu().find(ID_FILE_CLOSE)->enabled);
        });
        ChooseKey(dlg, KeyId);
        h.prompts.answerFile(Path("out"));  // the default extension is added
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_EXPORT));
        EXPECT_EQ(h.prompts.last().kind, ui::PromptRecord::SaveFile);
        ASSERT_EQ(captions.size(), 1u);
        EXPECT_EQ(captions[0], "Keld Manager - " + path + " [ is exporting....]");
        EXPECT_EQ(dlg.caption(), "Keld Manager - " + path);
        EXPECT_TRUE(dlg.menu().find(ID_TOOL_EXPORT)->enabled);
        EXPECT_TRUE(dlg.find(IDC_DELETE)->enabled());
        // In the order of the chosen key.
        ChooseKey(dlg, KeySeq);
        h.prompts.answerFile(Path("bySeq.csv"));
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_EXPORT));
        Esc(dlg);
    });
    EXPECT_EQ(ReadFile(Path("bySeq.csv")).substr(0, 2), "7,");
    EXPECT_EQ(ReadFile(csv),
              "2,\"Red, Blue\",-2.00000000000000,3.000000,4464,0,2,,\r\n"
              "7,,1.50000000000000,0.250000,-3,1,1,,\"a \"\"quoted\"\", note\"\r\n");
}

TEST_F(CsvTest, ExportOfAnEmptyTableWritesAnEmptyFile)
{
    const std::string path = Path("goods.tvx");
    CreateGoods(path, {});
    const std::string csv = Path("empty.csv");
    WriteFile(csv, "old contents");
    Run({path}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(csv);
        h.prompts.answer(ui::IDYES);  // replace it
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_EXPORT));
        Esc(dlg);
    });
    ASSERT_TRUE(std::filesystem::exists(csv));
    EXPECT_EQ(ReadFile(csv), "");
}

TEST_F(CsvTest, ExportOntoTheOpenTableFailsWithAMessageAndLeavesItIntact)
{
    const std::string path = Path("goods.tvx");
    CreateGoods(path, {{"1", "One"}, {"2", "Two"}});
    const std::string before = ReadFile(path);
    Run({path}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(path);
        h.prompts.answer(ui::IDYES);  // replace it
        h.prompts.answer(ui::IDOK);
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_EXPORT));
        EXPECT_EQ(h.prompts.last().text, "The file can't be opened for writing!");
        // Nor can a file in a folder that does not exist.
        h.prompts.answerFile((dir / "nowhere" / "out.csv").string());
        h.prompts.answer(ui::IDOK);
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_EXPORT));
        EXPECT_EQ(h.prompts.last().text, "The file can't be opened for writing!");
        EXPECT_EQ(dlg.caption(), "Keld Manager - " + path);
        Esc(dlg);
    });
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Records(path).size(), 2u);
}

TEST_F(CsvTest, AWriteFailureDuringExportIsReportedAndTheWindowRecovers)
{
    const std::string path = Path("goods.tvx");
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({std::to_string(i), "a name long enough to fill the write buffer quickly", "1.5"});
    CreateGoods(path, rows);
    Run({path}, [&](CManagerDlg &dlg) {
        // Writes past 64 KB fail as on a full disk.
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        h.prompts.answerFile(Path("big.csv"));
        h.prompts.answer(ui::IDOK);
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_EXPORT));
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(h.prompts.last().text.rfind("The export stopped: ", 0), 0u) << h.prompts.last().text;
        EXPECT_EQ(dlg.caption(), "Keld Manager - " + path);
        EXPECT_TRUE(dlg.menu().find(ID_TOOL_EXPORT)->enabled);
        EXPECT_TRUE(dlg.find(IDC_ADD)->enabled());
        Esc(dlg);
    });
    EXPECT_EQ(Records(path).size(), 3000u);
}

TEST_F(CsvTest, ImportAppendsOneRecordPerLineAndStartsEachFromEmptyFields)
{
    const std::string path = Path("goods.tvx");
    CreateGoods(path, {{"1", "Shown", "9.5", "1", "1", "1", "", "", "kept?"}});
    const std::string csv = Path("in.csv");
    WriteFile(csv,
              "10,\"Red, Blue\",  42\r\n"           // quoted comma; only the right end is trimmed
              "11\n"                                // a short line inherits nothing
              "12,a\"b,c,7\r\n"                     // an odd quote joins the rest of its line
              "13,x,2.5,0.5,-7,1,999,blob,\"say \"\"hi\"\"\"\n"  // autoinc and binary ignore the text
              "14" + std::string(200, ',') + "\r\n"  // far more separators than fields
              "15,last");                           // no line end
    Run({path}, [&](CManagerDlg &dlg) {
        std::vector<std::string> captions;
        h.driver.atPump(1, [&] {
            captions.push_back(dlg.caption());
            EXPECT_FALSE(dlg.find(IDC_ADD)->enabled());
            EXPECT_FALSE(dlg.menu().find(ID_TOOL_IMPORT)->enabled);
            EXPECT_FALSE(dlg.menu().find(ID_FILE_OPEN)->enabled);
        });
        h.prompts.answerFile(csv);
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_IMPORT));
        EXPECT_EQ(h.prompts.transcript().size(), 1u);  // the file dialog only: nothing was refused
        EXPECT_EQ(h.prompts.last().caption, "Please select a csv file( fields with separator comma ) ");
        ASSERT_EQ(captions.size(), 1u);
        EXPECT_EQ(captions[0], "Keld Manager - " + path + " [ is importing....]");
        EXPECT_EQ(dlg.caption(), "Keld Manager - " + path);
        EXPECT_TRUE(dlg.find(IDC_ADD)->enabled());
        EXPECT_EQ(Count(dlg), "Count:7");
        // On disk while the table is still open: the import flushed it.
        EXPECT_EQ(RecordCount(path), 7);
        Esc(dlg);
    });
    using V = std::vector<std::string>;
    const std::vector<V> all = Records(path);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[1], (V{"10", "Red, Blue", "42.00000000000000", "0.000000", "0", "0", "2", "", ""}));
    EXPECT_EQ(all[2], (V{"11", "", "0.00000000000000", "0.000000", "0", "0", "3", "", ""}));
    EXPECT_EQ(all[3], (V{"12", "a\"b,c,7", "0.00000000000000", "0.000000", "0", "0", "4", "", ""}));
    EXPECT_EQ(all[4], (V{"13", "x", "2.50000000000000", "0.500000", "-7", "1", "5", "", "say \"hi\""}));
    EXPECT_EQ(all[5][GId], "14");
    EXPECT_EQ(all[5][GName], "");
    EXPECT_EQ(all[6][GName], "last");
}

TEST_F(CsvTest, ImportWritesTheSameFileAsEmptyingEveryFieldBeforeEachLine)
{
    // Random lines of every kind (short, long, quoted, refused as duplicates, texts shorter than
    // the ones before), imported through the dialog and, for comparison, by emptying every
    // field, setting the line's fields and inserting, straight through the engine.
    const char *const pieces[] = {"", "1", "2", "-3", " 7 ", "1.5", "abc", "a much longer text than most",
                                  "\"a,b\"", "\"x\"\"y\"", "\"", "\"\"", "  ", "q\"", "Z"};
    std::mt19937 random(20261217);
    std::string bytes;
    std::vector<std::string> lines;
    for (int n = 0; n < 400; ++n) {
        std::string line;
        const int fields = static_cast<int>(random() % 13);
        for (int k = 0; k < fields; ++k) {
            if (k)
                line += ',';
            line += k == 0 ? std::to_string(random() % 150) : pieces[random() % std::size(pieces)];
        }
        lines.push_back(line);
        bytes += line + (random() % 2 ? "\r\n" : "\n");
    }
    const std::string imported = Path("imported.tvx");
    const std::string direct = Path("direct.tvx");
    CreateGoods(imported, {});
    CreateGoods(direct, {});
    const std::string csv = Path("random.csv");
    WriteFile(csv, bytes);
    Run({imported}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(csv);
        h.prompts.answer(ui::IDOK);  // some lines are refused
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_IMPORT));
        Esc(dlg);
    });
    {
        CKeld db;
        ASSERT_TRUE(db.OpenDB(direct.c_str(), CFile::modeReadWrite | CFile::shareDenyNone));
        for (const std::string &line : lines) {
            for (int k = 0; k < GoodsFields; ++k)
                db.SetFieldStr("", k);
            const std::vector<std::string> fields = PlainSplit(line);
            for (std::size_t k = 0; k < fields.size() && k < GoodsFields; ++k)
                db.SetFieldStr(fields[k].c_str(), static_cast<int>(k));
            db.Insert(nullptr, 0);
        }
        db.CloseDB();
    }
    EXPECT_EQ(Records(imported), Records(direct));
    EXPECT_EQ(ReadFile(imported), ReadFile(direct));
}

TEST_F(CsvTest, ImportReportsTheLinesTheTableRefused)
{
    const std::string path = Path("goods.tvx");
    CreateGoods(path, {{"1", "One"}});
    const std::string csv = Path("in.csv");
    WriteFile(csv, "2,Two\n1,Duplicate\n\n\n3,Three\n");  // the second empty line repeats Id 0
    Run({path}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(csv);
        h.prompts.answer(ui::IDOK);
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_IMPORT));
        EXPECT_EQ(h.prompts.last().text, "Imported 3 records, refused 2 lines.");
        EXPECT_EQ(h.prompts.last().caption, "");
        EXPECT_EQ(Count(dlg), "Count:4");
        Esc(dlg);
    });
    const auto all = Records(path);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0][GId], "0");  // the empty line: one empty field 0
    EXPECT_EQ(all[0][GName], "");
    EXPECT_EQ(all[3][GName], "Three");
}

// The import's records reach the table together at its end. When they cannot (the file may
// not grow: a full disk), keldman says so and the file keeps the table it held; the records
// stay in memory and arrive once the table can be written (here when it is closed).
TEST_F(CsvTest, AnImportThatCannotBeWrittenSaysSoAndLeavesTheFileAsItWas)
{
    const std::string path = Path("goods.tvx");
    CreateGoods(path, {{"1", "One"}});
    const std::string csv = Path("in.csv");
    std::string lines;
    for (int i = 2; i < 3002; ++i)
        lines += std::to_string(i) + ",\"a name long enough to need some room\",2.5\r\n";
    WriteFile(csv, lines);
    const std::string before = ReadFile(path);
    Run({path}, [&](CManagerDlg &dlg) {
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = before.size() + 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        h.prompts.answerFile(csv);
        h.prompts.answer(ui::IDOK);
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_IMPORT));
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, previous);
        const std::string text = h.prompts.last().text;
        EXPECT_EQ(text.rfind("Imported 3000 records, refused 0 lines.\nThe table could not be written: ", 0), 0u) << text;
        // What the file held is untouched (the part of the new end that fitted does not count).
        EXPECT_TRUE(ReadFile(path).substr(0, before.size()) == before);
        EXPECT_EQ(dlg.caption(), "Keld Manager - " + path);
        EXPECT_TRUE(dlg.menu().find(ID_TOOL_IMPORT)->enabled);
        Esc(dlg);
    });
    // The import is one change: what it could not write is undone as a whole.
    EXPECT_EQ(Records(path).size(), 1u);
}

TEST_F(CsvTest, ImportOfAFileThatCannotBeOpenedSaysSo)
{
    const std::string path = Path("goods.tvx");
    CreateGoods(path, {{"1", "One"}});
    Run({path}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(Path("missing.csv"));
        h.prompts.answer(ui::IDOK);
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_IMPORT));
        EXPECT_EQ(h.prompts.last().text, "The file can't be opened for reading!");
        EXPECT_EQ(Count(dlg), "Count:1");
        // A cancelled choice does nothing but refresh the count.
        h.prompts.answerCancel();
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_IMPORT));
        EXPECT_EQ(Count(dlg), "Count:1");
        Esc(dlg);
    });
    EXPECT_EQ(Records(path).size(), 1u);
}

TEST_F(CsvTest, StringsWithQuotesAndCommasSurviveExportAndImport)
{
    const std::string names[] = {"a,b", "\"", "\"\"", "say \"hi\", then \"bye", ",\"", "pad  ", "x\"y\"z,", "odd\"one"};
    std::vector<std::vector<std::string>> rows;
    int id = 1;
    for (const std::string &n : names)
        rows.push_back({std::to_string(id++), n, "1.25", "0.5", "3", "1", "", "", n + "|" + n});
    const std::string source = Path("source.tvx");
    const std::string target = Path("target.tvx");
    CreateGoods(source, rows);
    CreateGoods(target, {});
    const std::string csv = Path("trip.csv");
    Run({source}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(csv);
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_EXPORT));
        h.prompts.answerFile(target);
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_OPEN));
        h.prompts.answerFile(csv);
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_IMPORT));
        EXPECT_EQ(Count(dlg), "Count:8");
        Esc(dlg);
    });
    EXPECT_EQ(Records(target), Records(source));
}

} // namespace
} // namespace mgrtest
