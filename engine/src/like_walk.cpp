// LIKE walks over a string key: the key's cursor moves from entry to entry, comparing
// only key texts, until one matches (or, for the NOT LIKE walks, does not match).

#include "CKeld.h"

#include <vector>

namespace {

constexpr int kKeyTextSize = KELD_MAX_KEY_LEN + 1;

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

    std::vector<char> keyText(kKeyTextSize, 0);
    for (bool more = GetKeyFirst(keyNo, keyText.data()); more; more = GetKeyNext(keyNo, keyText.data()))
        if (MatchLike(keyText.data(), m_likePattern.c_str(), m_nLikeCase == CASE_SENSITIVE) == wantMatch)
            return true;
    m_szLikePattern[0] = 0;
    m_likePattern.clear();
    return false;
}

bool CKeld::LikeWalkNext(int keyNo, bool wantMatch)
{
    if (!IsDBOpen() || GetRecordNum() < 1 || m_szLikePattern[0] == 0)
        return false;
    std::vector<char> keyText(kKeyTextSize, 0);
    while (GetKeyNext(keyNo, keyText.data()))
        if (MatchLike(keyText.data(), m_likePattern.c_str(), m_nLikeCase == CASE_SENSITIVE) == wantMatch)
            return true;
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
