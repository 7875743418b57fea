// The service's decoding of one HTTP request from its parts: the input's first three lines are
// the method, the target and the Content-Type ("-" for none), the rest is the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Wire.h"

namespace {

std::string_view takeLine(std::string_view& input) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::server;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view method = takeLine(input);
    const std::string_view target = takeLine(input);
    const std::string_view type = takeLine(input);
    const std::optional<std::string_view> contentType =
        type == "-" ? std::nullopt : std::optional<std::string_view>(type);
    const DecodedRequest request = decodeRequest(method, target, contentType, input);
    if (request.status == 200 && !knownEndpoint(request.endpoint)) {
        __builtin_trap();  // only the game's endpoints reach its rules
    }
    if (request.status != 200 && request.text.empty()) {
        __builtin_trap();  // a refusal says why
    }
    return 0;
}
