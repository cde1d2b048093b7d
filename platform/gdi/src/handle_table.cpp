/*
 * Hands out 32-bit handles for objects the table owns and turns them back into pointers. Add fills
 * a slot taken from free_ or appended to entries_, and Find, FindAny, Peek, IsStock and Remove all
 * go through Lookup, which rejects a handle whose slot is empty or has moved on to another
 * generation. The rest builds the stock objects in the same table, once, on the first call that
 * needs them, and keeps their handles in a function-local static.
 */
#include "handle_table.h"

#include "internal.h"

#include <array>

namespace gdi::detail {

HandleTable& HandleTable::Instance()
{
    static HandleTable table;
    return table;
}

HANDLE HandleTable::Add(Kind kind, std::unique_ptr<Object> obj, bool stock)
{
    std::uint32_t index;
    if (!free_.empty()) {
        // The most recently freed slot is reused first. Remove has already advanced its
        // generation, so Add leaves that field alone.
        index = free_.back();
        free_.pop_back();
    } else {
        // The highest index that fits the low 20 bits is 1048575, so a table of 1048576 entries,
        // slot 0 included, cannot grow. On this path obj is destroyed with the parameter.
        if (entries_.size() > kIndexMask)
            return Fail<HANDLE>(ERROR_NOT_ENOUGH_MEMORY, 0);
        index = std::uint32_t(entries_.size());
        entries_.emplace_back();
    }
    // Taken only after emplace_back, which may move the entries. The objects themselves stay put
    // behind their unique_ptr, so pointers from Find survive growth.
    Entry& e = entries_[index];
    e.kind = kind;
    e.used = true;
    e.stock = stock;
    e.obj = std::move(obj);
    // Stock entries stay out of live_; Remove refuses them, so its decrement always matches an
    // increment here.
    if (!stock)
        ++live_;
    // Slot 5 in generation 1 gives 0x100005; after one removal and reuse it gives 0x200005, and
    // the old value no longer resolves.
    return (e.generation << kIndexBits) | index;
}

const HandleTable::Entry* HandleTable::Lookup(HANDLE h) const
{
    std::uint32_t index = h & kIndexMask;
    std::uint32_t generation = h >> kIndexBits;
    // Index 0 is the reserved slot, so this also turns away the null handle.
    if (index == 0 || index >= entries_.size())
        return nullptr;
    const Entry& e = entries_[index];
    if (!e.used || e.generation != generation)
        return nullptr;
    return &e;
}

Object* HandleTable::Find(HANDLE h, Kind kind) const
{
    const Entry* e = Lookup(h);
    // A live handle of another kind fails just like a dead one. Get relies on this check for its
    // static_cast.
    if (e == nullptr || e->kind != kind)
        return Fail<Object*>(ERROR_INVALID_HANDLE, nullptr);
    return e->obj.get();
}

// Writes *kind only on success; on failure the caller's variable is left as it was.
Object* HandleTable::FindAny(HANDLE h, Kind* kind) const
{
    const Entry* e = Lookup(h);
    if (e == nullptr)
        return Fail<Object*>(ERROR_INVALID_HANDLE, nullptr);
    *kind = e->kind;
    return e->obj.get();
}

Object* HandleTable::Peek(HANDLE h, Kind* kind) const
{
    const Entry* e = Lookup(h);
    if (e == nullptr)
        return nullptr;
    *kind = e->kind;
    return e->obj.get();
}

bool HandleTable::IsStock(HANDLE h) const
{
    const Entry* e = Lookup(h);
    return e != nullptr && e->stock;
}

bool HandleTable::Remove(HANDLE h)
{
    const Entry* found = Lookup(h);
    // Neither refusal sets the last error.
    if (found == nullptr || found->stock)
        return false;
    std::uint32_t index = h & kIndexMask;
    Entry& e = entries_[index];
    // Keeps the object alive until the slot has been marked free and queued for reuse.
    std::unique_ptr<Object> obj = std::move(e.obj);
    e.used = false;
    // Generation 1 becomes 2, 4094 becomes 4095, and 4095 wraps to 1.
    e.generation = (e.generation % kGenerationMask) + 1; // 1..4095, never 0
    free_.push_back(index);
    --live_;
    // Do not use e after this: a destructor that calls Add may reallocate entries_.
    obj.reset(); // after the slot is consistent: destructors may touch the table
    return true;
}

Bitmap* FindBitmap(HBITMAP h) { return HandleTable::Instance().Get<Bitmap>(h, Kind::Bitmap); }
Brush* FindBrush(HBRUSH h) { return HandleTable::Instance().Get<Brush>(h, Kind::Brush); }
Font* FindFont(HFONT h) { return HandleTable::Instance().Get<Font>(h, Kind::Font); }
Palette* FindPalette(HPALETTE h) { return HandleTable::Instance().Get<Palette>(h, Kind::Palette); }
Icon* FindIcon(HICON h) { return HandleTable::Instance().Get<Icon>(h, Kind::Icon); }

// Three kinds share the Dc type, so this uses FindAny and tests the kind itself, with the same
// error as Find for a mismatch.
Dc* FindDc(HDC h)
{
    Kind kind;
    Object* obj = HandleTable::Instance().FindAny(h, &kind);
    if (obj == nullptr)
        return nullptr;
    if (kind != Kind::MemoryDc && kind != Kind::WindowDc && kind != Kind::EnhMetaDc)
        return Fail<Dc*>(ERROR_INVALID_HANDLE, nullptr);
    return static_cast<Dc*>(obj);
}

namespace {

constexpr int kStockCount = 18;

struct Stock {
    // Zero-initialised, so an index that MakeStock does not assign yields handle 0.
    std::array<HGDIOBJ, kStockCount> objects{};
    HBITMAP bitmap = 0;
};

HANDLE AddBrush(UINT style, COLORREF c)
{
    auto b = std::make_unique<Brush>();
    b->style = style;
    b->color = c;
    return HandleTable::Instance().Add(Kind::Brush, std::move(b), true);
}

HANDLE AddPen(UINT style, COLORREF c)
{
    auto p = std::make_unique<Pen>();
    p->style = style;
    p->color = c;
    return HandleTable::Instance().Add(Kind::Pen, std::move(p), true);
}

HANDLE AddFont(const char* face, LONG height, LONG weight)
{
    auto f = std::make_unique<Font>();
    f->logFont.lfHeight = height;
    f->logFont.lfWeight = weight;
    std::size_t i = 0;
    // Stops at LF_FACESIZE - 1 characters to leave room for the terminator; a longer name is cut.
    for (; face[i] != '\0' && i + 1 < LF_FACESIZE; ++i)
        f->logFont.lfFaceName[i] = face[i];
    f->logFont.lfFaceName[i] = '\0';
    return HandleTable::Instance().Add(Kind::Font, std::move(f), true);
}

HANDLE AddDefaultPalette()
{
    auto p = std::make_unique<Palette>();
    // The twenty reserved colours of a palette display: the sixteen classic ones plus four.
    for (const RGBQUAD& q : DefaultPalette(4))
        p->entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
    p->entries.push_back(PALETTEENTRY{192, 220, 192, 0});
    p->entries.push_back(PALETTEENTRY{166, 202, 240, 0});
    p->entries.push_back(PALETTEENTRY{255, 251, 240, 0});
    p->entries.push_back(PALETTEENTRY{160, 160, 164, 0});
    return HandleTable::Instance().Add(Kind::Palette, std::move(p), true);
}

Stock MakeStock()
{
    Stock s;
    s.objects[WHITE_BRUSH] = AddBrush(BS_SOLID, RGB(255, 255, 255));
    s.objects[LTGRAY_BRUSH] = AddBrush(BS_SOLID, RGB(192, 192, 192));
    s.objects[GRAY_BRUSH] = AddBrush(BS_SOLID, RGB(128, 128, 128));
    s.objects[DKGRAY_BRUSH] = AddBrush(BS_SOLID, RGB(64, 64, 64));
    s.objects[BLACK_BRUSH] = AddBrush(BS_SOLID, RGB(0, 0, 0));
    s.objects[NULL_BRUSH] = AddBrush(BS_NULL, 0);
    s.objects[WHITE_PEN] = AddPen(PS_SOLID, RGB(255, 255, 255));
    s.objects[BLACK_PEN] = AddPen(PS_SOLID, RGB(0, 0, 0));
    s.objects[NULL_PEN] = AddPen(PS_NULL, 0);
    s.objects[OEM_FIXED_FONT] = AddFont("Monospace", 12, FW_NORMAL);
    s.objects[ANSI_FIXED_FONT] = AddFont("Monospace", 13, FW_NORMAL);
    s.objects[ANSI_VAR_FONT] = AddFont("Sans", 13, FW_NORMAL);
    s.objects[SYSTEM_FONT] = AddFont("Sans", 16, FW_BOLD);
    s.objects[DEVICE_DEFAULT_FONT] = AddFont("Sans", 16, FW_BOLD);
    s.objects[DEFAULT_PALETTE] = AddDefaultPalette();
    s.objects[SYSTEM_FIXED_FONT] = AddFont("Monospace", 16, FW_NORMAL);
    s.objects[DEFAULT_GUI_FONT] = AddFont("Sans", -11, FW_NORMAL);
    // Held apart from objects because it has no stock index. It asks for a row alignment of 2
    // instead of the default 4.
    s.bitmap = HandleTable::Instance().Add(
        Kind::Bitmap, NewBitmap(1, 1, PixelLayout::Indexed(1, DefaultPalette(1)), true, 2), true);
    return s;
}

const Stock& TheStock()
{
    // Nothing MakeStock calls may ask for a stock object, since re-entering this initialisation is
    // undefined behaviour.
    static const Stock stock = MakeStock();
    return stock;
}

} // namespace

void EnsureStockObjects() { (void)TheStock(); }

HGDIOBJ StockObject(int index)
{
    // A bad index returns 0 without setting the last error or building the stock set.
    if (index < 0 || index >= kStockCount)
        return 0;
    return TheStock().objects[std::size_t(index)];
}

HBITMAP StockBitmap() { return TheStock().bitmap; }

} // namespace gdi::detail
