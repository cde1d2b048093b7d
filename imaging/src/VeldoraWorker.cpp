// The worker threads' calls: FreeImage's own load, and the library object's scaling, sides and
// release on a library object that is started once and never stopped.
#include "VeldoraWorker.h"

#include "modFreeImage3_Class.h"

namespace veldora::worker {
namespace {

// Never destroyed: its start of FreeImage outlives every object the window makes and drops.
cVeldora &library()
{
    static cVeldora *const started = new cVeldora;
    return *started;
}

} // namespace

void start() { library(); }

ImageHandle load(const std::string &path, int32_t format, int32_t flags)
{
    return modFreeImage3_Class::FreeImage_LoadFormat(path, format, flags);
}

bool scale(ImageHandle &image, int32_t width, int32_t height, int32_t resizeOption)
{
    return library().Effect_Resize(image, width, height, resizeOption);
}

int32_t width(ImageHandle image) { return library().Info_Width(image); }
int32_t height(ImageHandle image) { return library().Info_Height(image); }

void release(ImageHandle &image) { library().IO_DestroyImage(image); }

} // namespace veldora::worker
