// LIKE walks over a string key: the key's cursor moves from entry to entry, comparing
// only key texts, until one matches (or, for the NOT LIKE walks, does not match).
//
// The texts a LIKE pattern can match begin with the pattern's characters before its
// first wildcard, and in the key's order such texts follow one another. A LIKE walk over
// a single-field string key therefore keeps to these stretches of the key: it seeks the
// first entry of a stretch instead of stepping to it, and once the texts are past the
// last stretch it goes straight to where the walk through every text ends (the key's
// last entry). The records it hands out, their order and the cursor it leaves are those
// of the walk through every key text.

#include <algorithm>
#include <string>
#include <vector>

#include "index_internal.h"
#include "sharing.h"

namespace {

// One more byte than the widest key text, so that a text is always terminated.
constexpr int kKeyTextSize = KELD_MAX_KEY_LEN + 2;

// A folding walk over a case-sensitive key keeps to one stretch per way of writing the
// letters of its beginning in either case; a beginning with more letters is cut before
// the letter that would pass this many stretches.
constexpr std::size_t kMaxStretches = 16;

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The stretches of a single-field string key that hold every text a LIKE pattern can
// match: the texts beginning with one of `starts`, compared in the key's own form
// (letters folded for a key that ignores case). The starts are in the key's order and
// none begins another, so the stretches follow one another without overlapping. No
// starts stand for the whole key.
struct LikeStretches {
    std::vector<std::string> starts;
    int keyCase = CASE_SENSITIVE;

    bool Narrow() const { return !starts.empty(); }

    static bool Begins(const char *text, const std::string &start, int keyCase)
    {
        for (std::size_t i = 0; i < start.size(); ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (c == 0)
                return false;
            if (keyCase == CASE_IGNORE)
                c = keld::text::FoldAscii(c);
            if (c != static_cast<unsigned char>(start[i]))
                return false;
        }
        return true;
    }

    bool Holds(const char *text) const
    {
        return std::any_of(starts.begin(), starts.end(), [&](const std::string &s) { return Begins(text, s, keyCase); });
    }

    // The start of the first stretch above a text that no stretch holds; null when the
    // text lies past every stretch.
    const std::string *After(const char *text) const
    {
        for (const std::string &s : starts)
            if (CompareKeyText(text, s.c_str(), keyCase) < 0)
                return &s;
        return nullptr;
    }
};

// The stretches for pattern over a key of the given case mode and text length. A match
// begins with the pattern's characters before its first '%' or '_', equal byte for byte
// (exactCase) or after folding A to Z. Over a key that ignores case, the folded form of
// those characters bounds one stretch either way; over a case-sensitive key a folding
// match can begin with either case of each letter, one stretch for each.
LikeStretches StretchesFor(const char *pattern, bool exactCase, int keyCase, int keyLength)
{
    LikeStretches s;
    s.keyCase = keyCase;
    if (keyCase != CASE_SENSITIVE && keyCase != CASE_IGNORE)
        return s;   // a key without a usable order: walked whole
    std::string start;
    std::vector<std::size_t> letters;   // where a folding walk over a case-sensitive key meets a letter
    for (const char *p = pattern; *p != 0 && *p != '%' && *p != '_'; ++p) {
        if (static_cast<int>(start.size()) >= keyLength)
            break;   // a key text holds no more; the texts of a stretch are tested by the matcher
        auto c = static_cast<unsigned char>(*p);
        if (keyCase == CASE_IGNORE) {
            c = keld::text::FoldAscii(c);
        } else if (!exactCase && IsAsciiLetter(c)) {
            if ((std::size_t{2} << letters.size()) > kMaxStretches)
                break;
            letters.push_back(start.size());
            c = keld::text::FoldAscii(c);
        }
        start.push_back(static_cast<char>(c));
    }
    if (start.empty())
        return s;
    for (std::size_t mask = 0; mask < (std::size_t{1} << letters.size()); ++mask) {
        std::string v = start;
        for (std::size_t i = 0; i < letters.size(); ++i)
            if (mask & (std::size_t{1} << i))
                v[letters[i]] = static_cast<char>(v[letters[i]] - 'a' + 'A');
        s.starts.push_back(std::move(v));
    }
    std::sort(s.starts.begin(), s.starts.end(), [keyCase](const std::string &a, const std::string &b) {
        return CompareKeyText(a.c_str(), b.c_str(), keyCase) < 0;
    });
    return s;
}

// The stretches a LIKE walk over keyNo keeps to: none (the whole key) for any key that
// is not a single-field string key of a known case mode and length, or with no index.
LikeStretches WalkStretches(const DBHEADER &h, bool indexReady, int keyNo, const char *pattern, bool exactCase)
{
    if (!indexReady || keyNo < 0 || keyNo >= h.keyCount || keyNo >= KELD_MAX_KEYS || h.keyPartCount[keyNo] >= 0)
        return {};
    const int field = h.keyField[keyNo][0];
    if (field < 0 || field >= h.fieldCount || field >= KELD_MAX_FIELDS || h.fieldType[field] != FIELD_STRING)
        return {};
    const int length = h.keyLength[keyNo][0];
    if (length < 1 || length > KELD_MAX_KEY_LEN)
        return {};
    return StretchesFor(pattern, exactCase, h.keyCase[keyNo][0], length);
}

// How a seek of a stretch's start ended: on the first entry not below it (landed); on
// the key's last entry, every text lying below the start (end: where the walk through
// every text ends); or with a key whose texts do not keep the key's order (unsound).
enum class Jump { landed, end, unsound };

} // namespace

