// Qt item models over the window model's grid and list view: the views ask only for the cells
// they draw, so a grid of a hundred thousand rows costs only its visible rows.
#pragma once

#include <QAbstractTableModel>
#include <atomic>
#include <functional>

#include "ui/grid.h"
#include "ui/listview.h"

namespace ui::qt {

// Counts the display texts the grid models hand out (to check that only visible rows draw).
extern std::atomic<long> gridCellsFetched;

class GridModel : public QAbstractTableModel {
public:
    using EditFn = std::function<void(int row, int col, const std::string& text)>;
    GridModel(Grid& grid, EditFn onEdit) : grid_(grid), onEdit_(std::move(onEdit)) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : cols_; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Brings the shape up to date (a reset only when rows, columns or the header changed).
    bool syncShape();
    void cellChanged(int row, int col);
    void allChanged();
    // The first fixed row is shown as the view's header, so it stays in view while the rows
    // scroll; further fixed rows and the fixed columns are shaded cells.
    bool headerRow() const { return head_ == 1; }
    int gridRow(int viewRow) const { return viewRow + head_; }

private:
    Grid& grid_;
    EditFn onEdit_;
    int rows_ = 0;
    int cols_ = 0;
    int head_ = 0;
};

class ListViewModel : public QAbstractTableModel {
public:
    explicit ListViewModel(ListView& view) : view_(view) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : cols_; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void reset();
    void cellChanged(int row, int col);

private:
    ListView& view_;
    int rows_ = 0;
    int cols_ = 0;
};

}  // namespace ui::qt
