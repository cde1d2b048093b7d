/*
 * Scales a picture by a chain of GDI+ conversions: its bitmap handle becomes a GDI+ bitmap, that
 * yields a thumbnail image, and the thumbnail becomes a new bitmap handle wrapped in a picture
 * object. A step runs only if the status before it was Ok, and one check at the end turns a
 * failure anywhere in the chain into an exception. Small holder objects release the GDI+ session
 * and images on the way out.
 */
#include "Module1.h"

#include "gdi/gdi.h"
#include "gdi/gdiplus.h"
#include "ui/errors.h"

namespace pavolin {
namespace {

// GDI+ started for the length of one call.
class GdiplusSession {
public:
    GdiplusSession()
    {
        gdi::GdiplusStartupInput input;  // version 1, no debug callback, nothing suppressed
        status = gdi::GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiplusSession()
    {
        // The token is valid only after a successful start, so a failed start is not paired with a
        // shutdown.
        if (status == gdi::Ok)
            gdi::GdiplusShutdown(token_);
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    gdi::GpStatus status;

private:
    gdi::ULONG_PTR token_ = 0;
};

// One GDI+ image, disposed of when the step that made it ends.
struct ImageHolder {
    gdi::GpImage* image = nullptr;
    ~ImageHolder()
    {
        if (image)
            gdi::GdipDisposeImage(image);
    }
};

// A negative side becomes 0; cast directly, -1 would ask for 4294967295 pixels.
gdi::UINT side(std::int32_t pixels) { return pixels > 0 ? static_cast<gdi::UINT>(pixels) : 0; }

}  // namespace

gdi::PicturePtr makethumb(const gdi::PicturePtr& picture, std::int32_t width, std::int32_t height)
{
    gdi::PicturePtr result;
    gdi::GpStatus status;
    {
        // Declared before the image holders so that it is destroyed after them: images must be
        // disposed of while GDI+ is still running.
        GdiplusSession session;
        status = session.status;
        if (status == gdi::Ok) {
            const gdi::HBITMAP source =
                picture && picture->Type() == gdi::PICTYPE_BITMAP ? static_cast<gdi::HBITMAP>(picture->Handle()) : 0;
            gdi::GpBitmap* bitmap = nullptr;
            status = gdi::GdipCreateBitmapFromHBITMAP(source, 0, &bitmap);
            ImageHolder whole{bitmap};
            if (status == gdi::Ok) {
                gdi::GpImage* thumb = nullptr;
                status = gdi::GdipGetImageThumbnail(bitmap, side(width), side(height), &thumb, nullptr, nullptr);
                ImageHolder small{thumb};
                if (status == gdi::Ok) {
                    gdi::HBITMAP made = 0;
                    status = gdi::GdipCreateHBITMAPFromBitmap(static_cast<gdi::GpBitmap*>(thumb), &made, 0);
                    if (status == gdi::Ok) {
                        result = handletopicture(made, gdi::PICTYPE_BITMAP, 0);
                        // A failed wrap leaves the new bitmap owned here, so it is deleted; status
                        // is still Ok then, which is why the final check also tests result.
                        if (!result)
                            gdi::DeleteObject(made);
                    }
                }
            }
        }
    }
    if (status != gdi::Ok || !result)
        throw ui::RuntimeError(ui::error::InvalidArgument, "Cannot load file");
    return result;
}

gdi::PicturePtr handletopicture(gdi::HBITMAP handle, std::int32_t picType, gdi::HPALETTE palette)
{
    gdi::PICTDESC desc;
    desc.picType = static_cast<gdi::UINT>(picType);
    desc.bmp.hbitmap = handle;
    desc.bmp.hpal = palette;
    gdi::PicturePtr picture;
    // Passing true hands the bitmap to the picture, which deletes it when the last reference goes.
    if (gdi::OleCreatePictureIndirect(&desc, true, &picture) != gdi::S_OK)
        return nullptr;
    return picture;
}

}  // namespace pavolin
