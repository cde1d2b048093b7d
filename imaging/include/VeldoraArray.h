// The dynamic arrays that cVeldora's pixel and palette methods take and hand out: one or two
// dimensions, each with its own lower and upper bound, the first index varying fastest in
// memory. An erased array has no dimensions. Asking for a bound of a dimension the array does
// not have, or for an element outside the bounds, throws std::out_of_range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

template <typename T> class VeldoraArray {
public:
    VeldoraArray() = default;
    VeldoraArray(int32_t lower, int32_t upper) { Redim(lower, upper); }
    VeldoraArray(int32_t lower1, int32_t upper1, int32_t lower2, int32_t upper2)
    {
        Redim(lower1, upper1, lower2, upper2);
    }

    // One dimension, lower to upper inclusive; elements are value-initialised.
    void Redim(int32_t lower, int32_t upper) { resize({Bounds{lower, upper}}); }
    // Two dimensions.
    void Redim(int32_t lower1, int32_t upper1, int32_t lower2, int32_t upper2)
    {
        resize({Bounds{lower1, upper1}, Bounds{lower2, upper2}});
    }
    void Erase()
    {
        dims_.clear();
        data_.clear();
    }

    int Rank() const { return static_cast<int>(dims_.size()); }
    std::size_t Size() const { return data_.size(); }
    // Bounds of a dimension, counted from 1.
    int32_t LBound(int dimension = 1) const { return dim(dimension).lower; }
    int32_t UBound(int dimension = 1) const { return dim(dimension).upper; }

    T &operator()(int32_t i) { return data_[offset1(i)]; }
    const T &operator()(int32_t i) const { return data_[offset1(i)]; }
    T &operator()(int32_t i, int32_t j) { return data_[offset2(i, j)]; }
    const T &operator()(int32_t i, int32_t j) const { return data_[offset2(i, j)]; }

    // The elements in memory order (first index fastest).
    T *data() { return data_.data(); }
    const T *data() const { return data_.data(); }

private:
    struct Bounds {
        int32_t lower;
        int32_t upper;
        std::size_t count() const { return upper < lower ? 0 : std::size_t(int64_t(upper) - lower + 1); }
        std::size_t index(int32_t i) const
        {
            if (i < lower || i > upper)
                throw std::out_of_range("Subscript out of range");
            return std::size_t(int64_t(i) - lower);
        }
    };

    void resize(std::vector<Bounds> dims)
    {
        std::size_t total = 1;
        for (const Bounds &b : dims)
            total *= b.count();
        std::vector<T> data(total);
        dims_ = std::move(dims);
        data_ = std::move(data);
    }
    const Bounds &dim(int dimension) const
    {
        if (dimension < 1 || dimension > Rank())
            throw std::out_of_range("Subscript out of range");
        return dims_[std::size_t(dimension - 1)];
    }
    std::size_t offset1(int32_t i) const
    {
        if (Rank() != 1)
            throw std::out_of_range("Subscript out of range");
        return dims_[0].index(i);
    }
    std::size_t offset2(int32_t i, int32_t j) const
    {
        if (Rank() != 2)
            throw std::out_of_range("Subscript out of range");
        return dims_[0].index(i) + dims_[1].index(j) * dims_[0].count();
    }

    std::vector<Bounds> dims_;
    std::vector<T> data_;
};
