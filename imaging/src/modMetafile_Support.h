// Inside the metafile module: the three error outputs, the failures that fill them, and owners
// for the GDI objects a procedure makes so that every path releases them.
#pragma once

#include "gdi/gdi.h"
#include "gdi/metafile.h"

#include <cstdint>
#include <string>

namespace modMetafile::detail {

// A failed step: the number, source (the failing function, empty for the module's own checks)
// and text it raises.
struct Fault {
    int32_t number = -1;
    std::string source;
    std::string description;
};

// A failure of the module's own checks.
inline Fault ownFault(std::string description, int32_t number = -1)
{
    return Fault{number, std::string(), std::move(description)};
}

// A run-time failure with the runtime's number and text (6 Overflow, 11 Division by zero, ...).
inline Fault runtimeFault(int32_t number, std::string description)
{
    return Fault{number, std::string(), std::move(description)};
}

// A failed layer function: the layer's text for its last error when there is one, else the
// module's own text with -1.
Fault apiFault(const char *function, const char *ownText);

// The three outputs of a procedure, cleared when it starts.
class Outputs {
public:
    Outputs(int32_t &number, std::string &source, std::string &description)
        : number_(number), source_(source), description_(description)
    {
        number_ = 0;
        source_.clear();
        description_.clear();
        gdi::SetLastError(0);
    }
    // Fills the outputs with a failure of the procedure and gives false.
    bool fail(const char *procedure, const Fault &fault)
    {
        number_ = fault.number;
        source_ = std::string("[") + procedure + "] " + fault.source;
        description_ = fault.description;
        return false;
    }
    int32_t &number() { return number_; }
    std::string &source() { return source_; }
    std::string &description() { return description_; }

private:
    int32_t &number_;
    std::string &source_;
    std::string &description_;
};

// Owners of the objects a procedure makes.
class DesktopDc {
public:
    DesktopDc() : window_(gdi::GetDesktopWindow()), dc_(gdi::GetDC(window_)) {}
    ~DesktopDc()
    {
        if (dc_ != 0)
            gdi::ReleaseDC(window_, dc_);
    }
    DesktopDc(const DesktopDc &) = delete;
    DesktopDc &operator=(const DesktopDc &) = delete;
    gdi::HDC get() const { return dc_; }

private:
    gdi::HWND window_;
    gdi::HDC dc_;
};

// A memory DC; the object first selected into it through select() is put back before it goes.
class MemoryDc {
public:
    explicit MemoryDc(gdi::HDC compatibleWith) : dc_(gdi::CreateCompatibleDC(compatibleWith)) {}
    ~MemoryDc()
    {
        if (dc_ == 0)
            return;
        restore();
        gdi::DeleteDC(dc_);
    }
    MemoryDc(const MemoryDc &) = delete;
    MemoryDc &operator=(const MemoryDc &) = delete;
    gdi::HDC get() const { return dc_; }
    bool select(gdi::HGDIOBJ object)
    {
        gdi::HGDIOBJ old = gdi::SelectObject(dc_, object);
        if (old == 0)
            return false;
        if (previous_ == 0)
            previous_ = old;
        return true;
    }
    // Selects the DC's former object back, so the selected one can be deleted or handed out.
    void restore()
    {
        if (previous_ != 0)
            gdi::SelectObject(dc_, previous_);
        previous_ = 0;
    }

private:
    gdi::HDC dc_;
    gdi::HGDIOBJ previous_ = 0;
};

// A handle deleted with its own function unless released to the caller.
template <gdi::BOOL (*Delete)(gdi::HANDLE)>
class Owned {
public:
    explicit Owned(gdi::HANDLE h = 0) : h_(h) {}
    ~Owned() { reset(); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    gdi::HANDLE get() const { return h_; }
    gdi::HANDLE release()
    {
        gdi::HANDLE h = h_;
        h_ = 0;
        return h;
    }
    void reset(gdi::HANDLE h = 0)
    {
        if (h_ != 0)
            Delete(h_);
        h_ = h;
    }

private:
    gdi::HANDLE h_;
};

using OwnedEmf = Owned<gdi::DeleteEnhMetaFile>;
using OwnedWmf = Owned<gdi::DeleteMetaFile>;
using OwnedObject = Owned<gdi::DeleteObject>;

// Rounds to the nearest whole number, halves to even.
int64_t roundHalfEven(double value);

} // namespace modMetafile::detail
