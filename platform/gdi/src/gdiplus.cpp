// The GDI+ stand-in: a table of 32-bit images behind serial-number handles, and the exact
// integer resampler behind GdipGetImageThumbnail.
#include "gdi/gdiplus.h"

#include "gdi/gdi.h"
#include "picture_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace gdi {

namespace {

struct ImageData {
    int width = 0;
    int height = 0;
    std::vector<BYTE> bgrx; // width * 4 bytes a row, top row first, fourth byte 0
};

// Image handles are serial numbers scaled to pointer alignment; serials are never reused, so a
// disposed handle stays unknown for good.
constexpr std::uintptr_t kHandleScale = 16;

struct State {
    std::mutex lock;
    std::set<ULONG_PTR> tokens;
    ULONG_PTR nextToken = 1;
    std::map<std::uintptr_t, ImageData> images;
    std::uintptr_t nextSerial = 1;
};

State& Globals()
{
    static State state;
    return state;
}

GpImage* HandleOf(std::uintptr_t serial) { return reinterpret_cast<GpImage*>(serial * kHandleScale); }
std::uintptr_t SerialOf(const GpImage* image) { return reinterpret_cast<std::uintptr_t>(image) / kHandleScale; }

// The live image behind a handle, or null. The caller holds the lock.
ImageData* Find(State& state, const GpImage* image)
{
    if (image == nullptr || reinterpret_cast<std::uintptr_t>(image) % kHandleScale != 0)
        return nullptr;
    auto it = state.images.find(SerialOf(image));
    return it == state.images.end() ? nullptr : &it->second;
}

GpImage* Add(State& state, ImageData&& data)
{
    const std::uintptr_t serial = state.nextSerial++;
    state.images.emplace(serial, std::move(data));
    return HandleOf(serial);
}

GpStatus HookNothing(ULONG_PTR* token)
{
    if (token != nullptr)
        *token = 0;
    return Ok;
}
void UnhookNothing(ULONG_PTR) {}

// ---- Resampling --------------------------------------------------------------------------
// One axis of a resize: for each output index, the source indexes it reads (consecutive from
// `first`) and their whole-number weights, which sum to `denominator` for every output.
struct Taps {
    std::uint64_t denominator = 1;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::uint64_t> weights; // count[i] weights per output, one after another
    std::vector<std::size_t> offset;    // where output i's weights start
};

// Shrinking (or keeping) averages areas: output i covers source [i*S/D, (i+1)*S/D) and each
// source pixel weighs its overlap with that interval, measured in 1/D units (total S).
// Enlarging interpolates: output i's centre maps to source (i + 1/2) * S/D - 1/2, measured in
// 1/(2D) units and clamped to the outer pixel centres.
Taps MakeTaps(int source, int target)
{
    Taps taps;
    const std::uint64_t s = std::uint64_t(source), d = std::uint64_t(target);
    taps.first.resize(std::size_t(target));
    taps.count.resize(std::size_t(target));
    taps.offset.resize(std::size_t(target));
    if (d <= s) {
        taps.denominator = s;
        for (std::uint64_t i = 0; i < d; ++i) {
            const std::uint64_t lo = i * s, hi = (i + 1) * s;
            const std::uint64_t j0 = lo / d, j1 = (hi - 1) / d;
            taps.first[i] = int(j0);
            taps.count[i] = int(j1 - j0 + 1);
            taps.offset[i] = taps.weights.size();
            for (std::uint64_t j = j0; j <= j1; ++j)
                taps.weights.push_back(std::min(hi, (j + 1) * d) - std::max(lo, j * d));
        }
    } else {
        const std::uint64_t unit = 2 * d;
        taps.denominator = unit;
        const std::uint64_t last = unit * (s - 1);
        for (std::uint64_t i = 0; i < d; ++i) {
            const std::uint64_t centre = (2 * i + 1) * s;
            const std::uint64_t pos = std::min(last, centre > d ? centre - d : 0);
            const std::uint64_t j0 = pos / unit, fraction = pos % unit;
            taps.first[i] = int(j0);
            taps.offset[i] = taps.weights.size();
            taps.weights.push_back(unit - fraction);
            taps.count[i] = 1;
            if (fraction != 0) {
                taps.weights.push_back(fraction);
                taps.count[i] = 2;
            }
        }
    }
    return taps;
}

// Resamples output rows [rowBegin, rowEnd) of `dst` from `src` with the taps above, separably
// and exactly: sums are kept in whole numbers and rounded once at the end. Horizontal passes of
// the last two source rows are kept, as consecutive output rows share them. Reads only `src`
// and the taps, writes only its own rows, so bands of rows can run on threads of their own.
void ResampleRows(const ImageData& src, ImageData& dst, const Taps& tx, const Taps& ty, int rowBegin, int rowEnd)
{
    const std::size_t rowValues = std::size_t(dst.width) * 4;

    struct CachedRow {
        int source = -1;
        std::vector<std::uint64_t> values;
    };
    std::array<CachedRow, 2> cache;
    int oldest = 0;
    auto horizontal = [&](int sy) -> const std::vector<std::uint64_t>& {
        for (CachedRow& row : cache)
            if (row.source == sy)
                return row.values;
        CachedRow& row = cache[std::size_t(oldest)];
        oldest = 1 - oldest;
        row.source = sy;
        row.values.assign(rowValues, 0);
        const BYTE* line = src.bgrx.data() + std::size_t(sy) * std::size_t(src.width) * 4;
        for (int x = 0; x < dst.width; ++x) {
            std::uint64_t* out = row.values.data() + std::size_t(x) * 4;
            const std::uint64_t* w = tx.weights.data() + tx.offset[std::size_t(x)];
            const BYTE* p = line + std::size_t(tx.first[std::size_t(x)]) * 4;
            for (int k = 0; k < tx.count[std::size_t(x)]; ++k, p += 4)
                for (int c = 0; c < 3; ++c)
                    out[c] += w[k] * p[c];
        }
        return row.values;
    };

    const std::uint64_t denominator = tx.denominator * ty.denominator;
    std::vector<std::uint64_t> sum(rowValues);
    for (int y = rowBegin; y < rowEnd; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        const std::uint64_t* w = ty.weights.data() + ty.offset[std::size_t(y)];
        for (int k = 0; k < ty.count[std::size_t(y)]; ++k) {
            const std::vector<std::uint64_t>& row = horizontal(ty.first[std::size_t(y)] + k);
            for (std::size_t v = 0; v < rowValues; ++v)
                sum[v] += w[k] * row[v];
        }
        BYTE* out = dst.bgrx.data() + std::size_t(y) * rowValues;
        for (std::size_t v = 0; v < rowValues; ++v)
            out[v] = (v % 4 == 3) ? 0 : BYTE((sum[v] + denominator / 2) / denominator);
    }
}

// Resamples `src` to dst's size. A large source is split into bands of output rows computed
// side by side (the sums are the same whichever thread makes them).
void Resample(const ImageData& src, ImageData& dst)
{
    const Taps tx = MakeTaps(src.width, dst.width);
    const Taps ty = MakeTaps(src.height, dst.height);
    constexpr std::size_t kPixelsPerBand = std::size_t(1) << 20;
    const std::size_t sourcePixels = std::size_t(src.width) * std::size_t(src.height);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int bands = int(std::min<std::size_t>({std::size_t(cores), std::size_t(8), std::size_t(dst.height),
                                                  std::max<std::size_t>(1, sourcePixels / kPixelsPerBand)}));
    if (bands <= 1) {
        ResampleRows(src, dst, tx, ty, 0, dst.height);
        return;
    }
    std::vector<std::thread> helpers;
    const auto bandStart = [&](int b) { return int(std::int64_t(dst.height) * b / bands); };
    for (int b = 1; b < bands; ++b) {
        try {
            helpers.emplace_back([&, b] { ResampleRows(src, dst, tx, ty, bandStart(b), bandStart(b + 1)); });
        } catch (const std::system_error&) {
            ResampleRows(src, dst, tx, ty, bandStart(b), bandStart(b + 1));  // no thread to be had
        }
    }
    ResampleRows(src, dst, tx, ty, 0, bandStart(1));
    for (std::thread& t : helpers)
        t.join();
}

} // namespace

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output)
{
    if (token != nullptr)
        *token = 0;
    if (token == nullptr || input == nullptr)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    if (input->SuppressBackgroundThread && output == nullptr)
        return InvalidParameter;
    if (output != nullptr) {
        auto* hooks = static_cast<GdiplusStartupOutput*>(output);
        hooks->NotificationHook = HookNothing;
        hooks->NotificationUnhook = UnhookNothing;
    }
    State& state = Globals();
    std::lock_guard<std::mutex> guard(state.lock);
    *token = state.nextToken++;
    state.tokens.insert(*token);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token)
{
    State& state = Globals();
    std::lock_guard<std::mutex> guard(state.lock);
    state.tokens.erase(token);
}

GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE, GpBitmap** bitmap)
{
    if (bitmap == nullptr)
        return InvalidParameter;
    *bitmap = nullptr;
    {
        State& state = Globals();
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.tokens.empty())
            return GdiplusNotInitialized;
    }
    BITMAP description{};
    if (hbm == 0 || GetObjectType(hbm) != OBJ_BITMAP || GetObject(hbm, sizeof description, &description) == 0 ||
        description.bmWidth <= 0 || description.bmHeight <= 0)
        return InvalidParameter;
    ImageData data;
    try {
        data.width = description.bmWidth;
        data.height = description.bmHeight;
        data.bgrx.resize(std::size_t(data.width) * std::size_t(data.height) * 4);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = data.width;
    info.bmiHeader.biHeight = -data.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(0);
    const int rows = GetDIBits(dc, hbm, 0, UINT(data.height), data.bgrx.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (rows != data.height)
        return GenericError;
    for (std::size_t i = 3; i < data.bgrx.size(); i += 4)
        data.bgrx[i] = 0;

    State& state = Globals();
    std::lock_guard<std::mutex> guard(state.lock);
    try {
        *bitmap = static_cast<GpBitmap*>(Add(state, std::move(data)));
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    return Ok;
}

GpStatus GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumb, void*, void*)
{
    if (thumb == nullptr)
        return InvalidParameter;
    *thumb = nullptr;
    State& state = Globals();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.tokens.empty())
        return GdiplusNotInitialized;
    const ImageData* source = Find(state, image);
    if (source == nullptr || width == 0 || height == 0)
        return InvalidParameter;
    if (!picture_decode::FitsSizeCaps(width, height))
        return OutOfMemory;
    try {
        ImageData result;
        result.width = int(width);
        result.height = int(height);
        result.bgrx.resize(std::size_t(width) * std::size_t(height) * 4);
        Resample(*source, result);
        *thumb = Add(state, std::move(result));
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    return Ok;
}

GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbm, ARGB)
{
    if (hbm == nullptr)
        return InvalidParameter;
    *hbm = 0;
    State& state = Globals();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.tokens.empty())
        return GdiplusNotInitialized;
    const ImageData* data = Find(state, bitmap);
    if (data == nullptr)
        return InvalidParameter;
    *hbm = CreateBitmap(data->width, data->height, 1, 32, data->bgrx.data());
    return *hbm != 0 ? Ok : OutOfMemory;
}

GpStatus GdipDisposeImage(GpImage* image)
{
    State& state = Globals();
    std::lock_guard<std::mutex> guard(state.lock);
    if (Find(state, image) == nullptr)
        return InvalidParameter;
    state.images.erase(SerialOf(image));
    return Ok;
}

std::size_t GdipLiveImageCount()
{
    State& state = Globals();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.images.size();
}

} // namespace gdi
