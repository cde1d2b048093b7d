// LIKE walks over a string key: the key's cursor moves from entry to entry, comparing
// only key texts, until one matches (or, for the NOT LIKE walks, does not match).
//
// A LIKE walk whose pattern begins with literal characters only needs the stretch of the
// key whose texts begin with them: it starts with a seek to the first entry not below
// that beginning and, once a text lies past the stretch, goes straight to where the walk
// through the whole key would have ended (the key's last entry). The entries, records
// and results it hands out are those of the walk through the whole key.

#include <string>
#include <vector>

#include "index_internal.h"

namespace {

// One more byte than the widest key text, so that a text is always terminated.
constexpr int kKeyTextSize = KELD_MAX_KEY_LEN + 2;

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// The stretch of a single-field string key that holds every text a LIKE pattern can
// match: the texts whose first bytes, in the key's own form (letters folded for a key
// that ignores case), are `start`. Within the key's order (byte-wise, or byte-wise after
// folding) these texts follow one another, so a text past the stretch is followed by
// texts past it only. An empty start stands for the whole key.
struct LikeStretch {
    std::string start;
    int keyCase = CASE_SENSITIVE;

    bool Narrow() const { return !start.empty(); }

    bool Holds(const char *text) const
    {
        for (std::size_t i = 0; i < start.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == 0)
                return false;
            if (keyCase == CASE_IGNORE)
                c = FoldAscii(c);
            if (c != static_cast<unsigned char>(start[i]))
                return false;
        }
        return true;
    }

    // Whether text sorts after every text of the stretch.
    bool Past(const char *text) const
    {
        return Narrow() && !Holds(text) && CompareKeyText(text, start.c_str(), keyCase) > 0;
    }
};

// The stretch for pattern over a key of the given case mode and text length. A match
// begins with the pattern's characters before its first '%' or '_', equal byte for byte
// (exactCase) or after folding A to Z. Over a key that ignores case, the folded form of
// those characters bounds the stretch either way. Over a case-sensitive key a folding
// match can begin with either case of a letter, which a single stretch of the byte order
// cannot hold: the stretch then stops before the first letter.
LikeStretch StretchFor(const char *pattern, bool exactCase, int keyCase, int keyLength)
{
    LikeStretch s;
    s.keyCase = keyCase;
    if (keyCase != CASE_SENSITIVE && keyCase != CASE_IGNORE)
        return s;   // a key without a usable order: walked whole
    for (const char *p = pattern; *p != 0 && *p != '%' && *p != '_'; ++p) {
        if (static_cast<int>(s.start.size()) >= keyLength)
            break;   // a key text holds no more; the texts of the stretch are checked by the matcher
        auto c = static_cast<unsigned char>(*p);
        if (keyCase == CASE_IGNORE)
            c = FoldAscii(c);
        else if (!exactCase && IsAsciiLetter(c))
            break;
        s.start.push_back(static_cast<char>(c));
    }
    return s;
}

