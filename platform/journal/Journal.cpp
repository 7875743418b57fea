/*
 * Turns a recorded run of the game into a compact file and back. Saving encodes the start state
 * and the entries into a body of bytes, compresses it with zlib, puts a short uncompressed header
 * in front and replaces the file by a rename; loading undoes these steps in reverse and checks
 * sizes and values on the way. encodeBody and decodeBody must write and read the same fields in
 * the same order, since almost nothing in the body is labelled. Both also rebuild the same running
 * state, the last frame duration and the list of control targets, which later entries refer back
 * to. Failures come back as an empty result or false, mostly with a reason in the error string.
 */
#include "platform/journal/Journal.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace tarn {
namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'J', 'R', 'N', 'L'};
// The header is 20 bytes: the magic, a 4-byte format number and the 8-byte size of the unpacked
// body.
constexpr std::size_t kPrefix = sizeof(kMagic) + 4 + 8;

// Duration of a run: as the run before, whole milliseconds, or the exact value.
enum DurationForm : std::uint8_t { kSameDuration = 0, kMilliseconds = 1, kExactDuration = 2 };

// Appends values to a byte string. Its methods mirror those of Reader, so a change to one encoding
// needs the same change in the other.
class Writer {
  public:
    void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
    // Writes seven bits per byte, lowest first, with the top bit set while more follow. 300
    // becomes 0xAC 0x02: the low seven bits are 0x2C, marked with 0x80, and the 2 that remains
    // ends the number.
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            byte(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<std::uint8_t>(v));
    }
    void f32(float v) { fixed(std::bit_cast<std::uint32_t>(v), 4); }
    void f64(double v) { fixed(std::bit_cast<std::uint64_t>(v), 8); }
    void text(std::string_view s) {
        varint(s.size());
        out_.append(s);
    }
    // Writes the lowest byte first by shifting, so the file does not depend on the byte order of
    // the machine.
    void fixed(std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    std::string& bytes() { return out_; }

  private:
    std::string out_;
};

// Reads what Writer wrote and keeps the first error. Past the end, reads return zeros or empty
// text, so a caller may read several fields in a row and test ok() once, but must do so before
// relying on the values.
class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool atEnd() const { return pos_ == in_.size(); }
    // Later failures are often just consequences of the first, so they do not replace its message.
    void fail(std::string what) {
        if (error_.empty()) {
            error_ = std::move(what) + " (at byte " + std::to_string(pos_) + " of the body)";
        }
    }

    std::uint8_t byte() {
        if (pos_ >= in_.size()) {
            fail("the journal ends too early");
            return 0;
        }
        return static_cast<std::uint8_t>(in_[pos_++]);
    }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        // Ten bytes are the most a 64-bit number needs. If the tenth still says that more follow,
        // the loop runs out and the read fails.
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte();
            if (!ok()) {
                return 0;
            }
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) {
                return v;
            }
        }
        fail("a number is too long");
        return 0;
    }
    std::uint64_t fixed(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= static_cast<std::uint64_t>(byte()) << (8 * i);
        }
        return v;
    }
    float f32() { return std::bit_cast<float>(static_cast<std::uint32_t>(fixed(4))); }
    double f64() { return std::bit_cast<double>(fixed(8)); }
    std::string text() {
        const std::uint64_t size = varint();
        if (!ok()) {
            return {};
        }
        // Compared with the bytes left rather than as pos_ + size, which could wrap around for a
        // huge size.
        if (size > in_.size() - pos_) {
            fail("a text runs past the end of the journal");
            return {};
        }
        std::string s(in_.substr(pos_, size));
        pos_ += size;
        return s;
    }
    // A count of items that each take at least one byte: never more than the bytes left.
    std::uint64_t count() {
        const std::uint64_t n = varint();
        if (ok() && n > in_.size() - pos_) {
            fail("a count is larger than the journal");
            return 0;
        }
        return n;
    }

  private:
    std::string_view in_;
    std::size_t pos_ = 0;
    std::string error_;
};

