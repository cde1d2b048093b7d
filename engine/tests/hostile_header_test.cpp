// OpenDB on damaged and hostile header blocks: every fault is refused cleanly, nothing
// is read past a slot, and the file is never changed by the attempt.

#include <climits>
#include <functional>

#include "keld_test_support.h"

using namespace keldtest;

namespace {

// Header offsets of the fields the cases damage.
enum : std::size_t {
    // The tables lie back to back, so each offset follows from the one before. 128 field names of
    // 32 bytes run from 40 to 4136, 128 two-byte types end at 4392, and ten key names of 32 bytes
    // run from 4650 to 4970. Each per-part table takes 10 * 128 * 2 = 2560 bytes, and the root,
    // first-leaf and last-leaf tables hold ten 4-byte positions each.
    kRecLen = 32, kFieldName = 40, kFieldType = 4136, kFieldSize = 4392, kFieldCount = 4648, kKeyName = 4650,
    kKeyType = 4970, kKeyField = 4990, kKeyCase = 7550, kKeyStart = 10110, kKeyLength = 12670,
    kPartCount = 15230, kKeyCount = 15250, kRoot = 15252, kFirstLeaf = 15292, kLastLeaf = 15332,
    kDeleted = 15372, kFreeDup = 15376, kStorage = 15380, kDescription = 15382, kVersion = 15442,
    kFreeChunk = 15452,
};
// Each key owns a row of 128 two-byte entries. Part(kKeyLength, 1, 1) is 12670 + 2 * (128 + 1) =
// 12928, the length of the Text part of key 1. Writing 125 there makes a key of 4 + 125 = 129
// bytes although the part itself is not over-long.
constexpr std::size_t Part(std::size_t table, int key, int part) { return table + 2 * (128 * key + part); }

// Opens means OpenDB returns true. NoKeys and Refused both make it return false, but after NoKeys
// the table still counts as open, while after Refused the object is closed and has no definitions
// left.
enum class Outcome { Opens, NoKeys, Refused };

// One row of the table: a label for the failure trace, an edit made in place on a private copy of
// the sound header (which it may also shorten or lengthen), and the outcome expected from OpenDB.
struct Case {
    const char *what;
    std::function<void(Bytes &)> damage;
    Outcome outcome;
};

// Fields: Code int, Name string(20), Flag bool, Blob binary, Text string(300).
// Keys: 0 Name (ignoring case), 1 Code + Text(100).
const std::vector<Case> &Cases()
{
    // The returned closure captures its arguments by value because it runs long after this call
    // has ended. It does no bounds check, so the range must lie inside the header.
    auto fill = [](std::size_t off, std::size_t n, unsigned char c) {
        return [=](Bytes &b) { std::fill(b.begin() + off, b.begin() + off + n, c); };
    };
    // Built on the first call and kept for the whole run, so the reference handed out stays valid.
    // The cases rely on the field and key numbers that SetUp creates.
    static const std::vector<Case> cases = {
        // What the engine itself may write, or what carries no meaning, is accepted.
        {"another signature", fill(0, 32, 'S'), Outcome::Opens},
        {"bytes after the NUL of a name", [](Bytes &b) { b[kFieldName + 10] = 'z'; }, Outcome::Opens},
        {"unused name slots unterminated", [](Bytes &b) {
             // Field slot 7 and key slot 4 lie beyond the 5 fields and 2 keys in use, so a missing
             // NUL there must not matter. The same damage in slot 1 of either table is refused
             // further down.
             std::fill(b.begin() + kFieldName + 32 * 7, b.begin() + kFieldName + 32 * 8, 'f');
             std::fill(b.begin() + kKeyName + 32 * 4, b.begin() + kKeyName + 32 * 5, 'k');
         },
         Outcome::Opens},
        {"case mode of a numeric part", [](Bytes &b) { PutI16(b, Part(kKeyCase, 1, 0), 9); }, Outcome::Opens},
        {"a root inside the file", [](Bytes &b) {
             // The sound file ends with the header, so it has to grow before any position can be
             // inside it. The last position used, kHeaderSize + 3999, is the final byte of the
             // enlarged file and so the highest one accepted.
             b.resize(kHeaderSize + 4000);
             PutI32(b, kRoot, kHeaderSize);
             PutI32(b, kRoot + 4, kHeaderSize + 2000);   // keys are empty or not together
             PutI32(b, kFirstLeaf + 4, kHeaderSize + 3999);
         },
         Outcome::Opens},
        {"reserved bytes set", fill(15456, 16, 0xAB), Outcome::Opens},

        // A header without keys opens without keys.
        {"empty file", [](Bytes &b) { b.clear(); }, Outcome::NoKeys},
        {"first 100 bytes only", [](Bytes &b) { b.resize(100); }, Outcome::NoKeys},
        {"key count 0", [](Bytes &b) { PutI16(b, kKeyCount, 0); }, Outcome::NoKeys},
        {"key count -5 and garbage fields", [](Bytes &b) {
             // With no usable key count the other fields must not decide the result, however wild
             // they are. The field count of 30000 and the unterminated names also test that the
             // getters called after the open stay within their slots.
             PutI16(b, kKeyCount, -5);
             PutI16(b, kFieldCount, 30000);
             PutI32(b, kRecLen, 1000000000);
             std::fill(b.begin() + kFieldName, b.begin() + kKeyName, 'n');
             std::fill(b.begin() + kDescription, b.begin() + kFreeChunk, 'd');
         },
         Outcome::NoKeys},

        // Everything else is refused.
        {"cut inside the positions", [](Bytes &b) { b.resize(15300); }, Outcome::Refused},
        {"field count 129", [](Bytes &b) { PutI16(b, kFieldCount, 129); }, Outcome::Refused},
        {"field count -1", [](Bytes &b) { PutI16(b, kFieldCount, -1); }, Outcome::Refused},
        {"field count 0 with keys", [](Bytes &b) { PutI16(b, kFieldCount, 0); }, Outcome::Refused},
        {"key count 11", [](Bytes &b) { PutI16(b, kKeyCount, 11); }, Outcome::Refused},
        {"key count 32767", [](Bytes &b) { PutI16(b, kKeyCount, 32767); }, Outcome::Refused},
        {"record length 10^9", [](Bytes &b) { PutI32(b, kRecLen, 1000000000); }, Outcome::Refused},
        {"record length -1", [](Bytes &b) { PutI32(b, kRecLen, -1); }, Outcome::Refused},
        {"record length one short", [](Bytes &b) { PutI32(b, kRecLen, I32At(b, kRecLen) - 1); }, Outcome::Refused},
        {"field type 9", [](Bytes &b) { PutI16(b, kFieldType + 4, 9); }, Outcome::Refused},
        {"field type 0", [](Bytes &b) { PutI16(b, kFieldType + 4, 0); }, Outcome::Refused},
        {"integer of size 2", [](Bytes &b) {
             // The record length drops by the same 2 bytes as the integer, from 4 to 2, so it
             // still agrees with the field sizes. Otherwise the length check could refuse the file
             // and the size check would go untested. The two string-size cases below adjust it
             // likewise.
             PutI16(b, kFieldSize, 2);
             PutI32(b, kRecLen, I32At(b, kRecLen) - 2);
         },
         Outcome::Refused},
        {"string size 0", [](Bytes &b) {
             // Field 1 is Name, whose 20 bytes leave the record length together with its size.
             PutI16(b, kFieldSize + 2, 0);
             PutI32(b, kRecLen, I32At(b, kRecLen) - 20);
         },
         Outcome::Refused},
        {"string size 1025", [](Bytes &b) {
             // Field 4 is Text. Going from 300 to 1025 adds 725 bytes, which the record length
             // follows.
             PutI16(b, kFieldSize + 8, 1025);
             PutI32(b, kRecLen, I32At(b, kRecLen) + 725);
         },
         Outcome::Refused},
        {"key type 3", [](Bytes &b) { PutI16(b, kKeyType, 3); }, Outcome::Refused},
        {"key type 0", [](Bytes &b) { PutI16(b, kKeyType + 2, 0); }, Outcome::Refused},
        {"part count 0", [](Bytes &b) { PutI16(b, kPartCount, 0); }, Outcome::Refused},
        {"part count 1", [](Bytes &b) { PutI16(b, kPartCount + 2, 1); }, Outcome::Refused},
        {"part count 129", [](Bytes &b) { PutI16(b, kPartCount + 2, 129); }, Outcome::Refused},
        {"part count 3 with a missing part", [](Bytes &b) { PutI16(b, kPartCount + 2, 3); }, Outcome::Refused},
        {"part on field 5 of 5", [](Bytes &b) { PutI16(b, Part(kKeyField, 0, 0), 5); }, Outcome::Refused},
        {"part on field -1", [](Bytes &b) { PutI16(b, Part(kKeyField, 1, 1), -1); }, Outcome::Refused},
        {"part on the binary field", [](Bytes &b) {
             // The part's length is changed along with its field, so the refusal does not rest on
             // the 4 bytes left over from the integer part.
             PutI16(b, Part(kKeyField, 1, 0), 3);
             PutI16(b, Part(kKeyLength, 1, 0), 8);
         },
         Outcome::Refused},
        {"string part past its field", [](Bytes &b) { PutI16(b, Part(kKeyStart, 0, 0), 15); }, Outcome::Refused},
        {"string part start -1", [](Bytes &b) { PutI16(b, Part(kKeyStart, 0, 0), -1); }, Outcome::Refused},
        {"string part length 0", [](Bytes &b) { PutI16(b, Part(kKeyLength, 0, 0), 0); }, Outcome::Refused},
        {"string part length 129", [](Bytes &b) { PutI16(b, Part(kKeyLength, 1, 1), 129); }, Outcome::Refused},
        {"key length 129", [](Bytes &b) { PutI16(b, Part(kKeyLength, 1, 1), 125); }, Outcome::Refused},
        {"numeric part length 3", [](Bytes &b) { PutI16(b, Part(kKeyLength, 1, 0), 3); }, Outcome::Refused},
        {"numeric part start 1", [](Bytes &b) { PutI16(b, Part(kKeyStart, 1, 0), 1); }, Outcome::Refused},
        {"string part case mode 3", [](Bytes &b) { PutI16(b, Part(kKeyCase, 0, 0), 3); }, Outcome::Refused},
        {"string part case mode 0", [](Bytes &b) { PutI16(b, Part(kKeyCase, 1, 1), 0); }, Outcome::Refused},
        {"storage mode 1", [](Bytes &b) { PutI16(b, kStorage, 1); }, Outcome::Refused},
        {"root past the end of the file", [](Bytes &b) { PutI32(b, kRoot, kHeaderSize); }, Outcome::Refused},
        {"root inside the header", [](Bytes &b) { PutI32(b, kRoot + 4, 100); }, Outcome::Refused},
        {"root -2", [](Bytes &b) { PutI32(b, kRoot, -2); }, Outcome::Refused},
        {"first leaf at INT_MAX", [](Bytes &b) { PutI32(b, kFirstLeaf, INT_MAX); }, Outcome::Refused},
        {"last leaf at the file's length", [](Bytes &b) {
             // The counterpart of the accepted position at kHeaderSize + 3999: in a file of
             // kHeaderSize + 10 bytes, a position equal to the length is the first one outside and
             // must be refused.
             b.resize(kHeaderSize + 10);
             PutI32(b, kLastLeaf + 4, kHeaderSize + 10);
         },
         Outcome::Refused},
        {"deleted-record head 0", [](Bytes &b) { PutI32(b, kDeleted, 0); }, Outcome::Refused},
        {"free duplicate head -7", [](Bytes &b) { PutI32(b, kFreeDup, -7); }, Outcome::Refused},
        {"free blob head past the end", [](Bytes &b) { PutI32(b, kFreeChunk, 1 << 30); }, Outcome::Refused},
        {"field name unterminated", fill(kFieldName + 32, 32, 'N'), Outcome::Refused},
        {"key name unterminated", fill(kKeyName + 32, 32, 'K'), Outcome::Refused},
        {"description unterminated", fill(kDescription, 60, 'D'), Outcome::Refused},
        {"version unterminated", fill(kVersion, 10, 'V'), Outcome::Refused},
    };
    return cases;
}

// Builds one sound, empty table per test and keeps its bytes in m_base. The tests damage copies of
// those bytes, so one case cannot influence the next.
class HostileHeader : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        CKeld db;
        // The order of these calls fixes the field numbers the cases use: Code 0, Name 1, Flag 2,
        // Blob 3, Text 4.
        ASSERT_TRUE(db.CreateField("Code", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("Name", FIELD_STRING, 20));
        ASSERT_TRUE(db.CreateField("Flag", FIELD_BOOL, 0));
        ASSERT_TRUE(db.CreateField("Blob", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateField("Text", FIELD_STRING, 300));
        // Key 0 has a single part covering all 20 bytes of Name. That is why moving its start to
        // 15 runs past the field: 15 + 20 = 35.
        ASSERT_TRUE(db.CreateKey("Name", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 20));
        // Zeroed first, so the integer part has start, length and case mode 0 without being set.
        // CreateKey accepts that length and works out the real one, as the key length of 104 shows
        // later.
        KEY_INFO info{};
        std::snprintf(info.name, sizeof info.name, "CodeText");
        info.keyType = KEY_UNIQUE;
        info.partCount = 2;
        info.fieldNo[0] = 0;
        info.fieldNo[1] = 4;
        info.length[1] = 100;
        info.caseMode[1] = CASE_SENSITIVE;
        ASSERT_TRUE(db.CreateKey(info)) << db.GetErrMsg();
        ASSERT_TRUE(db.CreateDB(Path("base.tvx").c_str(), "base"));
        db.CloseDB();
        m_base = ReadBytes(Path("base.tvx"));
        // Without records the file is the header alone. No file position can be valid in it, so
        // cases that need one inside the file must enlarge it first.
        ASSERT_EQ(m_base.size(), static_cast<size_t>(kHeaderSize));
    }
    Bytes m_base;
};

TEST_F(HostileHeader, TheBaseFileIsSound)
{
    // Guards the other cases: if the undamaged file were refused, each Refused case would pass
    // without proving anything. The key length is 4 bytes of Code plus 100 of Text.
    CKeld db;
    ASSERT_TRUE(db.OpenDB(Path("base.tvx").c_str(), kOpenShared)) << db.GetErrMsg();
    EXPECT_EQ(db.GetKeyLen(1), 104);
    ExpectTvxcheckClean(Path("base.tvx"));
}

TEST_F(HostileHeader, EachDamageHasItsOutcomeAndLeavesTheFileAlone)
{
    std::vector<std::string> refusedFiles;
    int n = 0;
    for (const auto &c : Cases()) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so damage does not add up.
        Bytes bytes = m_base;
        c.damage(bytes);
        // Each case gets its own file name because the files must still exist after the loop, when
        // tvxcheck reads them.
        const std::string path = Path("damaged" + std::to_string(n++) + ".tvx");
        WriteBytes(path, bytes);
        {
            // The inner block destroys db before the file is read back, so writes made while
            // closing are caught by the comparison too.
            CKeld db;
            db.CreateField("stale", FIELD_INT, 0);   // definitions that OpenDB must drop
            const bool opened = db.OpenDB(path.c_str(), kOpenShared);
            switch (c.outcome) {
            case Outcome::Opens:
                EXPECT_TRUE(opened) << db.GetErrMsg();
                EXPECT_TRUE(db.IsDBOpen());
                EXPECT_STREQ(db.GetErrMsg(), "");
                EXPECT_EQ(db.GetFieldNum(), 5);
                EXPECT_EQ(db.GetKeyNum(), 2);
                break;
            case Outcome::NoKeys:
                EXPECT_FALSE(opened);
                // The false return does not mean closed here. OpenDB reports the lack of keys as
                // an error but keeps the table open.
                EXPECT_STREQ(db.GetErrMsg(), "key not found");
                EXPECT_TRUE(db.IsDBOpen());
                // Not an exact 0, because one case stores a key count of -5. The field number, by
                // contrast, must end up within 0 to 128 even though that case stores 30000.
                EXPECT_LE(db.GetKeyNum(), 0);
                EXPECT_GE(db.GetFieldNum(), 0);
                EXPECT_LE(db.GetFieldNum(), 128);
                break;
            case Outcome::Refused:
                EXPECT_FALSE(opened);
                // The two spaces are part of the engine's message and must match exactly.
                EXPECT_STREQ(db.GetErrMsg(), "file can't be  opened!");
                EXPECT_FALSE(db.IsDBOpen());
                EXPECT_EQ(db.GetFieldNum(), -1);
                EXPECT_EQ(db.GetFieldNo("stale"), -1);
                break;
            }
            // Whatever was read can be shown without reading past a slot.
            for (int i = 0; i < 130; ++i) {
                (void)std::strlen(db.GetFieldName(i));
                (void)db.GetFieldType(i);
                (void)db.GetFieldSize(i);
            }
            // Ten keys fit in the header, so k = 10 is one index too far, just as the loop above
            // goes past the 128 field slots. Out-of-range indexes must give a usable string as
            // well.
            for (int k = 0; k < 11; ++k) {
                (void)std::strlen(db.GetKeyName(k));
                (void)db.GetKeyLen(k);
                (void)db.GetKeyFieldNo(k, 0);
            }
            (void)std::strlen(db.GetDescription());
            (void)std::strlen(db.GetVersion());
            // Called for every outcome: an accepted header must be written back byte for byte, and
            // a NoKeys table, though open, must not have its file touched.
            db.Flush();
        }
        const Bytes after = ReadBytes(path);
        if (c.outcome == Outcome::Opens) {
            // Flush rewrote the header: the same bytes.
            EXPECT_TRUE(after == bytes);
        } else {
            // NoKeys files are collected here together with the refused ones, since tvxcheck is
            // expected to reject both.
            EXPECT_TRUE(after == bytes) << "the file was changed";
            refusedFiles.push_back(path);
        }
    }
    // tvxcheck reports every file the engine does not take.
    const ToolResult r = RunTvxcheck(refusedFiles);
    // One run covers all the files, so a status of 1 does not tell which of them were reported.
    // The loop below looks up each path in the output.
    EXPECT_EQ(r.status, 1) << r.output;
    for (const auto &path : refusedFiles)
        EXPECT_FALSE(TvxcheckSaysOk(r, path)) << "tvxcheck missed " << path << "\n" << r.output;
}

TEST_F(HostileHeader, AFailedOpenClosesAnOpenTableFirst)
{
    CKeld db;
    ASSERT_TRUE(db.OpenDB(Path("base.tvx").c_str(), kOpenShared));
    Bytes bad = m_base;
    // 500 is above the 128 field slots, so this header is refused.
    PutI16(bad, kFieldCount, 500);
    WriteBytes(Path("bad.tvx"), bad);
    EXPECT_FALSE(db.OpenDB(Path("bad.tvx").c_str(), kOpenShared));
    EXPECT_FALSE(db.IsDBOpen());
    // The first file is free again: a create over it succeeds.
    CKeld maker;
    // db is still alive at this point. The create below therefore shows that the failed OpenDB
    // released the first file, not that a destructor did.
    ASSERT_TRUE(maker.CreateField("x", FIELD_INT, 0));
    ASSERT_TRUE(maker.CreateKey("x", 1, 0, 0, 0, 0));
    EXPECT_TRUE(maker.CreateDB(Path("base.tvx").c_str(), "")) << maker.GetErrMsg();
}

} // namespace
