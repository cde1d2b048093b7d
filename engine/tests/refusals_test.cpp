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
    std::vector<std::string> fields, keys;
    bool operator==(const Snapshot &) const = default;
};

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

struct Refusal {
    const char *what;
    std::function<void(CKeld &)> setup;       // definitions made before the refused call
    std::function<bool(CKeld &)> call;
    const char *text;                         // nullptr: the refusal sets no text
};

void ThreeFields(CKeld &db)
{
    ASSERT_TRUE(db.CreateField("Code", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("Name", FIELD_STRING, 50));
    ASSERT_TRUE(db.CreateField("Blob", FIELD_BINARY, 0));
}

void TenKeys(CKeld &db)
{
    ThreeFields(db);
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(db.CreateKey(("k" + std::to_string(k)).c_str(), KEY_DUPLICATE, 1, 1, 0, 10));
}

void NoSetup(CKeld &) {}

const std::vector<Refusal> &SchemaRefusals()
{
    static const std::vector<Refusal> cases = {
        {"129th field", [](CKeld &db) {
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
        {"KEY_INFO before any field", NoSetup,
         [](CKeld &db) {
             KEY_INFO i = Info("k", {{0, 4, 0}});
             return db.CreateKey(i);
         },
         "must create field first"},
        {"KEY_INFO part count 0", ThreeFields,
         [](CKeld &db) {
             KEY_INFO i = Info("k", {});
             return db.CreateKey(i);
         },
         nullptr},
        {"KEY_INFO part count 129", ThreeFields,
         [](CKeld &db) {
             KEY_INFO i = Info("k", {{0, 4, 0}});
             i.partCount = 129;
             return db.CreateKey(i);
         },
         nullptr},
        {"KEY_INFO part on field 5", ThreeFields,
         [](CKeld &db) {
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
             KEY_INFO i = Info("m", {{0, 50, 1}, {1, 50, 1}, {2, 29, 1}});
             return db.CreateKey(i);
         },
         "multikey length must <=128"},
        {"KEY_INFO binary part", ThreeFields,
         [](CKeld &db) {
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
             std::memset(i.name, 'x', sizeof i.name);
             return db.CreateKey(i);
         },
         "The KeyName is too long!"},
    };
    return cases;
}

class Refusals : public TempDirTest {};

TEST_F(Refusals, SchemaMembersRefuseWithTheirTextAndChangeNothing)
{
    for (const auto &c : SchemaRefusals()) {
        SCOPED_TRACE(c.what);
        CKeld db;
        c.setup(db);
        // A text left by an earlier failure shows whether a silent refusal keeps it.
        db.CreateField("", 99, 0);
        const std::string before = db.GetErrMsg();
        const Snapshot defs = Take(db);
        EXPECT_FALSE(c.call(db));
        EXPECT_STREQ(db.GetErrMsg(), c.text ? c.text : before.c_str());
        EXPECT_TRUE(Take(db) == defs);
        EXPECT_FALSE(db.IsDBOpen());
    }
}

TEST_F(Refusals, DefinitionsOnAnOpenTableAreRefused)
{
    const std::string path = Path("t.tvx");
    CKeld db;
    ThreeFields(db);
    ASSERT_TRUE(db.CreateKey("k", 1, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    KEY_INFO info = Info("k2", {{0, 4, 0}});
    const std::function<bool()> calls[] = {
        [&] { return db.CreateField("x", FIELD_INT, 0); },
        [&] { return db.CreateKey("x", 1, 0, 0, 0, 0); },
        [&] { return db.CreateKey(info); },
    };
    for (const auto &call : calls) {
        db.CreateField("", 99, 0);   // some other text first
        EXPECT_FALSE(call());
        EXPECT_STREQ(db.GetErrMsg(), "must do before create db");
    }
    EXPECT_EQ(db.GetFieldNum(), 3);
    EXPECT_EQ(db.GetKeyNum(), 1);
}

TEST_F(Refusals, LifecycleFailures)
{
    const std::string held = Path("held.tvx");
    {
        CKeld maker;
        ThreeFields(maker);
        ASSERT_TRUE(maker.CreateKey("k", 1, 0, 0, 0, 0));
        ASSERT_TRUE(maker.CreateDB(held.c_str(), "held"));
    }
    const Bytes heldBytes = ReadBytes(held);
    CKeld holder;
    ASSERT_TRUE(holder.OpenDB(held.c_str(), kOpenShared));

    struct Case {
        const char *what;
        std::function<bool(CKeld &)> call;
        const char *text;
        bool openAfter;
    } cases[] = {
        {"create without keys",
         [&](CKeld &db) {
             ThreeFields(db);
             return db.CreateDB(Path("nokey.tvx").c_str(), "");
         },
         "Create Index error,please CreateKey first!", false},
        {"create in a missing folder",
         [&](CKeld &db) {
             ThreeFields(db);
             db.CreateKey("k", 1, 0, 0, 0, 0);
             return db.CreateDB(Path("no/such/t.tvx").c_str(), "");
         },
         "can't create file ", false},
        {"create over a held file",
         [&](CKeld &db) {
             ThreeFields(db);
             db.CreateKey("k", 1, 0, 0, 0, 0);
             return db.CreateDB(held.c_str(), "");
         },
         "can't create file ", false},
        {"open a missing file", [&](CKeld &db) { return db.OpenDB(Path("missing.tvx").c_str(), kOpenShared); },
         "file can't be  opened!", false},
        {"open a folder", [&](CKeld &db) { return db.OpenDB(m_dir.c_str(), kOpenShared); }, "file can't be  opened!",
         false},
        {"open an empty file",
         [&](CKeld &db) {
             WriteBytes(Path("empty.tvx"), {});
             return db.OpenDB(Path("empty.tvx").c_str(), kOpenShared);
         },
         "key not found", true},
        {"create on an open object",
         [&](CKeld &db) {
             ThreeFields(db);
             db.CreateKey("k", 1, 0, 0, 0, 0);
             if (!db.CreateDB(Path("first.tvx").c_str(), ""))
                 return true;
             return db.CreateDB(Path("second.tvx").c_str(), "");
         },
         "one file is opened,you must close it before you open another file!", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CKeld db;
        EXPECT_FALSE(c.call(db));
        EXPECT_STREQ(db.GetErrMsg(), c.text);
        EXPECT_EQ(db.IsDBOpen(), c.openAfter);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("nokey.tvx")));
    EXPECT_FALSE(std::filesystem::exists(Path("second.tvx")));
    EXPECT_TRUE(ReadBytes(held) == heldBytes) << "the held file was touched";
    EXPECT_TRUE(holder.IsDBOpen());
}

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
    EXPECT_FALSE(db.OpenDB(Path("missing").c_str(), kOpenShared));
    ASSERT_TRUE(db.OpenDB(Path("t.tvx").c_str(), kOpenShared));
    EXPECT_STREQ(db.GetErrMsg(), "") << "every OpenDB starts with an empty text";
}

} // namespace
