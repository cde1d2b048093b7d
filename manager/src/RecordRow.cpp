/*
 * A caller makes a record current first, then Write copies its field texts into one grid row.
 */
#include "RecordRow.h"

#include <charconv>

namespace keldman {

RecordRowWriter::RecordRowWriter(CGridCtrl &grid, CKeld &db) : m_grid(grid), m_db(db), m_fields(db.GetFieldNum())
{
}

void RecordRowWriter::Write(int row, bool invalidateCells)
{
    // Sixteen characters hold the longest 32-bit int, "-2147483648" with 11.
    char number[16];
    const auto end = std::to_chars(number, number + sizeof number, row).ptr;
    m_text.assign(number, end);
    m_grid.SetItemText(row, 0, m_text);
    for (int i = 0; i < m_fields; ++i) {
        const char *text = m_db.GetFieldStr(i);
        // Assigning null to a std::string is undefined.
        m_text.assign(text ? text : "");
        m_grid.SetItemText(row, i + 1, m_text);
        if (invalidateCells)
            m_grid.Invalidate();
    }
}

} // namespace keldman
