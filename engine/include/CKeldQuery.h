#pragma once
// CKeldQuery: a result set over one CKeld table (record positions with a current index),
// filled by a field comparison (Find), combined with other sets (Union, Intersection),
// walked record by record (the moves), and filled from a clause of the query language
// (Query): comparisons, arithmetic on numbers, parentheses, AND, OR, LIKE, NOT LIKE and
// ORDER BY with ASC and DESC.

#include "CKeld.h"

#include <cstdint>
#include <vector>

class KELD_API CKeldQuery {
public:
    CKeldQuery();
    explicit CKeldQuery(CKeld *table);
    CKeldQuery(const CKeldQuery &other) = default;
    CKeldQuery &operator=(const CKeldQuery &other) = default;
    ~CKeldQuery();

    // Attaches a table (not owned; it must outlive the set) and empties the set.
    void SetDB(CKeld *table);
    CKeld *GetDB() const { return m_pDB; }
    int GetCount() const { return m_nCount; }
    char const *GetErrMsg() const { return m_strErrMsg; }

    // Fills the set with the records whose field stands in relation op to value. op is
    // one of " LIKE ", " NOT LIKE ", "=", ">=", ">", "<", "<=", "<>"; value has the
    // field's layout (a zero-terminated text for strings and LIKE patterns). The
    // positions end in ascending order. Moves the table's cursors.
    CKeldQuery &Find(int fieldNo, char const *op, void *value);
    CKeldQuery &Find(char const *fieldName, char const *op, void *value);

    // result = a | b and result = a & b; a and b ascending, as Find leaves them.
    static void Union(const CKeldQuery &a, const CKeldQuery &b, CKeldQuery &result);
    static void Intersection(const CKeldQuery &a, const CKeldQuery &b, CKeldQuery &result);

    // Each successful move makes its record the table's current record (read through
    // key 0's cursor). False at the ends and on an empty set.
    bool MoveFirst();
    bool MoveNext();
    bool MovePrev();
    bool MoveLast();

    // Fills the set from a clause; false with the message in GetErrMsg, the previous
    // result staying in place. The current index is left as it was.
    bool Query(char const *clause);

private:
    bool OrderBy(char const *orderText);
    bool Check(char const *clause, CString &condition, CString &orderText);
    bool MoveTo(int index);

    CKeld *m_pDB;
    std::vector<std::int32_t> m_pPos;   // record positions; grows with the table
    int m_nCount;
    int m_nCurrent;
    int m_nQuoteCount;                  // tokenizer state of a clause pass
    int m_nBracketDepth;
    CString m_strErrMsg;
    CString m_strQuery;                 // the last clause that ran successfully
};
