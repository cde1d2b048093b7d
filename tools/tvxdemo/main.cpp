// tvxdemo CSV OUT.tvx: builds the demo table. The schema is fixed here; the rows come
// from a CSV file in the manager's import format (no header line, fields in field order,
// "," separating only outside double quotes, quotes around a field removed).

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CKeld.h"

namespace {

bool DefineSchema(CKeld &db)
{
    KEY_INFO byCategory{};
    std::snprintf(byCategory.name, sizeof byCategory.name, "%s", "CategoryName");
    byCategory.partCount = 2;
    byCategory.keyType = KEY_DUPLICATE;
    byCategory.fieldNo[0] = 2;   // Category
    byCategory.caseMode[0] = CASE_IGNORE;
    byCategory.length[0] = 16;
    byCategory.fieldNo[1] = 1;   // Name
    byCategory.caseMode[1] = CASE_IGNORE;
    byCategory.length[1] = 24;

    return db.CreateField("ID", FIELD_AUTOINC, 4) &&        // key 0: ID, unique
           db.CreateField("Name", FIELD_STRING, 24) &&
           db.CreateField("Category", FIELD_STRING, 16) &&
           db.CreateField("Price", FIELD_DOUBLE, 8) &&
           db.CreateField("Quantity", FIELD_INT, 4) &&
           db.CreateField("InStock", FIELD_BOOL, 1) &&
           db.CreateField("Notes", FIELD_BINARY, 8) &&
           db.CreateKey("Name", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 24) &&
           db.CreateKey(byCategory) &&
           db.CreateKey("Price", KEY_DUPLICATE, 3, 0, 0, 0);
}

// Splits one line as the manager's import does.
std::vector<std::string> SplitLine(const std::string &line)
{
    std::vector<std::string> fields;
    std::string cur;
    int quotes = 0;
    for (char c : line) {
        if (c == '"')
            ++quotes;
        if (c == ',' && quotes % 2 == 0) {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    fields.push_back(cur);
    for (auto &f : fields) {
        while (!f.empty() && (f.back() == ' ' || f.back() == '\t' || f.back() == '\r'))
            f.pop_back();
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"')
            f = f.substr(1, f.size() - 2);
    }
    return fields;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tvxdemo ROWS.csv OUT.tvx\n");
        return 2;
    }
    std::ifstream csv(argv[1]);
    if (!csv) {
        std::fprintf(stderr, "tvxdemo: cannot read %s\n", argv[1]);
        return 1;
    }
    CKeld db;
    if (!DefineSchema(db) || !db.CreateDB(argv[2], "Demo table: a small shop's stock")) {
        std::fprintf(stderr, "tvxdemo: %s\n", db.GetErrMsg());
        return 1;
    }
#if KELD_DEMO_ROWS
    std::string line;
    int lineNo = 0, refused = 0;
    while (std::getline(csv, line)) {
        ++lineNo;
        if (line.empty())
            continue;
        const auto fields = SplitLine(line);
        for (std::size_t i = 0; i < fields.size(); ++i)
            db.SetFieldStr(fields[i].c_str(), static_cast<int>(i));
        if (!db.Insert(nullptr, 0)) {
            std::fprintf(stderr, "tvxdemo: line %d refused: %s\n", lineNo, db.GetErrMsg());
            ++refused;
        }
    }
    db.CloseDB();
    return refused ? 1 : 0;
#else
    (void)SplitLine;   // the schema alone
    db.CloseDB();
    return 0;
#endif
}
