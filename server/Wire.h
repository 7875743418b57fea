#pragma once
// What travels between the client and the service: form bodies, the XML reply, and the checks
// on the texts and layouts that players send. Endpoints, form keys and records are the
// protocol's (protocol/).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Endpoints.h"
#include "protocol/Records.h"

namespace tarn::server {

using protocol::kEndpointPrefix;
using protocol::kGameId;
using protocol::kGuestName;
namespace form = protocol::form;
inline constexpr std::size_t kMaxBody = 16 * 1024;

using Form = std::map<std::string, std::string, std::less<>>;

// Decodes an application/x-www-form-urlencoded body (UTF-8). Fails on a broken escape, on
// invalid UTF-8, on a zero byte (no stored text can hold one) and on a field named twice.
std::optional<Form> parseForm(std::string_view body);

// Whether a Content-Type value names a form: its media type, before any parameters, compared
// without regard to case.
bool isFormType(std::string_view contentType);

// Whether a request with these Transfer-Encoding values (every such header, in order; none when
// the request has no such header) has a body this service can frame. The only coding accepted
// is a single "chunked": any other coding, chunked twice or not last, leaves the body's end
// unknown, and a body read as "no body" would run as the next request.
bool transferEncodingOk(const std::vector<std::string_view>& values);

// What one HTTP request asks for, decided from its parts alone (no I/O, no state): an endpoint
// with its decoded form (status 200), or the status and text of the refusal.
struct DecodedRequest {
    int status = 200;
    std::string endpoint;
    Form form;
    std::string_view text;   // the body of a refusal
    bool allowPost = false;  // a 405: the reply names POST in Allow
};
// `contentType` is empty when the request has no Content-Type header.
DecodedRequest decodeRequest(std::string_view method, std::string_view target,
                             std::optional<std::string_view> contentType, std::string_view body);
bool knownEndpoint(std::string_view endpoint);

// The reply document: the payload as the only text of the root element `string`.
std::string xmlReply(std::string_view payload);
std::string xmlEscape(std::string_view text);

// Length in UTF-16 code units of valid UTF-8, or nothing when the text is not valid UTF-8.
std::optional<std::size_t> utf16Length(std::string_view utf8);
// Removes white space (as the client's trim sees it) from both ends.
std::string trimSpace(std::string_view utf8);

bool validName(std::string_view name);
bool validPassword(std::string_view password);
// A message as stored: trimmed, 5 to 200 code units, no record separators.
std::optional<std::string> validMessage(std::string_view message);

using protocol::parseInt32;
using protocol::split;
// A player id: decimal digits only, no sign, no leading zero.
std::optional<std::int64_t> parseUid(std::string_view text);

struct Tower {
    std::string record;  // the record as sent, with its closing ']'
    double x, y, z;
};

// City bounds a tower must stand in.
inline constexpr double kCityMinX = 0.0, kCityMaxX = 128.0;
inline constexpr double kCityMinZ = 0.0, kCityMaxZ = 98.0;
inline constexpr double kCityMinY = 0.0, kCityMaxY = 10.0;
inline constexpr std::size_t kMaxTowers = 64;
inline constexpr std::string_view kTowerName = "Tower01(Clone)";

// Parses an uploaded tower layout. Every record must be id:Tower01(Clone):x:y:z] with one-decimal
// coordinates inside the city; nothing else is accepted.
std::optional<std::vector<Tower>> parseLayout(std::string_view layout);
std::string formatCoordinate(double value);

}  // namespace tarn::server
