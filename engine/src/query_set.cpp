// CKeldQuery as a result set: attaching, searching, combining and walking.

#include "CKeldQuery.h"

#include "query_find.h"
#include "sharing.h"

#include <algorithm>

CKeldQuery::CKeldQuery()
    : m_pDB(nullptr), m_nCount(0), m_nCurrent(0), m_nQuoteCount(0), m_nBracketDepth(0)
{
}

CKeldQuery::CKeldQuery(CKeld *table) : CKeldQuery()
{
    m_pDB = table;
}

CKeldQuery::~CKeldQuery() = default;

// The positions are only meaningful for the table they were found in, so changing the table drops
// them along with the texts.
void CKeldQuery::SetDB(CKeld *table)
{
    m_pDB = table;
    m_pPos.clear();
    m_nCount = 0;
    m_nCurrent = 0;
    m_strErrMsg.Empty();
    m_strQuery.Empty();
}

CKeldQuery &CKeldQuery::Find(int fieldNo, char const *op, void *value)
{
    // Emptied before any check, so a search that fails leaves an empty set, not the previous
    // result.
    m_pPos.clear();
    m_nCount = 0;
    m_nCurrent = 0;
    if (m_pDB == nullptr) {
        m_strErrMsg = "not found a keld handle";
        return *this;
    }
    // Held until the function returns, so the whole search runs inside it. When it is not ok the
    // set stays empty.
    CKeld::Reading read(*m_pDB);   // one state of a table other processes may change
    if (read.ok)
        m_pPos = keld::query::FindPositions(*m_pDB, fieldNo, op, value);
    m_nCount = static_cast<int>(m_pPos.size());
    return *this;
}

CKeldQuery &CKeldQuery::Find(char const *fieldName, char const *op, void *value)
{
    // Tested here as well because the name is looked up through the table before the other
    // overload runs. A null name is passed on as field number -1.
    if (m_pDB == nullptr) {
        m_pPos.clear();
        m_nCount = 0;
        m_nCurrent = 0;
        m_strErrMsg = "not found a keld handle";
        return *this;
    }
    return Find(fieldName != nullptr ? m_pDB->GetFieldNo(fieldName) : -1, op, value);
}

// Replaces only the positions and the count of result. Its table and current index stay as they
// were, so it needs a table of its own before it can be walked.
void CKeldQuery::Union(const CKeldQuery &a, const CKeldQuery &b, CKeldQuery &result)
{
    result.m_pPos = keld::query::UnionRecPos(a.m_pPos, b.m_pPos);
    result.m_nCount = static_cast<int>(result.m_pPos.size());
}

void CKeldQuery::Intersection(const CKeldQuery &a, const CKeldQuery &b, CKeldQuery &result)
{
    result.m_pPos = keld::query::IntersectRecPos(a.m_pPos, b.m_pPos);
    result.m_nCount = static_cast<int>(result.m_pPos.size());
}

// The other moves all end here. A refused move changes neither the index nor the table's current
// record.
bool CKeldQuery::MoveTo(int index)
{
    if (m_pDB == nullptr || index < 0 || index >= m_nCount)
        return false;
    m_nCurrent = index;
    m_pDB->SetCurRec(m_pPos[static_cast<size_t>(index)]);
    return true;
}

bool CKeldQuery::MoveFirst()
{
    return MoveTo(0);
}

bool CKeldQuery::MoveNext()
{
    return m_nCurrent + 1 < m_nCount && MoveTo(m_nCurrent + 1);
}

// With the index at 9 and 3 positions left, min(8, 2) lands on 2; with none left it gives -1,
// which MoveTo refuses.
bool CKeldQuery::MovePrev()
{
    // After a query that shrank the set the current index may lie beyond its end; the
    // step back then lands on the last position.
    return m_nCurrent > 0 && MoveTo(std::min(m_nCurrent - 1, m_nCount - 1));
}

bool CKeldQuery::MoveLast()
{
    return MoveTo(m_nCount - 1);
}