// The stretch a LIKE walk over keyNo can keep to; the whole key (an empty stretch) for any
// key that is not a single-field string key of a known case mode, or with no index at hand.
LikeStretch WalkStretch(const DBHEADER &h, bool indexReady, int keyNo, const char *pattern, bool exactCase)
{
    if (!indexReady || keyNo < 0 || keyNo >= h.keyCount || keyNo >= KELD_MAX_KEYS || h.keyPartCount[keyNo] >= 0)
        return {};
    const int field = h.keyField[keyNo][0];
    if (field < 0 || field >= h.fieldCount || field >= KELD_MAX_FIELDS || h.fieldType[field] != FIELD_STRING)
        return {};
    const int length = h.keyLength[keyNo][0];
    if (length < 1 || length > KELD_MAX_KEY_LEN)
        return {};
    return StretchFor(pattern, exactCase, h.keyCase[keyNo][0], length);
}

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

    const bool exact = m_nLikeCase == CASE_SENSITIVE;
    LikeStretch stretch;
    if (wantMatch)
        stretch = WalkStretch(m_header, m_bIndexReady, keyNo, m_likePattern.c_str(), exact);

    // Where a walk over a stretch starts: on the first entry not below the stretch's
    // start (entry: its text in keyText, the cursor landed as a step onto it would land,
    // the file left at its record); on the key's last entry when every text lies below
    // the start (none: the end of a walk that finds nothing); or nowhere, when what the
    // key holds does not fit its order (whole: the key is walked from its first entry).
    enum class LikeStart { entry, none, whole };
    auto LikeStartAt = [this](int k, const LikeStretch &s, char *text) {
        std::vector<char> value(kKeyTextSize, 0);
        s.start.copy(value.data(), s.start.size());
        DBINDEX_CHAR node{};
        if (!SeekGreaterEqual(k, value.data(), &node)) {
            if (!GetKeyLast(k, text) || s.Holds(text) || s.Past(text))
                return LikeStart::whole;
            return LikeStart::none;
        }
        const int width = GetKeyLen(k) + 1;
        const std::int64_t at = static_cast<std::int64_t>(m_nodePos[k]) + Index::KeyArrayOffset(Index::Family::text) +
                                static_cast<std::int64_t>(m_nodeSlot[k]) * width;
        m_file.Seek(at, CFile::begin);
        const bool read = m_file.Read(text, static_cast<unsigned>(width)) == static_cast<unsigned>(width);
        m_file.Seek(m_recPos[k], CFile::begin);
        m_bRecStale = true;
        if (!read || CompareKeyText(text, s.start.c_str(), s.keyCase) < 0)
            return LikeStart::whole;
        return LikeStart::entry;
    };

    std::vector<char> keyText(kKeyTextSize, 0);
    bool more = false;
    if (stretch.Narrow()) {
        switch (LikeStartAt(keyNo, stretch, keyText.data())) {
        case LikeStart::entry: more = true; break;
        case LikeStart::none: more = false; break;
        case LikeStart::whole: stretch = LikeStretch{}; break;
        }
    }
    if (!stretch.Narrow())
        more = GetKeyFirst(keyNo, keyText.data());

    for (; more; more = GetKeyNext(keyNo, keyText.data())) {
        if (MatchLike(keyText.data(), m_likePattern.c_str(), exact) == wantMatch)
            return true;
        if (stretch.Past(keyText.data())) {
            GetKeyLast(keyNo, keyText.data());
            break;
        }
    }
    m_szLikePattern[0] = 0;
    m_likePattern.clear();
    return false;
}

bool CKeld::LikeWalkNext(int keyNo, bool wantMatch)
{
    if (!IsDBOpen() || GetRecordNum() < 1 || m_szLikePattern[0] == 0)
        return false;
    const bool exact = m_nLikeCase == CASE_SENSITIVE;
    LikeStretch stretch;
    if (wantMatch)
        stretch = WalkStretch(m_header, m_bIndexReady, keyNo, m_likePattern.c_str(), exact);
    std::vector<char> keyText(kKeyTextSize, 0);
    while (GetKeyNext(keyNo, keyText.data())) {
        if (MatchLike(keyText.data(), m_likePattern.c_str(), exact) == wantMatch)
            return true;
        if (stretch.Past(keyText.data())) {
            GetKeyLast(keyNo, keyText.data());
            return false;
        }
    }
    return false;
}

bool CKeld::GetLike(int keyNo, char *pattern, int caseMode)
{
    return LikeWalkFirst(keyNo, pattern, caseMode, true);
}

bool CKeld::GetNotLike(int keyNo, char *pattern, int caseMode)
{
    return LikeWalkFirst(keyNo, pattern, caseMode, false);
}

bool CKeld::GetLikeNext(int keyNo)
{
    return LikeWalkNext(keyNo, true);
}

bool CKeld::GetNotLikeNext(int keyNo)
{
    return LikeWalkNext(keyNo, false);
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
