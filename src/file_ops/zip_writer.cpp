/*
 * Builds a zip archive front to back on one file descriptor. Each entry puts a local header into a
 * shared output buffer, files follow it with raw deflate data, and a Record kept in memory lets
 * finish() write the central directory and the end records. A file's checksum and sizes are known
 * only once it has been read, so its header goes out with placeholders that are patched
 * afterwards, in the buffer or on disk. The descriptor must therefore be seekable and stand at
 * offset 0 at the start, because patching uses absolute positions counted from there. Entries come
 * first and finish() comes once, last.
 */
#include "file_ops/zip_writer.h"

#include "common/text.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <unordered_set>
#include <vector>
#include <zlib.h>

namespace qf::file_ops::zip_impl {

namespace {

constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;
constexpr std::uint16_t METHOD_STORE = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr std::uint16_t EXTENDED_TIMESTAMP = 0x5455; // "UT": flags, then the Unix modification time
constexpr std::uint16_t ZIP64_FIELD = 0x0001;
// The high byte names the system that made the entry; Unix tells readers to take the upper half of
// the external attributes as a Unix mode.
constexpr std::uint16_t MADE_ON_UNIX = 3 << 8;
constexpr std::uint16_t VERSION_PLAIN = 20;
constexpr std::uint16_t VERSION_ZIP64 = 45;
// Both a limit and a marker: a 32-bit field holding this value sends the reader to the zip64 data,
// so a real value equal to it needs zip64 too. MAX16 plays the same part for entry counts.
constexpr std::uint32_t MAX32 = 0xFFFFFFFFu;
constexpr std::uint16_t MAX16 = 0xFFFF;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t TIMESTAMP_FIELD_SIZE = 9;
// Two bytes of id, two of length, then two 64-bit sizes: 4 + 16.
constexpr std::size_t ZIP64_LOCAL_FIELD_SIZE = 20;
// A file this close to 4 GiB gets its sizes in a zip64 field of its local header, in case it grows while
// it is read.
constexpr std::uint64_t ZIP64_LOCAL_FROM = MAX32 - (std::uint64_t { 64 } << 20);

constexpr std::size_t READ_BLOCK = 256 * 1024;
// Free space guaranteed before each deflate call, which writes straight into the output buffer.
constexpr std::size_t DEFLATE_ROOM = 64 * 1024;
constexpr std::size_t OUT_CAPACITY = 2 * 1024 * 1024; // written out whenever a step would not fit

struct DosTime {
    std::uint16_t time { 0 };
    std::uint16_t date { (1 << 5) | 1 }; // 1980-01-01, the earliest the fields hold
};

// The local time in the DOS fields, which hold 1980 to 2107 in two-second steps.
DosTime dos_time(std::time_t at)
{
    struct tm tm { };
    DosTime out;
    // Dates before 1980, and times that cannot be converted, become midnight on 1980-01-01.
    if (!::localtime_r(&at, &tm) || tm.tm_year < 80)
        return out;
    // Later years would overflow the seven year bits, so they are held at 2107-12-31 23:59:58.
    if (tm.tm_year > 207)
        return DosTime { (23 << 11) | (59 << 5) | 29, ((207 - 80) << 9) | (12 << 5) | 31 };
    // 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 28079; an odd second is rounded down.
    out.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    out.date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return out;
}

// Plain ASCII needs no flag. Other names get the UTF-8 flag only if they are valid UTF-8, so bytes
// in some other encoding are not announced as UTF-8.
std::uint16_t name_flags(std::string const& name)
{
    for (unsigned char c : name) {
        if (c >= 0x80)
            return is_valid_utf8(name) ? FLAG_UTF8 : 0;
    }
    return 0;
}

// Stores `v` little-endian in the bytes at `p`, as every field of the format is.
template<typename T> void store_le(unsigned char* p, T v)
{
    // The lowest byte goes first whatever the machine's own order: 0x04034b50 becomes 50 4b 03 04.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void store16(unsigned char* p, std::uint16_t v) { store_le(p, v); }
void store32(unsigned char* p, std::uint32_t v) { store_le(p, v); }
void store64(unsigned char* p, std::uint64_t v) { store_le(p, v); }

// What the central directory needs to know about an entry. It is kept until finish(), so memory
// grows with the number of entries and not with their content.
struct Record {
    std::string name;
    // Where the entry's local header starts, counted from the start of the archive.
    std::uint64_t offset { 0 };
    std::uint64_t compressed { 0 };
    std::uint64_t size { 0 };
    std::uint32_t crc { 0 };
    std::uint32_t mtime { 0 };
    std::uint32_t external { 0 };
    std::uint16_t method { METHOD_STORE };
    std::uint16_t flags { 0 };
    DosTime dos;
};

// A record for an entry that starts at `offset`; `type` is the Unix file type bits of its attributes.
Record new_record(
    std::string const& name, std::uint64_t offset, std::time_t mtime, std::uint32_t type, mode_t mode)
{
    Record r;
    r.name = name;
    r.offset = offset;
    r.flags = name_flags(name);
    r.dos = dos_time(mtime);
    r.mtime = static_cast<std::uint32_t>(static_cast<std::int64_t>(mtime));
    // The Unix mode sits in the upper 16 bits: a regular file with 0644 is 0100644, or 0x81A4,
    // giving 0x81A40000. The mask drops set-id and sticky bits.
    r.external = static_cast<std::uint32_t>(type | (mode & 0777)) << 16;
    return r;
}

// The run of fields the local and the central header share, from the flags to the length of the extra
// fields (24 bytes); the sizes are given as they go in the 32-bit fields.
void store_shared_fields(
    unsigned char* p, Record const& r, std::uint32_t compressed, std::uint32_t size, std::size_t extra)
{
    store16(p, r.flags);
    store16(p + 2, r.method);
    store16(p + 4, r.dos.time);
    store16(p + 6, r.dos.date);
    store32(p + 8, r.crc);
    store32(p + 12, compressed);
    store32(p + 16, size);
    // The cast loses nothing, because start() refuses names longer than 65,535 bytes.
    store16(p + 20, static_cast<std::uint16_t>(r.name.size()));
    store16(p + 22, static_cast<std::uint16_t>(extra));
}

// The name and the modification-time field after it; returns where the next extra field goes.
unsigned char* store_name_and_time(unsigned char* p, Record const& r)
{
    std::memcpy(p, r.name.data(), r.name.size());
    auto* f = p + r.name.size();
    store16(f, EXTENDED_TIMESTAMP);
    // The length counts only what follows it, one flag byte and four time bytes; with the four
    // bytes of id and length that makes the 9 of TIMESTAMP_FIELD_SIZE.
    store16(f + 2, 5);
    f[4] = 0x01;
    store32(f + 5, r.mtime);
    return f + TIMESTAMP_FIELD_SIZE;
}

// The value itself, or the marker saying that the real one is in the zip64 field.
std::uint32_t field32(bool wide, std::uint64_t value)
{
    return wide ? MAX32 : static_cast<std::uint32_t>(value);
}

} // namespace

struct ZipWriter::State {
    int fd { -1 };
    std::unique_ptr<unsigned char[]> out { new unsigned char[OUT_CAPACITY] };
    std::size_t used { 0 }; // bytes of `out` not yet written
    std::uint64_t written { 0 }; // bytes already in the file
    std::vector<Record> records;
    std::unordered_set<std::string> names;
    std::unique_ptr<unsigned char[]> block { new unsigned char[READ_BLOCK] };
    // Zeroed, so zlib uses its default allocators. zlib keeps a pointer back to this struct, so
    // State must stay at one address while the compressor is live.
    z_stream z {};
    bool z_ready { false };

