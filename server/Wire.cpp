/*
 * Turns request text into checked values and reply values back into text. A request enters at
 * decodeRequest, which settles path, endpoint, method and body in that order and hands the body to
 * parseForm, where each key and value is unescaped and checked as UTF-8. The field validators and
 * the layout parser then work on single values and report bad input through an empty optional or
 * false. Lengths, trimming and character rules share one strict UTF-8 decoder, so they agree on
 * what a character is. Nothing here keeps state between calls.
 */
#include "Wire.h"

#include <algorithm>
#include <array>

#include <charconv>
#include <cmath>

namespace tarn::server {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes form escaping: "a%20b+c" becomes "a b c". A broken escape, a zero byte or invalid UTF-8
// refuses the whole component.
std::optional<std::string> decodeComponent(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the part: "%4" has size 2, and 0 + 2 >= 2 refuses it,
            // while "%41" passes and gives 4 * 16 + 1 = 65, 'A'.
            if (i + 2 >= part.size())
                return std::nullopt;
            const int high = hexValue(part[i + 1]);
            const int low = hexValue(part[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    // Checked on the decoded bytes, since "%00" looks harmless before decoding and one character
    // may be spread over several escapes.
    if (out.find('\0') != std::string::npos || !utf16Length(out))
        return std::nullopt;
    return out;
}

bool isTokenSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimTokenSpace(std::string_view text) {
    while (!text.empty() && isTokenSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTokenSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Decodes one code point; returns its byte length, 0 when the bytes are not valid UTF-8.
std::size_t decodeUtf8(std::string_view s, std::size_t at, char32_t& cp) {
    // The caller guarantees at < s.size(). On a return of 0, cp may hold a partial value and must
    // not be used.
    const auto b0 = static_cast<unsigned char>(s[at]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xe0) == 0xc0) {
        // The lead byte gives the length and the top bits of the code point; min is the smallest
        // value that needs this length.
        len = 2, cp = b0 & 0x1f, min = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        len = 3, cp = b0 & 0x0f, min = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[at + k]);
        if ((b & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3f);
    }
    // Refuses overlong forms, values past Unicode's end and surrogates. C0 80, for example,
    // decodes to 0, below the minimum of 0x80, so zero has just one accepted spelling.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return len;
}

bool isSpace(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
           cp == 0x205f || cp == 0x3000;
}

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f);
}

// Invalid UTF-8 gives an empty list, just as empty text does, so callers check utf16Length first.
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < s.size();) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(s, at, cp);
        if (len == 0)
            return {};
        out.push_back(cp);
        at += len;
    }
    return out;
}

// One-decimal fixed-point number as the client writes it: -?digits '.' digit.
std::optional<double> parseCoordinate(std::string_view text) {
    const std::size_t dot = text.find('.');
    // The dot must be the second to last character: in "12.5" it is at 2 and 2 + 2 equals the
    // size, while "12" and "12.50" are refused.
    if (dot == std::string_view::npos || dot + 2 != text.size())
        return std::nullopt;
    std::size_t start = text.starts_with('-') ? 1 : 0;
    // One to six digits may stand before the dot, not counting the sign.
    if (dot == start || dot - start > 6)
        return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i) {
        // Only the first dot is exempt, so a second dot, an inner sign or an exponent fails here,
        // before from_chars could accept it.
        if (i != dot && (text[i] < '0' || text[i] > '9'))
            return std::nullopt;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<Form> parseForm(std::string_view body) {
    Form form;
    if (body.empty())
        return form;
    std::size_t start = 0;
    // The bound includes size() because start becomes size() + 1 after the last pair. Empty pairs,
    // as in "a=1&&b=2" or after a final '&', are skipped.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            // The first '=' splits the pair: "a=b=c" gives the value "b=c", and "a" alone gives an
            // empty value.
            auto key = decodeComponent(pair.substr(0, eq));
            auto value = decodeComponent(eq == std::string_view::npos ? std::string_view()
                                                                      : pair.substr(eq + 1));
            if (!key || !value || key->empty())
                return std::nullopt;
            // A repeated key refuses the form instead of letting one of the two values win
            // silently.
            if (!form.emplace(std::move(*key), std::move(*value)).second)
                return std::nullopt;
        }
        start = end + 1;
    }
    return form;
}

