#include "text_codec.h"

namespace ui::qt {

namespace {
// Decodes one well-formed UTF-8 sequence at bytes[i]; returns its length, or 0 when the bytes
// there are not a valid shortest-form sequence of a scalar value.
size_t decodeOne(const std::string& bytes, size_t i, char32_t& out) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char c = b(i);
    size_t n = bytes.size();
    if (c < 0x80) {
        out = c;
        return 1;
    }
    size_t len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = b(i + k);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    out = cp;
    return len;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool inByteBlock(char32_t cp) { return cp >= kByteBlock && cp <= kByteBlock + 0xFF; }
}  // namespace

QString toQString(const std::string& bytes) {
    std::u32string chars;
    chars.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        size_t len = decodeOne(bytes, i, cp);
        if (len == 0 || inByteBlock(cp)) {
            chars.push_back(kByteBlock + static_cast<unsigned char>(bytes[i]));
            ++i;
        } else {
            chars.push_back(cp);
            i += len;
        }
    }
    // Built by hand: QString::fromUcs4 drops a leading U+FEFF as a byte-order mark, and the
    // text's first bytes would then be lost.
    QString text;
    text.reserve(static_cast<qsizetype>(chars.size()));
    for (char32_t cp : chars) {
        if (QChar::requiresSurrogates(cp)) {
            text.append(QChar(QChar::highSurrogate(cp)));
            text.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            text.append(QChar(static_cast<char16_t>(cp)));
        }
    }
    return text;
}

std::string fromQString(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (char32_t cp : text.toUcs4()) {
        if (inByteBlock(cp))
            out.push_back(static_cast<char>(cp - kByteBlock));
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            appendUtf8(out, 0xFFFD);  // a lone surrogate typed in: no byte form
        else
            appendUtf8(out, cp);
    }
    return out;
}

QStringList toQtFilters(const std::vector<FilterEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) {
        QString patterns;
        for (const auto& p : e.patterns) {
            if (!patterns.isEmpty()) patterns += ' ';
            patterns += toQString(p);
        }
        QString desc = toQString(e.description);
        // Qt takes the patterns from a trailing "(...)"; a description that already ends with
        // its patterns in brackets is kept as it is.
        if (desc.endsWith("(" + patterns + ")"))
            out << desc;
        else
            out << desc + " (" + patterns + ")";
    }
    return out;
}

}  // namespace ui::qt
