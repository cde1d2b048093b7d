// Fuzz target: a table opened beside an arbitrary journal. The input is either the journal's
// bytes as they are (first byte even), or a description of a change (first byte odd) that the
// target writes as a journal with right checksums, then maybe spoils one byte of. The journal
// checks must never read or allocate past what the journal holds, and OpenDB must agree with
// them: a live journal puts the table back exactly as its ranges and old length say (the
// target applies the described change itself); a damaged one or an earlier version's live
// one is refused with both files left as they were; an empty or finished one changes nothing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "CKeld.h"
#include "journal_format.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace jnl = keld::jnl;

void Require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "journal_fuzz: %s\n", what);
        std::abort();
    }
}

Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Require(out.good(), "cannot write a scratch file");
}

// A small table in a folder of its own, made once.
struct Scratch {
    std::string dir, table, journal;
    Bytes before;

    Scratch()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "journalfuzzXXXXXX").string();
        Require(mkdtemp(tmpl.data()) != nullptr, "mkdtemp failed");
        dir = tmpl;
        table = dir + "/t.tvx";
        journal = table + "-journal";
        CKeld db;
        Require(db.CreateField("id", FIELD_INT, 0) && db.CreateField("name", FIELD_STRING, 16) &&
                    db.CreateKey("id", KEY_UNIQUE, 0, 0, 0, 0) && db.CreateDB(table.c_str(), "fuzz"),
                "cannot make the table");
        for (int id = 0; id < 60; ++id) {
            const std::string name = "n" + std::to_string(id % 7);
            Require(db.SetField(&id, 0) && db.SetFieldStr(name.c_str(), 1) && db.Insert(nullptr, 0), "insert failed");
        }
        db.CloseDB();
        before = ReadFile(table);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    static Scratch &Get()
    {
        static Scratch s;
        return s;
    }
};

struct Reader {
    const uint8_t *p;
    size_t left;
    uint32_t Take(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = v << 8 | (left ? *p : 0);
            if (left) {
                ++p;
                --left;
            }
        }
        return v;
    }
};

jnl::Kind KindOf(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return jnl::Kind::empty;
    const jnl::Kind kind = jnl::Inspect(fd).kind;
    ::close(fd);
    return kind;
}

// What the input describes: a change's journal with right checksums and the table it puts
// back; valid is false when a range lies outside the old length (the journal is then
// damaged), spoiled when a byte of the journal was changed afterwards (the checks decide).
struct Described {
    Bytes journal, restored;
    bool valid = true, spoiled = false;
};

void Describe(Reader in, const Bytes &before, Described &d)
{
    Bytes &journal = d.journal, &restored = d.restored;
    bool &valid = d.valid;
    const uint32_t flip = in.Take(2);   // 0: none, else the byte (less one) to spoil
    const auto shift = static_cast<int16_t>(in.Take(2));
    jnl::Header h;
    h.live = 1;
    h.counter = in.Take(1);
    h.change = in.Take(1);
    h.salt = static_cast<uint64_t>(in.Take(4)) << 32 | in.Take(4);
    h.oldLength = std::max<int64_t>(0, static_cast<int64_t>(before.size()) + shift);
    journal.assign(jnl::kHeaderSize, 0);
    restored = before;
    valid = true;
    while (in.left > 0 && h.ranges < 64) {
        const int64_t place = in.Take(3);
        const uint32_t size = 1 + in.Take(1);
        Bytes bytes(size);
        for (auto &b : bytes)
            b = static_cast<uint8_t>(in.Take(1));
        uint8_t head[jnl::kRangeHead];
        jnl::EncodeRangeHead(head, h.salt, place, bytes.data(), size);
        journal.insert(journal.end(), head, head + sizeof head);
        journal.insert(journal.end(), bytes.begin(), bytes.end());
        ++h.ranges;
        if (place + size > h.oldLength) {
            valid = false;
            continue;
        }
        if (restored.size() < static_cast<size_t>(place + size))
            restored.resize(static_cast<size_t>(place + size), 0);
        std::memcpy(restored.data() + place, bytes.data(), size);
    }
    h.end = static_cast<int64_t>(journal.size());
    jnl::EncodeHeader(h, journal.data());
    restored.resize(static_cast<size_t>(h.oldLength), 0);
    if (flip > 0 && flip - 1 < journal.size()) {
        journal[flip - 1] ^= 0x5a;
        d.spoiled = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Scratch &s = Scratch::Get();
    const bool described = size > 0 && (data[0] & 1);
    Described d;
    if (described)
        Describe(Reader{data + 1, size - 1}, s.before, d);
    else
        d.journal.assign(data + (size > 0), data + size);
    const Bytes &journal = d.journal;
    WriteFile(s.table, s.before);
    WriteFile(s.journal, journal);

    const int fd = ::open(s.journal.c_str(), O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "cannot open the journal");
    const jnl::Verdict v = jnl::Inspect(fd);
    ::close(fd);
    Require(v.error == 0, "the journal could not be read");
    if (described && !d.spoiled)
        Require(v.kind == (d.valid ? jnl::Kind::live : jnl::Kind::damaged), "the checks misjudge a journal");

    CKeld db;
    const bool opened = db.OpenDB(s.table.c_str(), CFile::modeReadWrite | CFile::shareDenyNone);
    const std::string error = db.GetErrMsg();
    db.CloseDB();
    const Bytes table = ReadFile(s.table);
    switch (v.kind) {
    case jnl::Kind::empty:
    case jnl::Kind::finished:
        Require(opened && table == s.before, "a journal with nothing to put back changed the table");
        break;
    case jnl::Kind::live:
        // Put back, the table may still not open (the change described may damage it).
        Require(error.rfind("the journal beside", 0) != 0 && error.find("middle of a change") == std::string::npos,
                "a live journal was refused");
        if (described && !d.spoiled)
            Require(table == d.restored, "the table is not as the journal puts it back");
        Require(KindOf(s.journal) != jnl::Kind::live, "the journal is still live after its change was put back");
        break;
    case jnl::Kind::older:
    case jnl::Kind::damaged:
        Require(!opened && !error.empty(), "opened beside a journal that cannot be put back");
        Require(table == s.before && ReadFile(s.journal) == journal, "a refused open changed a file");
        break;
    }
    return 0;
}