bool isFormType(std::string_view contentType) {
    // Parameters such as a charset after ';' are ignored.
    const std::string_view media = trimTokenSpace(contentType.substr(0, contentType.find(';')));
    return equalsIgnoringCase(media, "application/x-www-form-urlencoded");
}

// Accepts either no such header or exactly one coding, chunked, counted over all header values
// together. "gzip, chunked" counts two and is refused; ", chunked" counts one and passes; a header
// with only empty elements counts zero and is refused.
bool transferEncodingOk(const std::vector<std::string_view>& values) {
    if (values.empty())
        return true;
    int codings = 0;
    bool chunked = false;
    for (const std::string_view value : values) {
        for (const auto& element : split(value, ',')) {
            const std::string_view coding = trimTokenSpace(element);
            if (coding.empty())
                continue;  // empty list elements do not count
            ++codings;
            chunked = equalsIgnoringCase(coding, "chunked");
        }
    }
    return codings == 1 && chunked;
}

std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // The cast matters where char is signed: the bytes of multi-byte UTF-8 characters
            // would be negative, compare below 0x20 and be replaced.
            default:
                // XML 1.0 has no form for most control characters; they never reach a reply.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += "&#xFFFD;";
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string xmlReply(std::string_view payload) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<string xmlns=\"http://tarn.game.com/\">";
    out += xmlEscape(payload);
    out += "</string>";
    return out;
}

// Counts as UTF-16 does: code points from 0x10000 up take two units, so a four-byte emoji counts 2
// and "é" counts 1. Empty text gives 0, invalid UTF-8 gives no value.
std::optional<std::size_t> utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(utf8, at, cp);
        if (len == 0)
            return std::nullopt;
        units += cp >= 0x10000 ? 2 : 1;
        at += len;
    }
    return units;
}

// Trims Unicode spaces from both ends. Trimming stops at invalid bytes and leaves them in place,
// so the caller still has to check the result.
std::string trimSpace(std::string_view utf8) {
    std::size_t begin = 0, end = utf8.size();
    while (begin < end) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(utf8, begin, cp);
        if (len == 0 || !isSpace(cp))
            break;
        begin += len;
    }
    while (end > begin) {
        std::size_t at = end - 1;
        // Steps back over continuation bytes to the lead byte of the last character.
        while (at > begin && (static_cast<unsigned char>(utf8[at]) & 0xc0) == 0x80)
            --at;
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(utf8, at, cp);
        // The character must end exactly at end. For a space followed by a stray 0x80, the walk
        // back finds the space with length 1, which stops short of end, so nothing is cut.
        if (len == 0 || at + len != end || !isSpace(cp))
            break;
        end = at;
    }
    return std::string(utf8.substr(begin, end - begin));
}

bool validName(std::string_view name) {
    const auto units = utf16Length(name);
    // The minimum of three units also guarantees that the text is valid and not empty, which
    // front() and back() below rely on.
    if (!units || *units < 3 || *units > 10)
        return false;
    const auto cps = codePoints(name);
    if (isSpace(cps.front()) || isSpace(cps.back()))
        return false;
    for (char32_t cp : cps) {
        if (isControl(cp))
            return false;
        switch (cp) {
            case '[':
            case ']':
            case ':':
            case '&':
            case '<':
            case '>':
            case '"':
            case '\'':
                return false;
            default:
                break;
        }
    }
    return true;
}

bool validPassword(std::string_view password) {
    const auto units = utf16Length(password);
    return units && *units >= 3 && *units <= 12;
}

