/*
 * Parses JSON text into a document or a message that says where it failed. parseJsonText runs the
 * library's SAX parser over PlacedParser, which passes each event on to the base class to build
 * the document and keeps a stack of open objects and arrays alongside. The first fault stops the
 * parse and leaves that stack as it stood, so path() can still name the place.
 */
#include "platform/base/JsonText.h"

#include <cstddef>
#include <vector>

namespace tarn {
namespace {

using json = nlohmann::json;
using DomParser = nlohmann::detail::json_sax_dom_parser<json>;

// The library's own document builder, which also keeps the JSON path of the value it is reading
// and, instead of throwing, keeps the first fault with its byte offset.
class PlacedParser : public DomParser {
  public:
    // false turns off the base class's exceptions for parse errors.
    explicit PlacedParser(json& document) : DomParser(document, false) {}

    // These methods hide the base's rather than override virtual ones; they are reached because
    // sax_parse is a template on the handler's type.
    bool null() { return scalar(DomParser::null()); }
    bool boolean(bool value) { return scalar(DomParser::boolean(value)); }
    bool number_integer(json::number_integer_t value) {
        return scalar(DomParser::number_integer(value));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar(DomParser::number_unsigned(value));
    }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return scalar(DomParser::number_float(value, text));
    }
    bool string(json::string_t& value) { return scalar(DomParser::string(value)); }
    bool binary(json::binary_t& value) { return scalar(DomParser::binary(value)); }
    bool start_object(std::size_t elements) {
        levels_.push_back(Level{false, 0, {}});
        return DomParser::start_object(elements);
    }
    bool key(json::string_t& name) {
        if (!levels_.empty()) {
            // Copied before the base receives the name by non-const reference. The key stays until
            // the next one in the same object.
            levels_.back().key = name;
        }
        return DomParser::key(name);
    }
    bool end_object() { return closeLevel(DomParser::end_object()); }
    bool start_array(std::size_t elements) {
        levels_.push_back(Level{true, 0, {}});
        return DomParser::start_array(elements);
    }
    bool end_array() { return closeLevel(DomParser::end_array()); }

    template <class Exception>
    bool parse_error(std::size_t offset, const std::string& token, const Exception& fault) {
        failed_ = true;
        // The offset is where the lexer stands, just past the faulty token: name its start.
        offset_ = offset >= token.size() ? offset - token.size() : 0;
        message_ = fault.what();
        // Other ids, such as out_of_range for a number like 1e999, have no position in their
        // message, so parseJsonText adds one.
        syntax_ = fault.id >= 100 && fault.id < 200;  // parse_error ids carry their own place
        return false;
    }

    bool failed() const { return failed_; }
    std::size_t offset() const { return offset_; }
    const std::string& message() const { return message_; }
    bool syntax() const { return syntax_; }

    // "/objects/3/fields/range" of the value being read; "" at the top.
    std::string path() const {
        std::string out;
        for (const Level& level : levels_) {
            out += '/';
            if (level.array) {
                out += std::to_string(level.index);
                continue;
            }
            // JSON Pointer escaping keeps a slash in a key distinct from a level separator: the
            // key a/b~c becomes a~1b~0c.
            for (const char ch : level.key) {
                if (ch == '~') {
                    out += "~0";
                } else if (ch == '/') {
                    out += "~1";
                } else {
                    out += ch;
                }
            }
        }
        return out;
    }

  private:
    struct Level {
        bool array = false;
        std::size_t index = 0;
        std::string key;
    };

    bool scalar(bool ok) {
        nextElement();
        return ok;
    }
    // Pops first, so the advance applies to the parent: the closed container was itself one
    // element there.
    bool closeLevel(bool ok) {
        if (!levels_.empty()) {
            levels_.pop_back();
        }
        nextElement();
        return ok;
    }
    // Moves to the next index once an element is complete. In [1, [2], x] the 1 and the inner
    // array each add one, so the fault at x is at /2. Objects go by key and need no count.
    void nextElement() {
        if (!levels_.empty() && levels_.back().array) {
            ++levels_.back().index;
        }
    }

    std::vector<Level> levels_;
    bool failed_ = false;
    bool syntax_ = false;
    std::size_t offset_ = 0;
    std::string message_;
};

std::string lineAndColumn(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    const std::size_t end = offset < text.size() ? offset : text.size();
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::optional<json> parseJsonText(std::string_view text, std::string& error) {
    json root;
    PlacedParser parser(root);
    const bool ok = json::sax_parse(text, &parser);
    if (ok && !parser.failed()) {
        return root;
    }
    error = parser.message();
    if (!parser.syntax()) {
        error += " at " + lineAndColumn(text, parser.offset());
    }
    const std::string path = parser.path();
    if (!path.empty()) {
        error += " (" + path + ")";
    }
    // Covers a parse that stopped without reporting a fault, so a failure never comes with an
    // empty message.
    if (error.empty()) {
        error = "not a JSON document";
    }
    return std::nullopt;
}

}  // namespace tarn
