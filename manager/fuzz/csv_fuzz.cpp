// The CSV reading of Import over any bytes: the file is read line by line and each line split
// into fields. Nothing may crash or read out of bounds, every byte of the file lands in
// exactly one line (line ends aside), and every field written by Export reads back as itself.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CsvText.h"
#include "temp_file.h"

namespace {

const std::string &FilePath()
{
    static const FuzzTempFile file("keldman_csv");
    return file.path();
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), data ? size : 0);
    FILE *f = std::fopen(FilePath().c_str(), "wb");
    if (!f)
        return 0;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written)
        return 0;

    CFile file;
    if (!file.Open(FilePath().c_str(), CFile::modeRead | CFile::shareDenyWrite))
        return 0;
    keldman::CsvLineReader reader(file);
    std::string line;
    std::size_t lineBytes = 0, lines = 0;
    while (reader.Next(line)) {
        ++lines;
        lineBytes += line.size();
        Check(line.find('\n') == std::string::npos);
        const std::vector<std::string> fields = keldman::SplitCsvLine(line);
        Check(!fields.empty());
        // Each field written as Export writes a string reads back unchanged.
        std::string out;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (k)
                out += ',';
            keldman::AppendCsvField(out, fields[k], true);
        }
        Check(keldman::SplitCsvLine(out) == fields);
    }
    // Only the line ends (LF, and a CR before one or at the very end) are not in a line.
    std::size_t ends = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n')
            ends += (i > 0 && bytes[i - 1] == '\r') ? 2 : 1;
    if (!bytes.empty() && bytes.back() == '\r')
        ++ends;
    Check(lineBytes + ends == bytes.size());
    (void)lines;
    return 0;
}