    ~State()
    {
        if (z_ready)
            deflateEnd(&z);
    }

    // The archive offset of the next byte. A flush moves bytes from one term to the other and
    // leaves the sum alone, so an offset taken before a flush stays right.
    std::uint64_t position() const { return written + used; }

    // Writes out what is buffered; the error is the system's text.
    Result<void> flush()
    {
        std::size_t at = 0;
        while (at < used) {
            // A write may take only part of the buffer, hence the loop.
            auto n = ::write(fd, out.get() + at, used - at);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return Error { os_error_text(errno) };
            }
            at += static_cast<std::size_t>(n);
        }
        written += used;
        used = 0;
        return {};
    }

    // Room for `n` more bytes in the buffer.
    Result<void> room(std::size_t n)
    {
        // Flushing frees at most OUT_CAPACITY, so no request may be larger. The biggest are
        // headers with a 65,535-byte name, far below 2 MiB.
        if (OUT_CAPACITY - used < n)
            return flush();
        return {};
    }

    // Claims `n` bytes and returns where they start. It checks nothing, so room() must have
    // covered them first, and the pointer serves only until the next flush.
    unsigned char* put(std::size_t n)
    {
        auto* p = out.get() + used;
        used += n;
        return p;
    }

    // Rewrites bytes at a file position, in the buffer or in the file, wherever they are now.
    Result<void> patch(std::uint64_t at, unsigned char const* bytes, std::size_t n)
    {
        // The range may straddle the flushed part: with 1000 bytes written, 12 bytes at 994 put 6
        // in the file and 6 at the start of the buffer. pwrite leaves the file offset alone, so
        // later appends carry on at the end.
        while (n > 0 && at < written) {
            auto part = static_cast<std::size_t>(std::min<std::uint64_t>(n, written - at));
            auto done = ::pwrite(fd, bytes, part, static_cast<off_t>(at));
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                return Error { os_error_text(errno) };
            }
            at += static_cast<std::uint64_t>(done);
            bytes += done;
            n -= static_cast<std::size_t>(done);
        }
        if (n > 0)
            std::memcpy(out.get() + (at - written), bytes, n);
        return {};
    }

