// CKeldQuery::Query: a clause checked, evaluated against the attached table, ordered.

#include "CKeldQuery.h"

#include "query_clause.h"
#include "query_find.h"
#include "record_memo.h"
#include "sharing.h"

namespace {

using namespace keld::query;

// The clause passes' view of a CKeld table.
class TableBackend : public Backend {
public:
    explicit TableBackend(CKeld &table) : m_table(table) {}

    int FieldNo(const std::string &name) const override { return m_table.GetFieldNo(name.c_str()); }
    int FieldType(int fieldNo) const override { return m_table.GetFieldType(fieldNo); }
    int FieldSize(int fieldNo) const override { return m_table.GetFieldSize(fieldNo); }
    PosList Find(int fieldNo, const char *op, const void *value) override
    {
        return FindPositions(m_table, fieldNo, op, value);
    }
    PosList FindAll(int fieldNo, const std::vector<FieldTest> &tests) override
    {
        return FindPositionsAll(m_table, fieldNo, tests);
    }
    bool ReadRecord(int32_t pos) override
    {
        m_table.SetCurRec(pos);
        return true;
    }
    bool ReadField(int fieldNo, void *out) override { return m_table.GetField(out, fieldNo); }

private:
    CKeld &m_table;
};

} // namespace

bool CKeldQuery::Check(char const *clause, CString &condition, CString &orderText)
{
    TableBackend backend(*m_pDB);
    ScanState state;
    CheckedClause checked;
    std::string error;
    const bool ok = CheckClause(clause != nullptr ? clause : "", backend, state, checked, error);
    m_nQuoteCount = state.quoteCount;
    m_nBracketDepth = state.bracketDepth;
    m_strErrMsg = std::string_view(error);
    if (!ok)
        return false;
    condition = std::string_view(checked.condition);
    orderText = std::string_view(checked.orderText);
    return true;
}

bool CKeldQuery::OrderBy(char const *orderText)
{
    TableBackend backend(*m_pDB);
    std::vector<SortField> fields;
    std::string unknown;
    if (!ParseOrderText(orderText != nullptr ? orderText : "", backend, fields, unknown))
        return false;
    const keld::rec::RecordMemo::Keeping keep(m_pDB->RecordMemo());   // for the pass after the sort
    SortPositions(m_pPos, fields, backend);
    return true;
}

bool CKeldQuery::Query(char const *clause)
{
    if (m_pDB == nullptr) {
        m_strErrMsg = "not found a keld handle";
        return false;
    }
    // Every call evaluates the clause again: the table may have changed since the last
    // run, and nothing tells whether it has. The whole evaluation sees one state of a table
    // other processes may change.
    CKeld::Reading read(*m_pDB);
    if (!read.ok) {
        m_strErrMsg = m_pDB->GetErrMsg();
        return false;
    }
    // The records the evaluation reads are kept for the pass over the set that follows.
    const keld::rec::RecordMemo::Keeping keep(m_pDB->RecordMemo());
    CString condition, orderText;
    if (!Check(clause, condition, orderText))
        return false;
    m_strErrMsg.Empty();
    m_strQuery.Empty();

    TableBackend backend(*m_pDB);
    ScanState state;
    PosList result;
    std::string error;
    const bool ok = EvaluateCondition(condition.str(), backend, state, result, error);
    m_nQuoteCount = state.quoteCount;
    m_nBracketDepth = state.bracketDepth;
    if (!ok) {
        m_strErrMsg = std::string_view(error);
        return false;
    }
    m_pPos = std::move(result);
    m_nCount = static_cast<int>(m_pPos.size());
    if (!orderText.IsEmpty())
        OrderBy(orderText);
    m_strQuery = clause;
    return true;
}
