// Every refusal of the lifecycle and schema members: its exact text, its result, and
// that it leaves the definitions (and any file) as they were.

#include <array>
#include <cstring>
#include <functional>

#include "keld_test_support.h"

using namespace keldtest;

namespace {

// What a closed object's definitions look like from outside.
struct Snapshot {
    // One string per slot, "type/size/name" for fields and "length/part count/name" for keys, so
    // the defaulted comparison notices a change in any of these values in any slot.
    std::vector<std::string> fields, keys;
    bool operator==(const Snapshot &) const = default;
};

// Every slot is asked, not just the used ones, because a closed object reports -1 fields and 0
// keys whatever is defined on it. Both loops include the maximum itself, so a definition that
// landed just past the last regular slot would show too. Joining the pieces copies each name at
// once, so a later accessor call can't alter the snapshot.
Snapshot Take(CKeld &db)
{
    Snapshot s;
    for (int i = 0; i <= KELD_MAX_FIELDS; ++i)
        s.fields.push_back(std::to_string(db.GetFieldType(i)) + "/" + std::to_string(db.GetFieldSize(i)) + "/" +
                           db.GetFieldName(i));
    for (int k = 0; k <= KELD_MAX_KEYS; ++k)
        s.keys.push_back(std::to_string(db.GetKeyLen(k)) + "/" + std::to_string(db.GetKeyFieldNum(k)) + "/" +
                         db.GetKeyName(k));
    return s;
}

// Each part is {field number, length, case mode}; the start stays 0 from the zeroed struct. The
// part count serves as the write index and isn't checked against the arrays, so keep the lists
// short. A name that doesn't fit is cut and still terminated, which is why the case with an
// unterminated name fills the array itself.
KEY_INFO Info(const char *name, std::initializer_list<std::array<short, 3>> parts, short type = KEY_DUPLICATE)
{
    KEY_INFO info{};
    std::snprintf(info.name, sizeof info.name, "%s", name);
    info.keyType = type;
    for (const auto &p : parts) {
        info.fieldNo[info.partCount] = p[0];
        info.length[info.partCount] = p[1];
        info.caseMode[info.partCount] = p[2];
        ++info.partCount;
    }
    return info;
}

// One row of the table: setup prepares a new object, call makes the one attempt that must return
// false, and the object is then compared with text and openAfter.
struct Refusal {
    const char *what;
    std::function<void(CKeld &)> setup;       // definitions made before the refused call
    std::function<bool(CKeld &)> call;
    const char *text;                         // nullptr: the refusal sets no text
    // Expected IsDBOpen() after the refused call. It is true where setup had already opened a
    // table, and also for the empty file, where OpenDB returns false yet leaves the object open.
    bool openAfter = false;
};

// The rows depend on these positions: 0 is an int, 1 a string, 2 a binary field that can't be a
// key, and 3 is the first number out of range. A failed ASSERT here leaves only this helper, not
// the test that called it.
void ThreeFields(CKeld &db)
{
    ASSERT_TRUE(db.CreateField("Code", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("Name", FIELD_STRING, 50));
    ASSERT_TRUE(db.CreateField("Blob", FIELD_BINARY, 0));
}

void OneKey(CKeld &db)
{
    ThreeFields(db);
    ASSERT_TRUE(db.CreateKey("k", KEY_DUPLICATE, 0, 0, 0, 0));
}

// Uses up all ten key slots with k0 to k9 on the string field. The rows that follow it ask for
// "k10", a free name on a valid field, so only the key count can be the reason for refusal.
void TenKeys(CKeld &db)
{
    ThreeFields(db);
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(db.CreateKey(("k" + std::to_string(k)).c_str(), KEY_DUPLICATE, 1, 1, 0, 10));
}

void NoSetup(CKeld &) {}

// Keeps one table open in m_holder while a test runs, so that creating over that file has to fail,
// and remembers the file's bytes to prove that the failed attempt didn't alter it.
class Refusals : public TempDirTest {
protected:
    // A table file that another object holds open with 66 for the whole test.
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_held = Path("held.tvx");
        CKeld maker;
        OneKey(maker);
        ASSERT_TRUE(maker.CreateDB(m_held.c_str(), "held"));
        maker.CloseDB();
        // Read after the maker has closed and before the holder opens, so this is the finished
        // file with no object working on it.
        m_heldBytes = ReadBytes(m_held);
        ASSERT_TRUE(m_holder.OpenDB(m_held.c_str(), kOpenShared));
    }
    // Opens a fresh table on db so that the definition members meet an open object.
    std::function<void(CKeld &)> OpenTable()
    {
        // The counter advances when the setup runs, not when the row is built, so each open-table
        // row gets a file of its own: open0.tvx, open1.tvx and so on. The lambda keeps a pointer
        // to the fixture and must not outlive it.
        return [this](CKeld &db) {
            OneKey(db);
            ASSERT_TRUE(db.CreateDB(Path("open" + std::to_string(m_tables++) + ".tvx").c_str(), ""));
        };
    }
    std::vector<Refusal> Cases();

    std::string m_held;
    Bytes m_heldBytes;
    CKeld m_holder;
    int m_tables = 0;
};

// Rows don't depend on each other's definitions, since the test gives each a new CKeld, but they
// share the temporary folder, so a row that makes a file needs a name no other row uses. Apart
// from the condition it tests, a row's input should be valid, or another refusal could answer
// first.
std::vector<Refusal> Refusals::Cases()
{
    return {
        // Creating and opening table files.
        {"create without keys", ThreeFields, [this](CKeld &db) { return db.CreateDB(Path("nokey.tvx").c_str(), ""); },
         "Create Index error,please CreateKey first!"},
        {"create in a missing folder", OneKey,
         [this](CKeld &db) { return db.CreateDB(Path("no/such/t.tvx").c_str(), ""); }, "can't create file "},
        {"create over a held file", OneKey, [this](CKeld &db) { return db.CreateDB(m_held.c_str(), ""); },
         "can't create file "},
        {"create without a path", OneKey, [](CKeld &db) { return db.CreateDB(nullptr, ""); }, "can't create file "},
        {"create on an open object", OpenTable(),
         [this](CKeld &db) { return db.CreateDB(Path("second.tvx").c_str(), ""); },
         "one file is opened,you must close it before you open another file!", true},
        {"open a missing file", NoSetup,
         [this](CKeld &db) { return db.OpenDB(Path("missing.tvx").c_str(), kOpenShared); }, "file can't be  opened!"},
        {"open a folder", NoSetup, [this](CKeld &db) { return db.OpenDB(m_dir.c_str(), kOpenShared); },
         "file can't be  opened!"},
        {"open without a path", NoSetup, [](CKeld &db) { return db.OpenDB(nullptr, kOpenShared); },
         "file can't be  opened!"},
        {"open an empty file", NoSetup,
         [this](CKeld &db) {
             // A file of zero bytes exists and can be opened, so the call gets further than it
             // does for a missing file and ends with a different text.
             WriteBytes(Path("empty.tvx"), {});
             return db.OpenDB(Path("empty.tvx").c_str(), kOpenShared);
         },
         "key not found", true},

        // Fields.
        {"field on an open table", OpenTable(), [](CKeld &db) { return db.CreateField("x", FIELD_INT, 0); },
         "must do before create db", true},
        {"129th field", [](CKeld &db) {
             // Fills slots 0 to 127. All 128 must be accepted, and the next one is refused,
             // although the text speaks of less than 128.
             for (int i = 0; i < 128; ++i)
                 ASSERT_TRUE(db.CreateField(("f" + std::to_string(i)).c_str(), FIELD_BOOL, 0));
         },
         [](CKeld &db) { return db.CreateField("one more", FIELD_BOOL, 0); }, "Field count must less than 128  "},
        {"field name taken (case)", ThreeFields, [](CKeld &db) { return db.CreateField(" NAME ", FIELD_INT, 0); },
         "The FieldName exist already!"},
        {"string size 0", ThreeFields, [](CKeld &db) { return db.CreateField("s", FIELD_STRING, 0); },
         "field length must between 1 and 1024"},
        {"string size 1025", ThreeFields, [](CKeld &db) { return db.CreateField("s", FIELD_STRING, 1025); },
         "field length must between 1 and 1024"},
        {"second autoinc", [](CKeld &db) { ASSERT_TRUE(db.CreateField("A", FIELD_AUTOINC, 0)); },
         [](CKeld &db) { return db.CreateField("B", FIELD_AUTOINC, 0); }, "Too many AutoInc fields"},
        {"field name of 32 characters", ThreeFields,
         [](CKeld &db) { return db.CreateField(std::string(32, 'n').c_str(), FIELD_INT, 0); },
         "The FieldName is too long!"},
        {"field type 9", ThreeFields, [](CKeld &db) { return db.CreateField("t", 9, 4); },
         "field type must between 1 and 8"},
        {"field type 0", ThreeFields, [](CKeld &db) { return db.CreateField("t", 0, 4); },
         "field type must between 1 and 8"},

        // Keys by field number.
        {"key on an open table", OpenTable(), [](CKeld &db) { return db.CreateKey("x", 1, 0, 0, 0, 0); },
         "must do before create db", true},
        {"key before any field", NoSetup, [](CKeld &db) { return db.CreateKey("k", 1, 0, 1, 0, 0); },
         "must create field first"},
        {"key on field 3 of 3", ThreeFields, [](CKeld &db) { return db.CreateKey("k", 1, 3, 1, 0, 0); },
         "FieldNo must less than 3"},
        {"key on field -1", ThreeFields, [](CKeld &db) { return db.CreateKey("k", 1, -1, 1, 0, 0); },
         "FieldNo must less than 3"},
        {"eleventh key", TenKeys, [](CKeld &db) { return db.CreateKey("k10", 1, 0, 0, 0, 0); },
         "key count must less than 10  "},
        {"key name taken", [](CKeld &db) {
             ThreeFields(db);
             // Stored with one leading blank and in lower case; the attempt uses two leading
             // blanks, a trailing one and a capital. They clash because blanks around the name and
             // letter case don't count in the comparison.
             ASSERT_TRUE(db.CreateKey(" a", 1, 0, 0, 0, 0));
         },
         [](CKeld &db) { return db.CreateKey("  A ", 1, 0, 0, 0, 0); }, "The KeyName exist already!"},
        {"key on a binary field", ThreeFields, [](CKeld &db) { return db.CreateKey("k", 1, 2, 0, 0, 0); },
         "This field can't be key!"},
        {"key type 3", ThreeFields, [](CKeld &db) { return db.CreateKey("k", 3, 0, 0, 0, 0); },
         "key type must between 1 and 2"},
        {"key name of 32 characters", ThreeFields,
         [](CKeld &db) { return db.CreateKey(std::string(32, 'k').c_str(), 1, 0, 0, 0, 0); },
         "The KeyName is too long!"},

        // Keys from a KEY_INFO.
        {"KEY_INFO on an open table", OpenTable(),
         [](CKeld &db) {
             // The same KEY_INFO would be acceptable on a closed object with fields, so the open
             // table is the only thing left to refuse.
             KEY_INFO i = Info("x", {{0, 4, 0}});
             return db.CreateKey(i);
         },
         "must do before create db", true},
        {"KEY_INFO before any field", NoSetup,
         [](CKeld &db) {
             KEY_INFO i = Info("k", {{0, 4, 0}});
             return db.CreateKey(i);
         },
         "must create field first"},
        {"KEY_INFO part count 0", ThreeFields,
         [](CKeld &db) {
             // An empty list leaves partCount at 0. This refusal is silent: the row's text is
             // nullptr, so the message from before the call must survive.
             KEY_INFO i = Info("k", {});
             return db.CreateKey(i);
         },
         nullptr},
        {"KEY_INFO part count 129", ThreeFields,
         [](CKeld &db) {
             KEY_INFO i = Info("k", {{0, 4, 0}});
             // Only one part is really filled in. Raising the count by hand tests the limit
             // without Info having to write 129 parts.
             i.partCount = 129;
             return db.CreateKey(i);
         },
         nullptr},
        {"KEY_INFO part on field 5", ThreeFields,
         [](CKeld &db) {
             // The first part is valid and the second names field 5 of 3, so the check has to
             // reach beyond part 0.
             KEY_INFO i = Info("k", {{0, 4, 0}, {5, 4, 0}});
             return db.CreateKey(i);
         },
         "FieldNo must less than 3"},
        {"KEY_INFO eleventh key", TenKeys,
         [](CKeld &db) {
             KEY_INFO i = Info("k10", {{0, 4, 0}});
             return db.CreateKey(i);
         },
         "key count must less than 10  "},
        {"KEY_INFO name taken", [](CKeld &db) {
             ThreeFields(db);
             ASSERT_TRUE(db.CreateKey("Twice", 1, 0, 0, 0, 0));
         },
         [](CKeld &db) {
             // Differs from "Twice" in a leading blank and in the case of every letter, and still
             // counts as the same name.
             KEY_INFO i = Info(" tWICE", {{0, 4, 0}});
             return db.CreateKey(i);
         },
         "The KeyName exist already!"},
        {"KEY_INFO multikey of 129 bytes", [](CKeld &db) {
             ASSERT_TRUE(db.CreateField("a", FIELD_STRING, 60));
             ASSERT_TRUE(db.CreateField("b", FIELD_STRING, 60));
             ASSERT_TRUE(db.CreateField("c", FIELD_STRING, 60));
         },
         [](CKeld &db) {
             // 50 + 50 + 29 = 129 bytes, one over the limit, while each part alone fits its
             // 60-byte field. Only the sum can cause the refusal.
             KEY_INFO i = Info("m", {{0, 50, 1}, {1, 50, 1}, {2, 29, 1}});
             return db.CreateKey(i);
         },
         "multikey length must <=128"},
        {"KEY_INFO binary part", ThreeFields,
         [](CKeld &db) {
             // Part 0 is a legal int part; the binary field comes second, so each part's type
             // matters and not just the first.
             KEY_INFO i = Info("m", {{0, 4, 0}, {2, 0, 0}});
             return db.CreateKey(i);
         },
         "This field can't be key!"},
        {"KEY_INFO key type 0", ThreeFields,
         [](CKeld &db) {
             KEY_INFO i = Info("m", {{0, 4, 0}}, 0);
             return db.CreateKey(i);
         },
         "key type must between 1 and 2"},
        {"KEY_INFO unterminated name", ThreeFields,
         [](CKeld &db) {
             KEY_INFO i = Info("m", {{0, 4, 0}});
             // Overwrites the terminator as well, leaving no end of string inside the array. The
             // answer must be the same text as for a name that is too long.
             std::memset(i.name, 'x', sizeof i.name);
             return db.CreateKey(i);
         },
         "The KeyName is too long!"},
    };
}

// Each row runs on a new object: setup, a deliberate failure to plant a text, a record of the
// state, the refused call, then the comparison. The files are checked once after all rows, because
// they share one folder.
TEST_F(Refusals, EveryRefusalGivesItsTextAndChangesNothing)
{
    for (const auto &c : Cases()) {
        SCOPED_TRACE(c.what);
        CKeld db;
        c.setup(db);
        // A text left by an earlier failure shows whether a silent refusal keeps it.
        if (!db.IsDBOpen())
            db.CreateField("", 99, 0);
        // Copied into a string, since the refused call may change the text that GetErrMsg points
        // to.
        const std::string before = db.GetErrMsg();
        const Snapshot defs = Take(db);
        // Taken for the rows that end open; a closed object gives -1 fields here, which the check
        // below uses to tell the two apart.
        const int fields = db.GetFieldNum(), keys = db.GetKeyNum();
        EXPECT_FALSE(c.call(db));
        // A row without a text expects the earlier message to be unchanged, not an empty one.
        EXPECT_STREQ(db.GetErrMsg(), c.text ? c.text : before.c_str());
        EXPECT_EQ(db.IsDBOpen(), c.openAfter);
        // An object that ends closed is compared slot by slot. One that ends open is compared by
        // its counts, and only if it was open before the call: the empty-file row starts closed
        // with -1 fields, so it has no earlier counts to compare.
        if (!c.openAfter) {
            EXPECT_TRUE(Take(db) == defs) << "the definitions changed";
        } else if (fields >= 0) {
            EXPECT_EQ(db.GetFieldNum(), fields);
            EXPECT_EQ(db.GetKeyNum(), keys);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Path("nokey.tvx"))) << "a create without keys made a file";
    EXPECT_FALSE(std::filesystem::exists(Path("second.tvx")));
    // Covers the row that tries to create over the held file: the refusal must come before
    // anything in it is truncated or written.
    EXPECT_TRUE(ReadBytes(m_held) == m_heldBytes) << "the held file was touched";
    EXPECT_TRUE(m_holder.IsDBOpen());
}

// Follows one error text through an object's life: successful calls and CreateDB leave it alone,
// while CloseDB and the start of OpenDB clear it. A caller must therefore go by the return value,
// since a text alone doesn't mean that the last call failed.
TEST_F(Refusals, TextStaysAfterSuccessAndGoesWithClose)
{
    CKeld db;
    EXPECT_FALSE(db.CreateField("s", FIELD_STRING, 0));
    ASSERT_TRUE(db.CreateField("s", FIELD_STRING, 10));
    ASSERT_TRUE(db.CreateKey("s", 1, 0, 1, 0, 0));
    EXPECT_STREQ(db.GetErrMsg(), "field length must between 1 and 1024");
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    EXPECT_STREQ(db.GetErrMsg(), "field length must between 1 and 1024");
    db.CloseDB();
    EXPECT_STREQ(db.GetErrMsg(), "");
    // Plants a new text first, so that the empty one after the next OpenDB proves a reset and
    // isn't just left over from CloseDB.
    EXPECT_FALSE(db.OpenDB(Path("missing").c_str(), kOpenShared));
    ASSERT_TRUE(db.OpenDB(Path("t.tvx").c_str(), kOpenShared));
    EXPECT_STREQ(db.GetErrMsg(), "") << "every OpenDB starts with an empty text";
}

} // namespace