std::optional<std::string> validMessage(std::string_view message) {
    // Trimmed before measuring, so padding cannot reach the minimum of five: "  hi  " counts 2.
    // The trimmed text is what the caller gets back.
    std::string trimmed = trimSpace(message);
    const auto units = utf16Length(trimmed);
    if (!units || *units < 5 || *units > 200)
        return std::nullopt;
    if (trimmed.find_first_of("[]") != std::string::npos)
        return std::nullopt;
    for (char32_t cp : codePoints(trimmed)) {
        if (isControl(cp))
            return std::nullopt;  // XML 1.0 cannot carry them to the reader
    }
    return trimmed;
}

std::optional<std::int64_t> parseUid(std::string_view text) {
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the loop cannot overflow.
    // Refusing a leading zero gives each number one spelling and also excludes 0.
    if (text.empty() || text.size() > 18 || text.front() == '0')
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Reads records of five fields separated by ':', each closed by ']'. One bad record refuses the
// whole layout; an empty layout gives an empty list.
std::optional<std::vector<Tower>> parseLayout(std::string_view layout) {
    std::vector<Tower> towers;
    std::size_t start = 0;
    while (start < layout.size()) {
        const std::size_t end = layout.find(']', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view record = layout.substr(start, end - start);
        const auto fields = split(record, ':');
        // The first field only has to parse as a 32-bit integer; it survives in the record's text,
        // not as a value.
        if (fields.size() != 5 || !parseInt32(fields[0]) || fields[1] != kTowerName)
            return std::nullopt;
        const auto x = parseCoordinate(fields[2]);
        const auto y = parseCoordinate(fields[3]);
        const auto z = parseCoordinate(fields[4]);
        if (!x || !y || !z)
            return std::nullopt;
        if (*x < kCityMinX || *x > kCityMaxX || *y < kCityMinY || *y > kCityMaxY ||
            *z < kCityMinZ || *z > kCityMaxZ) {
            return std::nullopt;
        }
        // The stored text keeps its closing ']', so the records joined in order give the layout
        // again.
        towers.push_back(Tower{std::string(layout.substr(start, end - start + 1)), *x, *y, *z});
        if (towers.size() > kMaxTowers * 4)
            return std::nullopt;  // far past any real upload
        start = end + 1;
    }
    return towers;
}

// Writes one decimal, so 2 becomes "2.0", the form parseCoordinate reads. A value too long for the
// buffer becomes "0.0".
std::string formatCoordinate(double value) {
    char buffer[32];
    auto [ptr, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0.0");
}

bool knownEndpoint(std::string_view endpoint) {
    return protocol::endpointNamed(endpoint).has_value();
}

DecodedRequest decodeRequest(std::string_view method, std::string_view target,
                             std::optional<std::string_view> contentType, std::string_view body) {
    DecodedRequest out;
    // Moves out into the result, so each use must return at once.
    auto refuse = [&](int status, std::string_view text) {
        out.status = status;
        out.text = text;
        return std::move(out);
    };
    // The query string plays no part in choosing the endpoint.
    const std::string_view path = target.substr(0, target.find('?'));
    if (!path.starts_with(kEndpointPrefix))
        return refuse(404, "not found\n");
    const std::string_view name = path.substr(kEndpointPrefix.size());
    const bool wellFormed = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (!wellFormed)
        return refuse(404, "not found\n");
    // Checked before the method, so a GET for an unknown name gets 404 and only known endpoints
    // answer 405.
    if (!knownEndpoint(name))
        return refuse(404, "unknown endpoint\n");
    if (method != "POST") {
        out.allowPost = true;
        return refuse(405, "POST only\n");
    }
    // A missing content type is accepted; one that is present must name a form. The size is
    // checked before any decoding work.
    if (body.size() > kMaxBody || (contentType && !isFormType(*contentType)))
        return refuse(400, "not a form\n");
    auto form = parseForm(body);
    if (!form)
        return refuse(400, "not a form\n");
    // The endpoint and form are filled in only once every check has passed.
    out.endpoint = std::string(name);
    out.form = std::move(*form);
    return out;
}

}  // namespace tarn::server