// The encoder and the decoder both ask this and hasText which fields a control carries. Changing
// the answer for a kind changes the layout, so journals already written would be misread.
bool hasPoint(ControlKind kind) {
    return kind == ControlKind::StickDown || kind == ControlKind::StickDrag ||
           kind == ControlKind::StickUp || kind == ControlKind::StickSet;
}

bool hasText(ControlKind kind) {
    return kind == ControlKind::Text || kind == ControlKind::Invoke || kind == ControlKind::Script;
}

void writeValues(Writer& w, const JournalValues& values) {
    w.varint(values.size());
    for (const auto& [name, value] : values) {
        w.text(name);
        w.text(value);
    }
}

// Pairs keep their written order and repeated names stay. The loop also stops at the first read
// error, so a damaged count does not add pair after pair of empty strings.
JournalValues readValues(Reader& r) {
    JournalValues values;
    const std::uint64_t n = r.count();
    for (std::uint64_t i = 0; i < n && r.ok(); ++i) {
        std::string name = r.text();
        std::string value = r.text();
        values.emplace_back(std::move(name), std::move(value));
    }
    return values;
}

std::string encodeBody(const Journal& journal) {
    Writer w;
    const JournalStart& s = journal.start;
    w.text(s.contentVersion);
    w.text(s.scene);
    w.fixed(s.seed, 4);
    w.varint(s.clock.frame);
    w.f64(s.clock.time);
    w.f64(s.clock.unscaledTime);
    w.f64(s.clock.fixedTime);
    w.f64(s.clock.frameSeconds);
    w.f32(s.clock.timeScale);
    writeValues(w, s.store);
    writeValues(w, s.statics);
    w.text(s.raider);
    w.text(s.target);
    w.byte(journal.ended ? 1 : 0);
    w.text(journal.endHash);
    writeValues(w, journal.outcome);

    std::vector<std::string> targets;
    // Not a number, so the first run cannot match a real duration and has to spell its own out.
    double lastSeconds = std::numeric_limits<double>::quiet_NaN();
    w.varint(journal.entries.size());
    for (const JournalEntry& e : journal.entries) {
        w.byte(static_cast<std::uint8_t>(e.type));
        switch (e.type) {
            case JournalEntry::Type::Frames: {
                w.varint(e.count);
                // The short form is taken only if the decoder would get exactly e.seconds back
                // from it. A frame of 16 ms then takes two bytes, the form and the 16, while 1/60
                // s is no whole number of milliseconds and takes nine bytes in the exact form.
                const double ms = std::round(e.seconds * 1000);
                if (std::bit_cast<std::uint64_t>(e.seconds) ==
                    std::bit_cast<std::uint64_t>(lastSeconds)) {
                    w.byte(kSameDuration);
                } else if (ms >= 0 && ms < 1e6 &&
                           journalMilliseconds(static_cast<std::int64_t>(ms)) == e.seconds) {
                    w.byte(kMilliseconds);
                    w.varint(static_cast<std::uint64_t>(ms));
                } else {
                    w.byte(kExactDuration);
                    w.f64(e.seconds);
                }
                lastSeconds = e.seconds;
                break;
            }
            case JournalEntry::Type::Control: {
                const ControlEvent& c = e.control;
                w.byte(static_cast<std::uint8_t>(c.kind));
                w.byte(e.inFrame ? 1 : 0);
                // A target's name is written once, at its first use, and afterwards only its
                // index. For the targets A, B, A the body holds 0 with "A", 1 with "B", then 0
                // alone. An index equal to the size of the list tells the decoder that a name
                // follows.
                std::size_t index = 0;
                while (index < targets.size() && targets[index] != c.target) {
                    ++index;
                }
                w.varint(index);
                if (index == targets.size()) {
                    targets.push_back(c.target);
                    w.text(c.target);
                }
                if (hasPoint(c.kind)) {
                    w.f32(c.point.x);
                    w.f32(c.point.y);
                }
                if (c.kind == ControlKind::Invoke) {
                    w.text(c.operation);
                }
                if (hasText(c.kind)) {
                    w.text(c.text);
                }
                break;
            }
            case JournalEntry::Type::Reply: {
                w.varint(e.request);
                // Bit 0 is the network error and bit 1 the HTTP error, so both together give 3.
                w.byte(static_cast<std::uint8_t>((e.reply.networkError ? 1 : 0) |
                                                 (e.reply.httpError ? 2 : 0)));
                // A negative status is stored as 0, because the cast to unsigned would turn it
                // into a huge number.
                w.varint(static_cast<std::uint64_t>(std::max(0L, e.reply.status)));
                w.text(e.reply.text);
                w.text(e.reply.error);
                break;
            }
        }
    }
    // bytes() returns a reference, so without the move the whole body would be copied.
    return std::move(w.bytes());
}

