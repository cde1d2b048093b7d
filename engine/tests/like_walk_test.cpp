// LIKE walks over string keys against a walk through every key text: on random tables
// with keys of both case modes, partial keys, duplicates, unique keys and removed
// entries, and random patterns, GetLike / GetLikeNext (and the NOT LIKE walks) must hand
// out the same records in the same order and leave the cursor where the walk through
// the whole key leaves it, also when the cursor is moved in between.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tree_fixture.h"

using namespace keldtest;

namespace {

enum Field { S = 0, U = 1, N = 2 };

struct KeyDef {
    const char *name;
    int type;
    int field;
    int caseMode;
    int start;
    int length;
};

const KeyDef kKeys[] = {
    {"ci", KEY_DUPLICATE, S, CASE_IGNORE, 0, 12},
    {"cs", KEY_DUPLICATE, S, CASE_SENSITIVE, 0, 12},
    {"mid", KEY_DUPLICATE, S, CASE_IGNORE, 2, 3},
    {"midcs", KEY_DUPLICATE, S, CASE_SENSITIVE, 1, 4},
    {"uci", KEY_UNIQUE, U, CASE_IGNORE, 0, 10},
    {"ucs", KEY_UNIQUE, U, CASE_SENSITIVE, 0, 10},
};
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);

// Characters of the texts: letters of both cases, the wildcard characters as plain
// text, a digit and bytes above 127 (which sort after the letters).
const std::string kTextChars = "aAbBcCz%_0\xc4\xe4";
const std::string kPatternChars = "aAbBcCzZ0\xc4\xe4%%__";

// What one walk showed, step by step: results, cursor records and the current key.
using Log = std::vector<long long>;

class LikeWalkTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        Create("like.tvx", true, [](CKeld &db) {
            db.CreateField("s", FIELD_STRING, 12);
            db.CreateField("u", FIELD_STRING, 10);
            db.CreateField("n", FIELD_INT, 4);
            for (const KeyDef &k : kKeys)
                db.CreateKey(k.name, k.type, k.field, k.caseMode, k.start, k.length);
        });
    }

    std::string RandomText(std::size_t maxLen)
    {
        std::string t(m_rng() % (maxLen + 1), 'a');
        for (char &c : t)
            c = kTextChars[m_rng() % kTextChars.size()];
        return t;
    }

    bool AddRow(int n)
    {
        m_texts.push_back(RandomText(11));
        const std::string u = RandomText(5) + "-" + std::to_string(n);   // unique in either case mode
        m_db.SetFieldStr(m_texts.back().c_str(), S);
        m_db.SetFieldStr(u.c_str(), U);
        m_db.SetFieldStr(std::to_string(n).c_str(), N);
        if (!m_db.Insert(nullptr, 0))
            return false;
        m_units.push_back(u);
        return true;
    }

    // Rows, then a quarter of them removed (their entries stay in the leaves as removed
    // keys when no other record shares them), then some more rows.
    void Fill(int rows)
    {
        int n = 0;
        for (int i = 0; i < rows; ++i)
            ASSERT_TRUE(AddRow(n++)) << m_db.GetErrMsg();
        std::vector<std::string> units = m_units;
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (m_rng() % 4 != 0)
                continue;
            std::vector<char> value(units[i].begin(), units[i].end());
            value.push_back(0);
            ASSERT_TRUE(m_db.GetEqual(4, value.data(), nullptr, 0)) << units[i];
            ASSERT_TRUE(m_db.Delete()) << m_db.GetErrMsg();
        }
        for (int i = 0; i < rows / 10; ++i)
            ASSERT_TRUE(AddRow(n++)) << m_db.GetErrMsg();
    }

    // A pattern that often begins like a stored text: a text's beginning with letters of
    // either case, then wildcards and letters; sometimes any characters at all.
    std::string RandomPattern()
    {
        std::string p;
        if (m_rng() % 4 != 0) {
            const std::string &t = m_texts[m_rng() % m_texts.size()];
            const std::size_t from = m_rng() % 3 == 0 ? 1 + m_rng() % 2 : 0;   // partial keys hold the middle
            if (from < t.size())
                p = t.substr(from, m_rng() % std::min<std::size_t>(t.size() - from + 2, 5));
            for (char &c : p) {
                if (c == '%' || c == '_')
                    c = 'b';   // in a pattern these are wildcards
                if (m_rng() % 3 == 0 && std::isalpha(static_cast<unsigned char>(c)))
                    c = static_cast<char>(c ^ 0x20);
            }
        }
        const std::size_t tail = m_rng() % 4;
        for (std::size_t i = 0; i < tail; ++i)
            p.push_back(kPatternChars[m_rng() % kPatternChars.size()]);
        if (m_rng() % 3 != 0)
            p.push_back('%');
        return p;
    }

    void Observe(Log &log, int k, bool result)
    {
        log.push_back(result);
        log.push_back(m_db.GetCurRec(k));
        log.push_back(m_db.GetCurKeyNo());
    }

    // The walk through every key text from the cursor on (from the first entry when
    // first), as the walks were before they kept to a stretch of the key.
    bool ReferenceStep(int k, bool first, bool wantMatch)
    {
        char text[KELD_MAX_KEY_LEN + 2] = {};
        bool more = first ? m_db.GetKeyFirst(k, text) : m_db.GetKeyNext(k, text);
        for (; more; more = m_db.GetKeyNext(k, text))
            if (MatchLike(text, m_refPattern.c_str(), m_refCase == CASE_SENSITIVE) == wantMatch)
                return true;
        if (first)
            m_refActive = false;
        return false;
    }

    // One scenario, run with the engine's walks (reference false) or with the walk
    // through every key text. The cursor moves in between come from seed, so both runs
    // make the same moves.
    Log Run(bool reference, int k, const std::string &pattern, int caseMode, bool wantMatch, unsigned seed)
    {
        std::mt19937 rng(seed);
        Log log;
        char text[KELD_MAX_KEY_LEN + 2] = {};
        for (int other = kKeyCount - 1; other >= 0; --other)
            m_db.GetKeyFirst(other, text);   // every cursor where the other run starts it
        std::string copy = pattern;
        bool r;
        if (reference) {
            m_refPattern = pattern;
            m_refCase = caseMode;
            m_refActive = true;
            r = ReferenceStep(k, true, wantMatch);
        } else {
            r = wantMatch ? m_db.GetLike(k, copy.data(), caseMode) : m_db.GetNotLike(k, copy.data(), caseMode);
        }
        Observe(log, k, r);
        for (int step = 0; step < 400; ++step) {
            // Now and then the cursor moves elsewhere, or the walk goes on over another key.
            int walkKey = k;
            switch (rng() % 40) {
            case 0: log.push_back(m_db.GetKeyFirst(k, text)); break;
            case 1: log.push_back(m_db.GetKeyLast(k, text)); break;
            case 2: log.push_back(m_db.GetKeyPrev(k, text)); break;
            case 3: walkKey = static_cast<int>(rng() % kKeyCount); break;
            default: break;
            }
            if (reference)
                r = m_refActive && ReferenceStep(walkKey, false, wantMatch);
            else
                r = wantMatch ? m_db.GetLikeNext(walkKey) : m_db.GetNotLikeNext(walkKey);
            Observe(log, walkKey, r);
            if (!r && rng() % 2 == 0)
                break;
        }
        // Where the walk left the cursor: the record there and the step back from it.
        const char *field = m_db.GetFieldStr(N);
        log.push_back(field ? std::stoll(field) : -1);
        log.push_back(m_db.GetKeyPrev(k, text));
        log.push_back(m_db.GetCurRec(k));
        return log;
    }

    void Compare(int k, const std::string &pattern, int caseMode, bool wantMatch, unsigned seed)
    {
        const Log want = Run(true, k, pattern, caseMode, wantMatch, seed);
        const Log got = Run(false, k, pattern, caseMode, wantMatch, seed);
        ASSERT_EQ(got, want) << "key " << kKeys[k].name << " pattern '" << pattern << "' case " << caseMode
                             << (wantMatch ? " LIKE" : " NOT LIKE") << " seed " << seed;
    }

    std::mt19937 m_rng{20261217};
    std::vector<std::string> m_texts, m_units;
    std::string m_refPattern;
    int m_refCase = CASE_IGNORE;
    bool m_refActive = false;
};