bool CKeld::LikeWalkFirst(int keyNo, char const *pattern, int caseMode, bool wantMatch)
{
    if (!IsDBOpen() || GetRecordNum() < 1)
        return false;
    m_szLikePattern[0] = 0;
    m_likePattern.clear();
    if (keyNo < 0 || keyNo >= GetKeyNum() || m_header.firstLeaf[keyNo] < 0 || pattern == nullptr ||
        GetKeyFieldNum(keyNo) != -1 || GetFieldType(GetKeyFieldNo(keyNo, 0)) != FIELD_STRING)
        return false;
    m_nLikeCase = static_cast<short>(caseMode);
    m_likePattern = pattern;
    m_szLikePattern[0] = 1;   // a walk is in progress; the pattern itself is m_likePattern
    m_bLikeFromStart = true;  // and starts at the beginning of the key
    if (LikeWalkNext(keyNo, wantMatch))
        return true;
    m_szLikePattern[0] = 0;
    m_likePattern.clear();
    return false;
}

bool CKeld::LikeWalkNext(int keyNo, bool wantMatch)
{
    if (!IsDBOpen() || GetRecordNum() < 1 || m_szLikePattern[0] == 0)
        return false;
    const bool fromStart = m_bLikeFromStart;
    m_bLikeFromStart = false;
    const bool exact = m_nLikeCase == CASE_SENSITIVE;
    LikeStretches stretches;
    if (wantMatch)
        stretches = WalkStretches(m_header, m_bIndexReady, keyNo, m_likePattern.c_str(), exact);
    // The text the cursor stands on and the one it stood on before its last move.
    std::vector<char> textBuf(kKeyTextSize, 0), prevBuf(kKeyTextSize, 0);
    char *text = textBuf.data();
    char *prev = prevBuf.data();

    // The text of the entry the cursor of keyNo stands on, read from its leaf; the file
    // stays where it was.
    auto readCurrent = [&](char *out) {
        const int width = GetKeyLen(keyNo) + 1;
        if (m_nodePos[keyNo] < 0 || m_nodeSlot[keyNo] < 0 || width < 2 || width > KELD_MAX_KEY_LEN + 1)
            return false;
        const std::int64_t at = static_cast<std::int64_t>(m_nodePos[keyNo]) +
                                Index::KeyArrayOffset(Index::Family::text) +
                                static_cast<std::int64_t>(m_nodeSlot[keyNo]) * width;
        const std::uint64_t was = m_file.GetPosition();
        m_file.Seek(at, CFile::begin);
        const bool read = m_file.Read(out, static_cast<unsigned>(width)) == static_cast<unsigned>(width);
        m_file.Seek(static_cast<std::int64_t>(was), CFile::begin);
        return read;
    };
    // The seek of a stretch's start: the cursor lands on the first entry not below it as
    // a step onto that entry would land (its text read from the leaf, the file left at
    // its record). With nothing at or above the start the cursor goes to the key's last
    // entry, where the walk through every text ends.
    auto jump = [&](const std::string &start) {
        std::vector<char> value(kKeyTextSize, 0);
        start.copy(value.data(), start.size());
        DBINDEX_CHAR node{};
        if (!SeekGreaterEqual(keyNo, value.data(), &node)) {
            if (!GetKeyLast(keyNo, text) || CompareKeyText(text, start.c_str(), stretches.keyCase) >= 0)
                return Jump::unsound;
            return Jump::end;
        }
        m_bRecStale = true;
        if (!readCurrent(text) || CompareKeyText(text, start.c_str(), stretches.keyCase) < 0)
            return Jump::unsound;
        return Jump::landed;
    };
    // A key whose texts are out of order (a damaged file): a walk from the beginning
    // goes through every text from the first entry, as if it kept to no stretch; a walk
    // going on ends, so that no seek can bring it back to an entry it has passed.
    auto unsound = [&] {
        stretches = LikeStretches{};
        return fromStart && GetKeyFirst(keyNo, text);
    };

    bool more = false;
    if (!fromStart) {
        if (stretches.Narrow() && !readCurrent(prev))
            stretches = LikeStretches{};
        more = GetKeyNext(keyNo, text);
    } else if (!stretches.Narrow()) {
        more = GetKeyFirst(keyNo, text);
    } else {
        switch (jump(stretches.starts.front())) {
        case Jump::landed: more = true; break;
        case Jump::end: break;
        case Jump::unsound: more = unsound(); break;
        }
    }

    while (more) {
        if (stretches.Narrow() && CompareKeyText(text, prev, stretches.keyCase) < 0)
            more = unsound();   // a step that went back in the key's order
        else if (MatchLike(text, m_likePattern.c_str(), exact) == wantMatch)
            return true;
        else if (!stretches.Narrow() || stretches.Holds(text)) {
            std::swap(text, prev);
            more = GetKeyNext(keyNo, text);
        } else if (const std::string *start = stretches.After(text); start == nullptr) {
            GetKeyLast(keyNo, text);   // past every stretch
            return false;
        } else {
            std::swap(text, prev);
            switch (jump(*start)) {
            case Jump::landed: break;
            case Jump::end: return false;
            case Jump::unsound: more = unsound(); break;
            }
        }
    }
    return false;
}