std::optional<Journal> decodeBody(std::string_view body, std::string& error) {
    Reader r(body);
    Journal journal;
    JournalStart& s = journal.start;
    s.contentVersion = r.text();
    s.scene = r.text();
    s.seed = static_cast<std::uint32_t>(r.fixed(4));
    s.clock.frame = r.varint();
    s.clock.time = r.f64();
    s.clock.unscaledTime = r.f64();
    s.clock.fixedTime = r.f64();
    s.clock.frameSeconds = r.f64();
    s.clock.timeScale = r.f32();
    s.store = readValues(r);
    s.statics = readValues(r);
    s.raider = r.text();
    s.target = r.text();
    const std::uint8_t ended = r.byte();
    journal.endHash = r.text();
    journal.outcome = readValues(r);
    // Checked only after a clean read, so that the zeros returned past the end are not reported as
    // a bad clock or a missing scene. The finite tests are needed because any eight bytes can
    // arrive as a double, including infinities and values that are not numbers.
    if (r.ok()) {
        const bool clockOk = std::isfinite(s.clock.time) && std::isfinite(s.clock.unscaledTime) &&
                             std::isfinite(s.clock.fixedTime) &&
                             std::isfinite(s.clock.frameSeconds) &&
                             std::isfinite(s.clock.timeScale) && s.clock.timeScale >= 0 &&
                             s.clock.frameSeconds >= 0 && s.clock.fixedTime <= s.clock.time + 1;
        if (!clockOk) {
            r.fail("the clock at the start is not a clock");
        } else if (ended > 1) {
            r.fail("the end flag is neither 0 nor 1");
        } else if (s.scene.empty()) {
            r.fail("the journal names no scene");
        }
    }
    journal.ended = ended == 1;

    std::vector<std::string> targets;
    double lastSeconds = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t frames = 0;
    // count() has limited n to the bytes left, which also bounds the reserve below.
    const std::uint64_t n = r.ok() ? r.count() : 0;
    journal.entries.reserve(n);
    for (std::uint64_t i = 0; i < n && r.ok(); ++i) {
        JournalEntry e;
        const std::uint8_t type = r.byte();
        if (type == static_cast<std::uint8_t>(JournalEntry::Type::Frames)) {
            e.type = JournalEntry::Type::Frames;
            const std::uint64_t count = r.varint();
            const std::uint8_t form = r.byte();
            if (form == kSameDuration) {
                // In the first run lastSeconds is still not a number, so a journal that opens with
                // this form fails the finite test below.
                e.seconds = lastSeconds;
            } else if (form == kMilliseconds) {
                // The encoder writes this form only below 1,000,000 ms, so the remainder leaves
                // its values unchanged.
                e.seconds = journalMilliseconds(static_cast<std::int64_t>(r.varint() % 1'000'000));
            } else if (form == kExactDuration) {
                e.seconds = r.f64();
            } else {
                r.fail("unknown form of a frame duration");
            }
            if (!r.ok()) {
                break;
            }
            // frames never exceeds the limit here, as the loop ends at the first failure, so the
            // subtraction cannot wrap. Adding count to frames instead could overflow for a huge
            // count.
            if (count == 0 || count > kJournalMostFrames - frames) {
                r.fail("the journal has no frames in a run or too many frames");
            } else if (!std::isfinite(e.seconds) || e.seconds < 0 || e.seconds > 60) {
                r.fail("a frame duration is not a duration");
            }
            e.count = static_cast<std::uint32_t>(count);
            frames += count;
            lastSeconds = e.seconds;
        } else if (type == static_cast<std::uint8_t>(JournalEntry::Type::Control)) {
            e.type = JournalEntry::Type::Control;
            const std::uint8_t kind = r.byte();
            const std::uint8_t phase = r.byte();
            if (kind == 0 || kind > kLastControlKind || phase > 1) {
                r.fail("unknown kind of control event");
                break;
            }
            e.control.kind = static_cast<ControlKind>(kind);
            e.inFrame = phase == 1;
            const std::uint64_t index = r.varint();
            if (!r.ok()) {
                break;
            }
            // Mirrors the encoder's list: a known index reuses a name, the next free one
            // introduces a name, and a higher one is an error. Names must be appended in the same
            // order as there, or later indices would point at the wrong target.
            if (index < targets.size()) {
                e.control.target = targets[index];
            } else if (index == targets.size()) {
                e.control.target = r.text();
                targets.push_back(e.control.target);
            } else {
                r.fail("a control refers to a target not named before");
                break;
            }
            if (hasPoint(e.control.kind)) {
                e.control.point.x = r.f32();
                e.control.point.y = r.f32();
                if (!std::isfinite(e.control.point.x) || !std::isfinite(e.control.point.y)) {
                    r.fail("a control's point is not a number");
                }
            }
            if (e.control.kind == ControlKind::Invoke) {
                e.control.operation = r.text();
            }
            if (hasText(e.control.kind)) {
                e.control.text = r.text();
            }
        } else if (type == static_cast<std::uint8_t>(JournalEntry::Type::Reply)) {
            e.type = JournalEntry::Type::Reply;
            const std::uint64_t request = r.varint();
            const std::uint8_t flags = r.byte();
            const std::uint64_t status = r.varint();
            // Tested on the full 64-bit values, before the casts below narrow them and could hide
            // an excess.
            if (r.ok() && (request > std::numeric_limits<std::uint32_t>::max() || flags > 3 ||
                           status > 999)) {
                r.fail("a reply is out of range");
                break;
            }
            e.request = static_cast<std::uint32_t>(request);
            e.reply.networkError = (flags & 1) != 0;
            e.reply.httpError = (flags & 2) != 0;
            e.reply.status = static_cast<long>(status);
            e.reply.text = r.text();
            e.reply.error = r.text();
        } else {
            r.fail("unknown kind of journal entry " + std::to_string(type));
        }
        // An entry that failed part way through is not added; the loop condition then ends the
        // reading.
        if (r.ok()) {
            journal.entries.push_back(std::move(e));
        }
    }
    // Leftover bytes mean that the entry count and the data disagree, so the journal is refused as
    // a whole.
    if (r.ok() && !r.atEnd()) {
        r.fail("bytes follow the last entry");
    }
    if (!r.ok()) {
        error = "damaged journal: " + r.error();
        return std::nullopt;
    }
    return journal;
}

}  // namespace

