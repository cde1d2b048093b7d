#pragma once
// Grid rows written from the table's current record, as the record list and the query window
// fill them: "%d" of the row in column 0, the field texts from column 1. The field count is
// taken once and one text buffer serves every cell, so a row allocates nothing of its own.

#include <string>

#include "CKeld.h"
#include "GridCtrl.h"

namespace keldman {

class RecordRowWriter {
public:
    RecordRowWriter(CGridCtrl &grid, CKeld &db);

    // Row `row` from the current record; with `invalidateCells` the grid is redrawn after
    // every field's cell.
    void Write(int row, bool invalidateCells = false);

private:
    CGridCtrl &m_grid;
    CKeld &m_db;
    int m_fields;
    std::string m_text;
};

} // namespace keldman