bool CKeld::GetLike(int keyNo, char *pattern, int caseMode)
{
    Reading read(*this);
    return read.ok && LikeWalkFirst(keyNo, pattern, caseMode, true);
}

bool CKeld::GetNotLike(int keyNo, char *pattern, int caseMode)
{
    Reading read(*this);
    return read.ok && LikeWalkFirst(keyNo, pattern, caseMode, false);
}

bool CKeld::GetLikeNext(int keyNo)
{
    Reading read(*this);
    return read.ok && LikeWalkNext(keyNo, true);
}

bool CKeld::GetNotLikeNext(int keyNo)
{
    Reading read(*this);
    return read.ok && LikeWalkNext(keyNo, false);
}

bool CKeld::GetLike(char const *keyName, char *pattern, int caseMode)
{
    return GetLike(GetKeyNo(keyName), pattern, caseMode);
}

bool CKeld::GetNotLike(char const *keyName, char *pattern, int caseMode)
{
    return GetNotLike(GetKeyNo(keyName), pattern, caseMode);
}

bool CKeld::GetLikeNext(char const *keyName)
{
    return GetLikeNext(GetKeyNo(keyName));
}

bool CKeld::GetNotLikeNext(char const *keyName)
{
    return GetNotLikeNext(GetKeyNo(keyName));
}
