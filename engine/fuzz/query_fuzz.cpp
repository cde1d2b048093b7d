// Fuzz target for CKeldQuery::Query: every input is one clause run against a small table
// with keyed and unkeyed fields of every type. A clause must either fill a result set of
// existing records or fail with a message.

#include "CKeld.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Owns a temporary directory and the one table in it. Setup failures abort, so a constructed
// object holds an open table with all 60 rows.
class FuzzTable {
public:
    FuzzTable()
    {
        // mkdtemp replaces the six X's in place, so the template must be a writable string;
        // afterwards it holds the real directory name.
        std::string tmpl = (std::filesystem::temp_directory_path() / "keldqfuzzXXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        m_dir = tmpl;
        // Fields are numbered from 0 in creation order, and the CreateKey calls and the
        // SetFieldStr calls below use those numbers: name is 3, code is 5, "first name" is 11.
        // Inserting a field in the middle shifts them all.
        const bool defined =
            db.CreateField("id", FIELD_AUTOINC, 4) && db.CreateField("n", FIELD_INT, 4) &&
            db.CreateField("m", FIELD_INT, 4) && db.CreateField("name", FIELD_STRING, 16) &&
            db.CreateField("note", FIELD_STRING, 40) && db.CreateField("code", FIELD_STRING, 8) &&
            db.CreateField("d", FIELD_DOUBLE, 8) && db.CreateField("f", FIELD_FLOAT, 4) &&
            db.CreateField("b", FIELD_BOOL, 1) && db.CreateField("s", FIELD_SHORT, 2) &&
            db.CreateField("blob", FIELD_BINARY, 8) && db.CreateField("first name", FIELD_STRING, 10) &&
            db.CreateKey("n", KEY_DUPLICATE, 1, 0, 0, 0) && db.CreateKey("name", KEY_DUPLICATE, 3, CASE_IGNORE, 0, 16) &&
            db.CreateKey("code", KEY_UNIQUE, 5, CASE_SENSITIVE, 0, 8) && db.CreateKey("d", KEY_DUPLICATE, 6, 0, 0, 0) &&
            db.CreateKey("f", KEY_DUPLICATE, 7, 0, 0, 0) && db.CreateKey("b", KEY_DUPLICATE, 8, 0, 0, 0) &&
            db.CreateKey("s", KEY_DUPLICATE, 9, 0, 0, 0);
        if (!defined || !db.CreateDB((m_dir + "/fuzz.tvx").c_str(), "fuzz"))
            std::abort();
        const char *names[] = {"apple", "Apple", "banana", "a OR b", "a_b", "%", "", "[x]", "it's", "zeta"};
        // Row values stay in range and repeat on purpose under the duplicate keys: n runs from -6
        // to 6, s from -30000 to 29000, which fits a short. Only code must differ per row, as its
        // key is unique. For i = 5, n is -1, d and f are 0.75, and note is names[35 % 10],
        // "banana".
        for (int i = 0; i < 60; ++i) {
            const std::string code = "c" + std::to_string(i);
            const std::string num = std::to_string(i % 13 - 6);
            const std::string real = std::to_string((i % 9) * 0.75 - 3);
            db.SetFieldStr(num.c_str(), 1);
            db.SetFieldStr(std::to_string(i * 3).c_str(), 2);
            db.SetFieldStr(names[i % 10], 3);
            db.SetFieldStr(names[(i * 7) % 10], 4);
            db.SetFieldStr(code.c_str(), 5);
            db.SetFieldStr(real.c_str(), 6);
            db.SetFieldStr(real.c_str(), 7);
            db.SetFieldStr(std::to_string(i % 2).c_str(), 8);
            db.SetFieldStr(std::to_string(i * 1000 - 30000).c_str(), 9);
            db.SetFieldStr(names[(i * 3) % 10], 11);
            if (!db.Insert(nullptr, 0))
                std::abort();
        }
    }
    ~FuzzTable()
    {
        // The table is closed before its directory is deleted. An abort skips this destructor and
        // leaves the directory behind.
        db.CloseDB();
        std::filesystem::remove_all(m_dir);
    }

    CKeld db;

private:
    std::string m_dir;
};

FuzzTable &Table()
{
    // Built on the first call and shared by every later input in the process.
    static FuzzTable table;
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A null data pointer gives an empty clause. Query receives a C string, so bytes after an
    // embedded NUL are not seen.
    const std::string clause(reinterpret_cast<const char *>(data), data ? size : 0);
    CKeld &db = Table().db;
    CKeldQuery q(&db);
    if (q.Query(clause.c_str())) {
        // More results than records would mean that some record was listed twice or does not
        // exist.
        if (q.GetCount() > db.GetRecordNum())
            std::abort();
        for (bool more = q.MoveFirst(); more; more = q.MoveNext())
            db.GetFieldStr(3);
    } else if (q.GetErrMsg()[0] == 0) {
        std::abort();   // a failure always says why
    }
    return 0;
}
