#include "CsvText.h"

#include <algorithm>
#include <cstring>

namespace keldman {

namespace {

constexpr std::size_t kPiece = 256 * 1024;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string FieldText(std::string_view raw)
{
    while (!raw.empty() && IsSpace(raw.back()))
        raw.remove_suffix(1);
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
        return std::string(raw);
    raw = raw.substr(1, raw.size() - 2);
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        text += raw[i];
        if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"')
            ++i;
    }
    return text;
}

} // namespace

std::vector<std::string> SplitCsvLine(std::string_view line)
{
    std::vector<std::string> fields;
    bool evenQuotes = true;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            evenQuotes = !evenQuotes;
        else if (line[i] == ',' && evenQuotes) {
            fields.push_back(FieldText(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    fields.push_back(FieldText(line.substr(start)));
    return fields;
}

void AppendCsvField(std::string &out, std::string_view text, bool quoted)
{
    if (!quoted) {
        out.append(text);
        return;
    }
    out += '"';
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
}

bool CsvLineReader::Fill()
{
    if (m_eof)
        return false;
    // Keep the unread tail and read the next piece behind it.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin));
    m_end -= m_begin;
    m_begin = 0;
    m_buffer.resize(m_end + kPiece);
    const unsigned n = m_file.Read(m_buffer.data() + m_end, static_cast<unsigned>(kPiece));
    m_end += n;
    m_buffer.resize(m_end);
    if (n == 0)
        m_eof = true;
    return n > 0;
}

bool CsvLineReader::Next(std::string &line)
{
    std::size_t searched = m_begin;
    for (;;) {
        const char *from = m_buffer.data() + searched;
        const void *lf = m_end > searched ? std::memchr(from, '\n', m_end - searched) : nullptr;
        if (lf) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(lf) - m_buffer.data());
            std::size_t stop = at;
            if (stop > m_begin && m_buffer[stop - 1] == '\r')
                --stop;
            line.assign(m_buffer.data() + m_begin, stop - m_begin);
            m_begin = at + 1;
            return true;
        }
        const std::size_t unread = m_end - m_begin;
        if (!Fill()) {
            if (m_end == m_begin)
                return false;
            std::size_t stop = m_end;
            if (m_buffer[stop - 1] == '\r')
                --stop;
            line.assign(m_buffer.data() + m_begin, stop - m_begin);
            m_begin = m_end;
            return true;
        }
        searched = m_begin + unread;
    }
}

void CsvWriter::Commit()
{
    if (m_pending.size() >= kPiece)
        Finish();
}

void CsvWriter::Finish()
{
    if (!m_pending.empty())
        m_file.Write(m_pending.data(), static_cast<unsigned>(m_pending.size()));
    m_pending.clear();
}

} // namespace keldman
