#pragma once
// The comma-separated text of Import and Export: one record per line, fields in the table's
// field order separated by ",". A string field that is not empty is written in double quotes
// with its own quotes doubled; every other field is written bare. On reading, a "," separates
// only when the quotes before it on the line are even in number; each field is trimmed at its
// right end, and a field that starts and ends with a quote loses them and has its doubled
// quotes made single again.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/File.h"

namespace keldman {

// Splits one line (its line end already removed) into its fields inside the line's own bytes:
// each field is trimmed and unquoted where it lies and ended by a NUL, so fields[k] is both its
// text and a C string. `fields` is refilled (its storage is kept from line to line).
void SplitCsvLineInPlace(std::string &line, std::vector<std::string_view> &fields);

// The fields of one line (its line end already removed), as they go to the table.
std::vector<std::string> SplitCsvLine(std::string_view line);

// Appends one field as export writes it: quoted and with doubled quotes when `quoted`.
void AppendCsvField(std::string &out, std::string_view text, bool quoted);

// The lines of a file, read in large pieces; a line ends at LF, and a CR before the LF is
// dropped. A last line without a line end counts; the empty text after a final line end does
// not. Read errors throw the file layer's exception.
class CsvLineReader {
public:
    explicit CsvLineReader(CFile &file) : m_file(file) {}
    // The next line into `line`; false at the end of the file.
    bool Next(std::string &line);

private:
    bool Fill();

    CFile &m_file;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
};

// Text written through the file layer in large pieces. Write errors throw its exception.
class CsvWriter {
public:
    explicit CsvWriter(CFile &file) : m_file(file) {}
    std::string &Line() { return m_pending; }
    // Hands the pending text to the file once it is large.
    void Commit();
    void Finish();

private:
    CFile &m_file;
    std::string m_pending;
};

} // namespace keldman