// Rounds a measured frame to whole milliseconds, which encodeBody can store in its short form, and
// carries the rounding error into the next frame so that played time keeps up with real time.
// Starting from 0, three frames of 16.7 ms give 17, 16 and 17 ms, with -0.3, +0.4 and +0.1 ms
// carried. The caller must pass the same carried variable each time.
double playedFrameSeconds(double measured, double& carried) {
    const double wanted = std::clamp(measured, 1e-4, kLongestFrame) + carried;
    const auto milliseconds = std::max<std::int64_t>(1, std::llround(wanted * 1000));
    const double seconds = journalMilliseconds(milliseconds);
    // A frame lasts at least 1 ms, so a series of shorter ones would build up an ever larger debt.
    // The clamp holds it at one millisecond.
    carried = std::clamp(wanted - seconds, -0.001, 0.001);
    return seconds;
}

std::uint64_t Journal::frames() const {
    std::uint64_t n = 0;
    for (const JournalEntry& e : entries) {
        if (e.type == JournalEntry::Type::Frames) {
            n += e.count;
        }
    }
    return n;
}

// Each Frames entry stands for count frames of equal length, so a run of 60 frames at 0.016 s adds
// 0.96 s.
double Journal::seconds() const {
    double total = 0;
    for (const JournalEntry& e : entries) {
        if (e.type == JournalEntry::Type::Frames) {
            total += e.seconds * e.count;
        }
    }
    return total;
}