    // For a file the checksum and sizes are still zero here and add_file() patches them. For a
    // folder the zeros are final.
    Result<void> local_header(Record const& r, bool zip64)
    {
        std::size_t extra = TIMESTAMP_FIELD_SIZE + (zip64 ? ZIP64_LOCAL_FIELD_SIZE : 0);
        QF_TRY_VOID(room(LOCAL_HEADER_SIZE + r.name.size() + extra));
        auto* p = put(LOCAL_HEADER_SIZE + r.name.size() + extra);
        store32(p, LOCAL_SIGNATURE);
        store16(p + 4, zip64 ? VERSION_ZIP64 : VERSION_PLAIN);
        store_shared_fields(p + 6, r, field32(zip64, r.compressed), field32(zip64, r.size), extra);
        auto* f = store_name_and_time(p + LOCAL_HEADER_SIZE, r);
        if (zip64) {
            store16(f, ZIP64_FIELD);
            store16(f + 2, 16);
            // The uncompressed size comes first here, the reverse of the 32-bit fields in the
            // header.
            store64(f + 4, r.size);
            store64(f + 12, r.compressed);
        }
        return {};
    }

    // Deflates the bytes given (none with `finish`) into the buffer; the count of bytes it produced.
    Result<std::uint64_t> deflate_into(unsigned char* data, std::size_t n, bool finish)
    {
        z.next_in = data;
        z.avail_in = static_cast<uInt>(n);
        std::uint64_t produced = 0;
        do {
            QF_TRY_VOID(room(DEFLATE_ROOM));
            z.next_out = out.get() + used;
            z.avail_out = static_cast<uInt>(DEFLATE_ROOM);
            // Only a stream error counts as failure. Z_BUF_ERROR just means there was nothing left
            // to do, which happens when the previous round filled its space exactly.
            if (deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR)
                return Error { "the compressor failed" };
            auto made = DEFLATE_ROOM - z.avail_out;
            used += made;
            produced += made;
        } while (z.avail_out == 0);
        return produced;
    }

    // Checks shared by both kinds of entry, made before any byte is written. The name counts as
    // taken from here on, even if the rest of the entry fails.
    Result<void> start(std::string const& name, char const* failure)
    {
        if (name.size() > MAX16)
            return Error { std::string(failure) + "the name is too long" };
        if (!names.insert(name).second)
            return Error { std::string(failure) + "File already exists" };
        return {};
    }
};

