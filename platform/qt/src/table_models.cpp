/*
 * Serves the cells of the model's grid and list view to Qt's table views on demand, keeping no
 * copy of the texts. Only the shape last announced to the views is cached, so syncShape or reset
 * must run after rows or columns change; until then cellChanged drops cells beyond the old shape.
 * Edits travel the other way, from setData to the edit callback.
 */
#include "table_models.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

#include "text_codec.h"

namespace ui::qt {

std::atomic<long> gridCellsFetched{0};

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // View rows skip the header row: with one, view row 0 is grid row 1.
    int r = gridRow(index.row()), c = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        ++gridCellsFetched;
        return toQString(grid_.itemText(r, c));
    case Qt::BackgroundRole:
        if (grid_.isFixed(r, c)) return QGuiApplication::palette().brush(QPalette::Button);
        return {};
    default: return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || !headerRow() || role != Qt::DisplayRole) return {};
    return toQString(grid_.itemText(0, section));
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    int r = gridRow(index.row()), c = index.column();
    std::string bytes = fromQString(value.toString());
    // Compared as bytes, which works because the codec gives unedited text back unchanged, even
    // where it is not UTF-8.
    if (bytes == grid_.itemText(r, c)) return false;  // nothing edited
    onEdit_(r, c, bytes);
    return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    int r = gridRow(index.row()), c = index.column();
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    // Fixed cells stay enabled but cannot be selected; whether a cell can be edited is asked of
    // the grid separately.
    if (!grid_.isFixed(r, c)) f |= Qt::ItemIsSelectable;
    if (grid_.cellEditable(r, c)) f |= Qt::ItemIsEditable;
    return f;
}

bool GridModel::syncShape() {
    int head = grid_.fixedRowCount() > 0 ? 1 : 0;
    int rows = grid_.rowCount() - head, cols = grid_.columnCount();
    // The header counts as part of the shape: four rows with one fixed and three rows with none
    // both show three view rows, but map them to different grid rows.
    if (rows_ == rows && cols_ == cols && head_ == head) return false;
    beginResetModel();
    head_ = head;
    rows_ = rows;
    cols_ = cols;
    endResetModel();
    return true;
}

void GridModel::cellChanged(int row, int col) {
    if (col < 0 || col >= cols_) return;
    // The row is the grid's, so row 0 under a header has no view index and is announced as a
    // header section.
    if (row < head_) {
        emit headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    int viewRow = row - head_;
    if (viewRow >= rows_) return;
    QModelIndex i = index(viewRow, col);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void GridModel::allChanged() {
    // An empty table has no corner cells to name. Giving no roles means all of them, so the
    // shading is refreshed along with the texts.
    if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
}

QVariant ListViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return toQString(view_.getItemText(index.row(), index.column()));
}

QVariant ListViewModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= view_.columnCount()) return {};
    return toQString(view_.column(section).title);
}

// Unlike syncShape this resets even when the counts are the same, and a reset makes the views drop
// their selection.
void ListViewModel::reset() {
    beginResetModel();
    rows_ = view_.itemCount();
    cols_ = view_.columnCount();
    endResetModel();
}

void ListViewModel::cellChanged(int row, int col) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    QModelIndex i = index(row, col);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

}  // namespace ui::qt
