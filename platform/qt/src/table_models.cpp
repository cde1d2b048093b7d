#include "table_models.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

#include "text_codec.h"

namespace ui::qt {

std::atomic<long> gridCellsFetched{0};

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    int r = index.row(), c = index.column();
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

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    std::string bytes = fromQString(value.toString());
    if (bytes == grid_.itemText(index.row(), index.column())) return false;  // nothing edited
    onEdit_(index.row(), index.column(), bytes);
    return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (!grid_.isFixed(index.row(), index.column())) f |= Qt::ItemIsSelectable;
    if (grid_.cellEditable(index.row(), index.column())) f |= Qt::ItemIsEditable;
    return f;
}

bool GridModel::syncShape() {
    if (rows_ == grid_.rowCount() && cols_ == grid_.columnCount()) return false;
    beginResetModel();
    rows_ = grid_.rowCount();
    cols_ = grid_.columnCount();
    endResetModel();
    return true;
}

void GridModel::cellChanged(int row, int col) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    QModelIndex i = index(row, col);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void GridModel::allChanged() {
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
