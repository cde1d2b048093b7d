// GIF reading for the picture loader, through giflib: the first image of the file drawn on its
// logical screen (filled with the screen's background colour where the image does not reach;
// a file with a zero-sized screen uses the image's own extent). Interlaced images are put back
// in row order. Transparency is not applied: every pixel shows its palette colour. Only the
// records up to the first image are read, so later frames cost nothing, and a file cut short
// in a later frame loads whole. A first image whose data is cut short shows the rows it holds
// and grey where its data does not reach, as a cut JPEG does; a file cut before its first image
// descriptor, or whose first row does not decode, holds no picture and is refused (before the
// screen's pixels are made).
#include "picture_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace gdi::picture_decode {

namespace {

struct ByteSource {
    const BYTE* data;
    std::size_t size;
    std::size_t pos;
};

int ReadBytes(GifFileType* gif, GifByteType* into, int wanted)
{
    auto* source = static_cast<ByteSource*>(gif->UserData);
    if (wanted <= 0)
        return 0;
    const std::size_t n = std::min(std::size_t(wanted), source->size - source->pos);
    std::memcpy(into, source->data + source->pos, n);
    source->pos += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Skips records up to the first image descriptor and reads it; false when the file ends or
// breaks first.
bool ReachFirstImage(GifFileType* gif)
{
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return false;
        if (type == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageDesc(gif) == GIF_OK;
        if (type != EXTENSION_RECORD_TYPE)
            return false;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK)
            return false;
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                return false;
        }
    }
}

void PutColour(BYTE* pixel, const ColorMapObject* map, int index)
{
    if (map == nullptr || map->Colors == nullptr || index < 0 || index >= map->ColorCount) {
        pixel[0] = pixel[1] = pixel[2] = 0;
    } else {
        pixel[0] = map->Colors[index].Blue;
        pixel[1] = map->Colors[index].Green;
        pixel[2] = map->Colors[index].Red;
    }
    pixel[3] = 0;
}

} // namespace

bool LooksLikeGif(const BYTE* data, std::size_t size)
{
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

bool DecodeGif(const BYTE* data, std::size_t size, Image& out)
{
    if (!LooksLikeGif(data, size))
        return false;
    ByteSource source{data, size, 0};
    int error = 0;
    GifHandle gif(DGifOpen(&source, ReadBytes, &error));
    if (!gif || !ReachFirstImage(gif.get()))
        return false;

    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
        !FitsSizeCaps(std::uint64_t(frame.Width), std::uint64_t(frame.Height)))
        return false;
    int width = gif->SWidth, height = gif->SHeight;
    if (width <= 0 || height <= 0) {
        width = frame.Left + frame.Width;
        height = frame.Top + frame.Height;
    }
    // The first row is decoded before the screen is made: without it there is nothing to show.
    std::vector<GifPixelType> line(std::size_t(frame.Width));
    if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK || !Allocate(out, width, height))
        return false;

    const ColorMapObject* screenMap = gif->SColorMap;
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : screenMap;
    BYTE background[4];
    PutColour(background, screenMap, gif->SBackGroundColor);
    // The screen's background, and grey in the image's place until its rows are decoded.
    static constexpr BYTE kGrey[4] = {128, 128, 128, 0};
    const int count = std::min(frame.Width, std::max(0, width - frame.Left));
    for (int y = 0; y < height; ++y) {
        BYTE* row = out.Row(y);
        const bool inFrame = y >= frame.Top && y - frame.Top < frame.Height;
        for (int x = 0; x < width; ++x) {
            const bool grey = inFrame && x >= frame.Left && x - frame.Left < count;
            std::memcpy(row + std::size_t(x) * 4, grey ? kGrey : background, 4);
        }
    }

    // Interlaced images store rows 0, 8, 16...; then 4, 12...; then 2, 6...; then 1, 3...
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    static constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kPassStart[pass] : 0;
        const int step = frame.Interlace ? kPassStep[pass] : 1;
        for (int row = start; row < frame.Height; row += step) {
            if (row != 0 && DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK)
                return true; // the data is cut short: the rows not reached stay grey (row 0 is read)
            const int y = frame.Top + row;
            if (y >= height)
                continue;
            BYTE* target = out.Row(y);
            for (int x = 0; x < count; ++x)
                PutColour(target + std::size_t(frame.Left + x) * 4, map, line[std::size_t(x)]);
        }
    }
    return true;
}

} // namespace gdi::picture_decode
