// Raid journals: any bytes as a journal file, and any bytes as a journal's body behind a valid
// header (so that the fuzzer reaches past the decompression). Decoding gives a journal or an
// error, never a crash; whatever decodes must encode and decode again to the same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/journal/Journal.h"

namespace {

std::string wrapped(std::string_view body) {
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
                  1) != Z_OK) {
        return {};
    }
    packed.resize(size);
    std::string file = "TARNJRNL";
    for (int i = 0; i < 4; ++i) {
        file += static_cast<char>((tarn::kJournalFormat >> (8 * i)) & 0xff);
    }
    for (int i = 0; i < 8; ++i) {
        file += static_cast<char>((static_cast<std::uint64_t>(body.size()) >> (8 * i)) & 0xff);
    }
    return file + packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string input = (data[0] & 1) != 0 ? wrapped(rest) : std::string(rest);
    std::string error;
    const auto journal = tarn::decodeJournal(input, error);
    if (!journal) {
        if (error.empty()) {
            __builtin_trap();  // a refusal always says why
        }
        return 0;
    }
    const std::string again = tarn::encodeJournal(*journal);
    const auto reread = tarn::decodeJournal(again, error);
    if (!reread || tarn::encodeJournal(*reread) != again || reread->frames() != journal->frames()) {
        __builtin_trap();
    }
    return 0;
}