// Returns an empty string if zlib fails. A successful result is never empty, since it has at least
// the header, and saveJournal relies on that.
std::string encodeJournal(const Journal& journal) {
    const std::string body = encodeBody(journal);
    // compressBound gives the largest size the packed data can reach; compress2 then overwrites
    // packedSize with the real one, and the string is cut to it.
    uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    packed.resize(packedSize);
    Writer w;
    for (const char c : kMagic) {
        w.byte(static_cast<std::uint8_t>(c));
    }
    w.fixed(kJournalFormat, 4);
    w.fixed(body.size(), 8);
    w.bytes() += packed;
    return std::move(w.bytes());
}

std::optional<Journal> decodeJournal(std::string_view bytes, std::string& error) {
    // The length test comes first: the comparison needs the eight magic bytes, and substr(kPrefix)
    // further down would throw on shorter input.
    if (bytes.size() < kPrefix || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
        error = "not a journal (no journal header)";
        return std::nullopt;
    }
    Reader prefix(bytes.substr(sizeof(kMagic), 12));
    const auto format = static_cast<std::uint32_t>(prefix.fixed(4));
    const std::uint64_t size = prefix.fixed(8);
    // The format is judged before the size and the body, so a journal of another format gets this
    // message and not one about damage.
    if (format != kJournalFormat) {
        error = "journal format " + std::to_string(format) + ", this build reads format " +
                std::to_string(kJournalFormat);
        return std::nullopt;
    }
    // The size comes straight from the file, so it is limited before that much memory is
    // allocated.
    if (size > kJournalMostBytes) {
        error = "damaged journal: its body claims " + std::to_string(size) + " bytes";
        return std::nullopt;
    }
    std::string body(size, '\0');
    uLongf bodySize = static_cast<uLongf>(size);
    const std::string_view packed = bytes.substr(kPrefix);
    const int status = uncompress(reinterpret_cast<Bytef*>(body.data()), &bodySize,
                                  reinterpret_cast<const Bytef*>(packed.data()),
                                  static_cast<uLong>(packed.size()));
    // A body longer than claimed makes uncompress fail, while a shorter one returns Z_OK with a
    // smaller bodySize, so both conditions are needed.
    if (status != Z_OK || bodySize != size) {
        error = std::string("damaged journal: the compressed body does not unpack (") +
                (status == Z_OK ? "wrong size" : zError(status)) + ")";
        return std::nullopt;
    }
    return decodeBody(body, error);
}

bool saveJournal(const Journal& journal, const std::filesystem::path& file, std::string& error) {
    const std::string bytes = encodeJournal(journal);
    if (bytes.empty()) {
        error = "cannot compress the journal";
        return false;
    }
    // Written aside and renamed, so that a failed write never leaves half a journal behind.
    const std::filesystem::path temporary = file.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // This one test also covers a failed open or write, because a stream stays in its failed
        // state.
        if (!out.flush()) {
            error = "cannot write " + temporary.string();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        // The message was built from ec above, so the variable can be reused here. The temporary
        // file is removed and an existing journal stays as it was.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

std::optional<Journal> loadJournal(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        error = "cannot read " + file.string() + ": " + ec.message();
        return std::nullopt;
    }
    // Refused by its size alone, before anything is read into memory.
    if (size > kJournalMostBytes) {
        error = file.string() + ": too large for a journal (" + std::to_string(size) + " bytes)";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + file.string();
        return std::nullopt;
    }
    std::ostringstream data;
    data << in.rdbuf();
    // The decoded journal holds its own copies of all texts, so the buffer may go once this
    // statement ends.
    auto journal = decodeJournal(data.str(), error);
    if (!journal) {
        // decodeJournal knows only bytes, so the file name is put in front of its reason here.
        error = file.string() + ": " + error;
    }
    return journal;
}

}  // namespace tarn
