// The service's decoding of one HTTP request from its parts: the input's first four lines are
// the method, the target, the Content-Type ("-" for none) and the Transfer-Encoding headers
// (separated by '|', "-" for none), the rest is the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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
    std::string_view framing = takeLine(input);
    std::vector<std::string_view> codings;
    while (framing != "-" && !framing.empty()) {
        const auto bar = framing.find('|');
        codings.push_back(framing.substr(0, bar));
        framing = bar == std::string_view::npos ? std::string_view() : framing.substr(bar + 1);
    }
    const bool framed = transferEncodingOk(codings);
    if (codings.empty() && !framed)
        __builtin_trap();  // a request without codings has a body of known length
    if (framed && codings.size() > 1 &&
        codings[0].find_first_not_of(" \t,") != std::string_view::npos &&
        codings[1].find_first_not_of(" \t,") != std::string_view::npos)
        __builtin_trap();  // two headers that both name a coding are two codings
    const std::optional<std::string_view> contentType =
        type == "-" ? std::nullopt : std::optional<std::string_view>(type);
    const DecodedRequest request = decodeRequest(method, target, contentType, input);
    if (request.status == 200 && !knownEndpoint(request.endpoint)) {
        __builtin_trap();  // only the game's endpoints reach its rules
    }
    if (request.status != 200 && request.text.empty()) {
        __builtin_trap();  // a refusal says why
    }
    if (request.status == 200 && contentType && !isFormType(*contentType)) {
        __builtin_trap();  // only forms are decoded
    }
    for (const auto& [key, value] : request.form) {
        if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
            __builtin_trap();  // no zero byte reaches the rules
    }
    return 0;
}