ZipWriter::ZipWriter(int fd)
    : m(std::make_unique<State>())
{
    m->fd = fd;
}

// Defined here because State is incomplete in the header. Nothing is flushed, so bytes still
// buffered are dropped unless finish() has run.
ZipWriter::~ZipWriter() = default;

Result<void> ZipWriter::add_file(std::string const& name, int source_fd, std::string const& source,
    std::uint64_t size_hint, std::time_t mtime, mode_t mode)
{
    QF_TRY_VOID(m->start(name, "Failed to start zip entry: "));
    if (!m->z_ready) {
        // Set up on the first file, so an archive of folders alone never needs it. Negative window
        // bits ask for raw deflate without the zlib header and trailer, as zip entries require.
        if (deflateInit2(&m->z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return Error { "Failed to start zip entry: the compressor cannot start" };
        m->z_ready = true;
    } else if (deflateReset(&m->z) != Z_OK) {
        return Error { "Failed to start zip entry: the compressor cannot start" };
    }
    Record r = new_record(name, m->position(), mtime, 0100000u, mode);
    r.method = METHOD_DEFLATE;
    // Decided before reading, because the zip64 field takes up space in the header and cannot be
    // added once data follows it.
    bool const zip64 = size_hint >= ZIP64_LOCAL_FROM;
    auto wrote = m->local_header(r, zip64);
    if (!wrote)
        return Error { "Failed to write zip entry: " + wrote.error().message };

    auto crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        auto n = ::read(source_fd, m->block.get(), READ_BLOCK);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { "Failed to read " + source + ": " + os_error_text(errno) };
        }
        auto count = static_cast<std::size_t>(n);
        crc = crc32(crc, m->block.get(), static_cast<uInt>(count));
        r.size += count;
        // The empty read at end of file doubles as the finishing call. An empty file therefore
        // still gets a valid stream, two bytes long for a size of 0.
        auto made = m->deflate_into(m->block.get(), count, count == 0);
        if (!made)
            return Error { "Failed to write zip entry: " + made.error().message };
        r.compressed += *made;
        if (count == 0)
            break;
    }
    r.crc = static_cast<std::uint32_t>(crc);
    // Without the zip64 field there is nowhere to put such sizes.
    if (!zip64 && (r.size >= MAX32 || r.compressed >= MAX32))
        return Error { "Failed to write zip entry: the file grew past 4 GiB while it was read" };

    unsigned char fields[12];
    store32(fields, r.crc);
    store32(fields + 4, field32(zip64, r.compressed));
    store32(fields + 8, field32(zip64, r.size));
    // The checksum and both sizes lie side by side from byte 14 of the local header, so one patch
    // covers them.
    auto patched = m->patch(r.offset + 14, fields, sizeof fields);
    if (patched && zip64) {
        unsigned char sizes[16];
        store64(sizes, r.size);
        store64(sizes + 8, r.compressed);
        // Skips the fixed header, the name, the time field and the zip64 id and length: for a
        // 5-byte name, 30 + 5 + 9 + 4 = 48 bytes into the entry.
        patched = m->patch(r.offset + LOCAL_HEADER_SIZE + name.size() + TIMESTAMP_FIELD_SIZE + 4, sizes, 16);
    }
    if (!patched)
        return Error { "Failed to write zip entry: " + patched.error().message };
    // Recorded only once complete, so the central directory never lists an entry that failed
    // halfway.
    m->records.push_back(std::move(r));
    return {};
}

Result<void> ZipWriter::add_dir(std::string const& name, std::time_t mtime, mode_t mode)
{
    QF_TRY_VOID(m->start(name, "Failed to add directory: "));
    Record r = new_record(name, m->position(), mtime, 040000u, mode);
    auto wrote = m->local_header(r, false);
    if (!wrote)
        return Error { "Failed to add directory: " + wrote.error().message };
    m->records.push_back(std::move(r));
    return {};
}

