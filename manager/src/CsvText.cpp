/*
 * Turns CSV lines into fields and back, and moves the text through a CFile in large pieces. On
 * import, CsvLineReader::Next fills a line and SplitCsvLineInPlace cuts it into views of that same
 * string, which hold until the line is changed. On export, fields are appended to CsvWriter::Line
 * and Commit writes once enough is pending; a last Finish is needed, since CsvWriter has no
 * destructor that writes the rest.
 */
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

// Trims and unquotes the field [begin, end) of `line` in place and ends it with a NUL.
std::string_view FinishField(std::string &line, std::size_t begin, std::size_t end)
{
    char *const text = line.data();
    // Trimming comes before the quote test, so blanks after a closing quote do not stop the
    // unquoting. Leading blanks stay, and a field that begins with one keeps its quotes.
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (end - begin >= 2 && text[begin] == '"' && text[end - 1] == '"') {
        // Doubled quotes become single; the text only shrinks, so from its first quote on it is
        // copied down in place.
        const std::size_t stop = end - 1;
        ++begin;
        const void *quote = std::memchr(text + begin, '"', stop - begin);
        std::size_t to = quote ? static_cast<std::size_t>(static_cast<const char *>(quote) - text) : stop;
        // For "a""b" the copy starts at the first inner quote, writes it once, skips its twin and
        // moves b down, leaving a"b. The write position never passes the read position, so unread
        // bytes stay intact.
        for (std::size_t i = to; i < stop; ++i) {
            text[to++] = text[i];
            if (text[i] == '"' && i + 1 < stop && text[i + 1] == '"')
                ++i;
        }
        end = to;
    }
    // The NUL falls at or before the separating comma, which the split has already passed; at the
    // line's end the string's own terminator serves.
    if (end < line.size())
        text[end] = '\0';
    return std::string_view(text + begin, end - begin);
}

} // namespace

void SplitCsvLineInPlace(std::string &line, std::vector<std::string_view> &fields)
{
    fields.clear();
    // A doubled quote flips this twice and so changes nothing. In 1,"a,b",2 the middle comma
    // follows one quote and does not separate, which gives three fields.
    bool evenQuotes = true;
    std::size_t start = 0;
    const std::size_t size = line.size();
    const char *const text = line.data();
    for (std::size_t i = 0; i < size; ++i) {
        // Only quotes and commas matter to the split.
        while (i < size && text[i] != '"' && text[i] != ',')
            ++i;
        if (i == size)
            break;
        if (text[i] == '"')
            evenQuotes = !evenQuotes;
        else if (evenQuotes) {
            fields.push_back(FinishField(line, start, i));
            start = i + 1;
        }
    }
    // The last field has no comma behind it, so it is added here; an empty line gives one empty
    // field.
    fields.push_back(FinishField(line, start, size));
}

std::vector<std::string> SplitCsvLine(std::string_view line)
{
    std::string bytes(line);
    std::vector<std::string_view> views;
    SplitCsvLineInPlace(bytes, views);
    return std::vector<std::string>(views.begin(), views.end());
}

void AppendCsvField(std::string &out, std::string_view text, bool quoted)
{
    if (!quoted) {
        out.append(text);
        return;
    }
    out += '"';
    // Each quote of the text is written twice: the text goes out in runs that end at a quote.
    std::size_t from = 0;
    // Each run includes its quote and a second one follows, so a"b goes out as "a""b".
    for (std::size_t quote; (quote = text.find('"', from)) != std::string_view::npos; from = quote + 1) {
        out.append(text.data() + from, quote + 1 - from);
        out += '"';
    }
    out.append(text.data() + from, text.size() - from);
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
    // The unread tail is kept, so the buffer grows as far as a line longer than one piece needs.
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
        // Taken before Fill moves the tail to the front; the search then resumes behind these
        // bytes instead of scanning them again.
        const std::size_t unread = m_end - m_begin;
        if (!Fill()) {
            if (m_end == m_begin)
                return false;
            // Here the file has ended with text but no LF. At least one byte is unread, so looking
            // at the last one is valid.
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
    // Cleared after Write returns, so an exception leaves the text pending.
    m_pending.clear();
}

} // namespace keldman
