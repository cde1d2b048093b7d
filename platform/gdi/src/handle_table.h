// The handle table: every GDI object, DC and icon lives in one slot; a handle is the slot's
// index in its low 20 bits and the slot's generation in its high 12 bits.
#pragma once

#include "objects.h"

#include <cstddef>
#include <memory>

namespace gdi::detail {

class HandleTable {
public:
    static HandleTable& Instance();

    HANDLE Add(Kind kind, std::unique_ptr<Object> obj, bool stock = false);
    // The object behind a live handle of the given kind, else null (last error set to
    // ERROR_INVALID_HANDLE).
    Object* Find(HANDLE h, Kind kind) const;
    Object* FindAny(HANDLE h, Kind* kind) const;
    // As FindAny, without touching the last error: for the layer's own bookkeeping.
    Object* Peek(HANDLE h, Kind* kind) const;
    bool IsStock(HANDLE h) const;
    // Removes the entry; the object is destroyed. Stock entries are never removed.
    bool Remove(HANDLE h);
    std::size_t LiveCount() const { return live_; }

    template <class T>
    T* Get(HANDLE h, Kind kind) const
    {
        return static_cast<T*>(Find(h, kind));
    }

private:
    HandleTable() = default;
    struct Entry {
        std::uint32_t generation = 1;
        Kind kind = Kind::Pen;
        bool used = false;
        bool stock = false;
        std::unique_ptr<Object> obj;
    };
    const Entry* Lookup(HANDLE h) const;

    std::vector<Entry> entries_{1}; // slot 0 is never used, so no handle is 0
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

constexpr std::uint32_t kIndexBits = 20;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr std::uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;

// Typed helpers used across the layer.
Bitmap* FindBitmap(HBITMAP h);
Dc* FindDc(HDC h);           // window, memory and recording DCs
Brush* FindBrush(HBRUSH h);
Font* FindFont(HFONT h);
Palette* FindPalette(HPALETTE h);
Icon* FindIcon(HICON h);

// The stock objects, created with the table.
HGDIOBJ StockObject(int index);
HBITMAP StockBitmap(); // the 1x1 monochrome bitmap of new memory DCs
void EnsureStockObjects();

} // namespace gdi::detail