TEST_F(LikeWalkTest, SameRecordsAsTheWalkThroughEveryKeyText)
{
    Fill(1600);
    for (int k = 0; k < kKeyCount; ++k) {
        for (int i = 0; i < 80; ++i) {
            const int caseMode = static_cast<int>(m_rng() % 4);   // 1 exact; 0, 2 and 3 fold
            Compare(k, RandomPattern(), caseMode, true, m_rng());
            if (HasFatalFailure())
                return;
        }
        for (int i = 0; i < 4; ++i)
            Compare(k, RandomPattern(), static_cast<int>(m_rng() % 4), false, m_rng());
    }
}

TEST_F(LikeWalkTest, PatternsAtTheEndsOfTheKey)
{
    Fill(1200);
    const std::string patterns[] = {
        "",          "%",         "_%",        "\x01%",    "\x01",     "\xff%",    "\xe4%",      "\xc4%",
        "z%",        "Z%",        "zz",        "a",        "A%",       "0%",       "%a",         "a%a",
        "aaaaaaaaaaaaaaaa%",      "aAaAaAaAaAaA", "aAaAaAaAaAa", "b_",   "\xe4\xe4\xe4\xe4%", "0_%", "c%%",
    };
    for (int k = 0; k < kKeyCount; ++k)
        for (const std::string &p : patterns)
            for (int caseMode : {CASE_SENSITIVE, CASE_IGNORE})
                for (bool want : {true, false}) {
                    Compare(k, p, caseMode, want, m_rng());
                    if (HasFatalFailure())
                        return;
                }
}

TEST_F(LikeWalkTest, OneRecordAndEmptyTexts)
{
    ASSERT_TRUE(AddRow(0));
    m_db.SetFieldStr("", S);
    m_db.SetFieldStr("e", U);
    ASSERT_TRUE(m_db.Insert(nullptr, 0));
    for (int k = 0; k < kKeyCount; ++k)
        for (const char *p : {"", "%", "a%", "\xff%", "_"})
            for (bool want : {true, false})
                Compare(k, p, CASE_IGNORE, want, m_rng());
}

// A leaf whose texts are out of order (a damaged file): the walks end instead of seeking
// back to entries they have passed.
TEST_F(LikeWalkTest, KeyOutOfOrderEndsTheWalk)
{
    int n = 0;
    for (const char *t : {"xa", "xb", "yq"}) {
        m_db.SetFieldStr(t, S);
        m_db.SetFieldStr(("u" + std::to_string(n)).c_str(), U);
        m_db.SetFieldStr(std::to_string(n++).c_str(), N);
        ASSERT_TRUE(m_db.Insert(nullptr, 0));
    }
    m_db.CloseDB();
    Bytes b = ReadBytes(m_path);
    int patched = 0;
    for (std::size_t i = 0; i + 3 < b.size(); ++i)
        if (b[i] == 'y' && b[i + 1] == 'q' && b[i + 2] == 0) {
            b[i] = 'a';   // the last text now sorts first
            ++patched;
        }
    ASSERT_GT(patched, 0);
    WriteBytes(m_path, b);
    ASSERT_TRUE(m_db.OpenDB(m_path.c_str(), kOpenShared));

    for (int k : {0, 1}) {
        for (int caseMode : {CASE_SENSITIVE, CASE_IGNORE}) {
            char pattern[] = "X%";
            int found = 0;
            for (bool more = m_db.GetLike(k, pattern, caseMode); more && found < 20; more = m_db.GetLikeNext(k))
                ++found;
            EXPECT_LE(found, 2) << "key " << kKeys[k].name << " case " << caseMode;
            // Moved back to before the stretch, the walk goes on to it once.
            char text[KELD_MAX_KEY_LEN + 2] = {};
            if (m_db.GetLike(k, pattern, caseMode)) {
                ASSERT_TRUE(m_db.GetKeyFirst(k, text));
                found = 0;
                while (m_db.GetLikeNext(k) && found < 20)
                    ++found;
                EXPECT_LE(found, 2) << "key " << kKeys[k].name << " case " << caseMode;
            }
        }
    }
}

} // namespace
