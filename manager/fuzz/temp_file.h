#pragma once
// A scratch file of a fuzz target in the temporary folder: made empty under a fresh name,
// removed when the program ends.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class FuzzTempFile {
public:
    explicit FuzzTempFile(const char *stem)
        : m_path((std::filesystem::temp_directory_path() / (std::string(stem) + "XXXXXX")).string())
    {
        const int fd = mkstemp(m_path.data());
        if (fd >= 0)
            close(fd);
    }
    ~FuzzTempFile() { unlink(m_path.c_str()); }
    FuzzTempFile(const FuzzTempFile &) = delete;
    FuzzTempFile &operator=(const FuzzTempFile &) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};