Result<void> ZipWriter::finish()
{
    auto& s = *m;
    auto fail = [](Error const& e) { return Error { "Failed to finish zip: " + e.message }; };
    std::uint64_t const directory_at = s.position();
    for (auto const& r : s.records) {
        bool const big_size = r.size >= MAX32, big_compressed = r.compressed >= MAX32,
                   far = r.offset >= MAX32;
        // Unlike the local header, this field carries only the values that overflow. A small file
        // that starts at 5 GiB has wide = 8 and extra = 9 + 4 + 8 = 21.
        std::size_t const wide = (big_size ? 8 : 0) + (big_compressed ? 8 : 0) + (far ? 8 : 0);
        bool const zip64 = wide > 0;
        std::size_t const extra = TIMESTAMP_FIELD_SIZE + (zip64 ? 4 + wide : 0);
        if (auto ok = s.room(46 + r.name.size() + extra); !ok)
            return fail(ok.error());
        auto* p = s.put(46 + r.name.size() + extra);
        std::uint16_t const version = zip64 ? VERSION_ZIP64 : VERSION_PLAIN;
        store32(p, CENTRAL_SIGNATURE);
        store16(p + 4, MADE_ON_UNIX | version);
        store16(p + 6, version);
        store_shared_fields(
            p + 8, r, field32(big_compressed, r.compressed), field32(big_size, r.size), extra);
        store16(p + 32, 0); // comment
        store16(p + 34, 0); // disk
        store16(p + 36, 0); // internal attributes
        store32(p + 38, r.external);
        store32(p + 42, field32(far, r.offset));
        auto* f = store_name_and_time(p + 46, r);
        if (zip64) {
            store16(f, ZIP64_FIELD);
            store16(f + 2, static_cast<std::uint16_t>(wide));
            f += 4;
            // The order is fixed: readers match the values to the marked fields by position, as
            // nothing in the field labels them.
            for (auto [wanted, value] : { std::pair { big_size, r.size },
                     std::pair { big_compressed, r.compressed }, std::pair { far, r.offset } }) {
                if (wanted) {
                    store64(f, value);
                    f += 8;
                }
            }
        }
    }
    // Measured before the end records, which are not part of the directory.
    std::uint64_t const directory_size = s.position() - directory_at;
    std::uint64_t const count = s.records.size();
    // Reserves all three end records at once, whether or not the zip64 pair is needed, so no flush
    // comes between them.
    if (auto ok = s.room(56 + 20 + 22); !ok)
        return fail(ok.error());
    // 65,534 entries still fit the plain record; 65,535 is the marker and already needs zip64.
    if (count >= MAX16 || directory_at >= MAX32 || directory_size >= MAX32) {
        std::uint64_t const record_at = s.position();
        auto* p = s.put(56);
        store32(p, ZIP64_END_SIGNATURE);
        store64(p + 4, 44); // the size of the rest of the record
        store16(p + 12, MADE_ON_UNIX | VERSION_ZIP64);
        store16(p + 14, VERSION_ZIP64);
        store32(p + 16, 0);
        store32(p + 20, 0);
        store64(p + 24, count);
        store64(p + 32, count);
        store64(p + 40, directory_size);
        store64(p + 48, directory_at);
        auto* l = s.put(20);
        store32(l, ZIP64_LOCATOR_SIGNATURE);
        store32(l + 4, 0);
        // The locator has a fixed size and sits right before the end record, so readers can step
        // back to it and find the zip64 record from there.
        store64(l + 8, record_at);
        store32(l + 16, 1);
    }
    auto* e = s.put(22);
    store32(e, END_SIGNATURE);
    store16(e + 4, 0);
    store16(e + 6, 0);
    // Each field is capped on its own: 70,000 entries show as 65,535, while an offset that fits
    // keeps its real value.
    store16(e + 8, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, MAX16)));
    store16(e + 10, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, MAX16)));
    store32(e + 12, static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_size, MAX32)));
    store32(e + 16, static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_at, MAX32)));
    store16(e + 20, 0);
    // Pushes out everything still buffered; until this succeeds the archive on disk is incomplete.
    if (auto ok = s.flush(); !ok)
        return fail(ok.error());
    return {};
}

} // namespace qf::file_ops::zip_impl
