// An image owned for the length of a scope: unloaded when it goes out of scope unless released.
#pragma once

#include "FreeImageApi.h"

#include <utility>

namespace veldora {

class ScopedImage {
public:
    ScopedImage() = default;
    explicit ScopedImage(FIBITMAP *dib) : dib_(dib) {}
    ~ScopedImage() { fi::Unload(dib_); }
    ScopedImage(ScopedImage &&other) noexcept : dib_(std::exchange(other.dib_, nullptr)) {}
    ScopedImage &operator=(ScopedImage &&other) noexcept
    {
        if (this != &other) {
            fi::Unload(dib_);
            dib_ = std::exchange(other.dib_, nullptr);
        }
        return *this;
    }
    ScopedImage(const ScopedImage &) = delete;
    ScopedImage &operator=(const ScopedImage &) = delete;

    FIBITMAP *get() const { return dib_; }
    explicit operator bool() const { return dib_ != nullptr; }
    FIBITMAP *release() { return std::exchange(dib_, nullptr); }

private:
    FIBITMAP *dib_ = nullptr;
};

} // namespace veldora
