/*
 * Builds a JsonNode tree from text through nlohmann's SAX parser while recording where each value
 * and key ends. CountingIterator hands the parser one byte at a time and writes how many it has
 * consumed into a counter that TreeBuilder holds by reference, so each callback can stamp the
 * offset of the token just finished. TreeBuilder keeps a stack of open containers: a finished
 * value goes into the container on top, or becomes root when none is open. A syntax or depth fault
 * is kept in error_ with its place and stops the parse.
 */
#include "supertonic/json_tree.h"

#include <iterator>
#include <optional>

namespace brindal::supertonic {

using nlohmann::json;

namespace {

// An iterator over the text that tells how far the parser has read: the
// parser takes one character at a time from it, so at each of its events the
// count says where that event's token ended.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    const char* begin = nullptr;
    size_t* read = nullptr;

    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        *read = static_cast<size_t>(at - begin);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
    bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

class TreeBuilder {
public:
    // read is held by reference: it is the counter the iterators advance, so it is current at
    // every callback.
    TreeBuilder(std::string_view text, const size_t& read) : text_(text), read_(read) {}

    bool null() { return scalar(json(nullptr)); }
    bool boolean(bool v) { return scalar(json(v)); }
    bool number_integer(json::number_integer_t v) { return number(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return number(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return number(json(v)); }
    bool string(json::string_t& v) { return scalar(json(std::move(v))); }
    bool binary(json::binary_t&) { return false; }  // not produced by the JSON parser

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& k) {
        Frame& top = stack_.back();
        // The key waits in the top frame until add files its value under it; key_end is the last
        // byte read, the closing quote.
        top.key = std::move(k);
        top.key_end = last_read();
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        // The parser's text, without its own "[json.exception...] parse error
        // at line 1, column 2: " lead, then our place.
        std::string message = e.what();
        if (auto lead = message.find("parse error"); lead != std::string::npos) {
            if (auto colon = message.find(": ", lead); colon != std::string::npos) message.erase(0, colon + 2);
        }
        // The offending byte is taken as position - 1; a position of 0 is answered as column 0
        // directly, so the subtraction never goes below zero.
        error_ = message + (position == 0 ? std::string(" at line 1 column 0") : json_place(text_, position - 1));
        return false;
    }

    std::optional<JsonNode> root;
    const std::string& error() const { return error_; }

private:
    struct Frame {
        JsonNode node;
        std::string key;  // the key of the member being read, in an object
        size_t key_end = 0;
    };

    // The last byte consumed, or 0 before any.
    size_t last_read() const { return read_ == 0 ? 0 : read_ - 1; }

    bool open(json::value_t kind) {
        // Checked before the push, so at most kMaxJsonDepth containers are ever open at once.
        if (stack_.size() >= kMaxJsonDepth) {
            error_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels" + json_place(text_, last_read());
            return false;
        }
        Frame f;
        f.node.kind = kind;
        stack_.push_back(std::move(f));
        return true;
    }

    bool close() {
        JsonNode done = std::move(stack_.back().node);
        stack_.pop_back();
        // end is the closing bracket or brace, the last byte read when the container closes.
        done.end = last_read();
        return add(std::move(done));
    }

    // A number is only known to have ended once the parser has read the
    // character after it; that one is not part of it.
    bool number(json v) {
        JsonNode n;
        n.kind = v.type();
        n.scalar = std::move(v);
        n.end = last_read();
        // In "[12]" the parser reads "]" before reporting 12, so last_read is 3 and end drops to
        // 2; for "12" alone the text ends with the number and end stays 1.
        if (n.end > 0 && n.end < text_.size() && !is_number_char(text_[n.end])) --n.end;
        return add(std::move(n));
    }

    bool scalar(json v) {
        JsonNode n;
        n.kind = v.type();
        n.scalar = std::move(v);
        n.end = last_read();
        return add(std::move(n));
    }

    bool add(JsonNode n) {
        if (stack_.empty()) {
            root = std::move(n);
            return true;
        }
        Frame& top = stack_.back();
        if (top.node.kind == json::value_t::array)
            top.node.items.push_back(std::move(n));
        else
            top.node.members.push_back(JsonMember{std::move(top.key), top.key_end, std::move(n)});
        return true;
    }

    std::string_view text_;
    const size_t& read_;
    std::vector<Frame> stack_;
    std::string error_;
};

}  // namespace

std::string json_place(std::string_view text, size_t offset) {
    if (offset >= text.size()) offset = text.empty() ? 0 : text.size() - 1;
    size_t line = 1, column = 0;
    for (size_t i = 0; i < text.size() && i <= offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 0;
        } else if ((c & 0xC0) != 0x80) {
            ++column;  // a character starts here
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

pubcore::Result<JsonNode> parse_json_tree(std::string_view text) {
    size_t read = 0;
    TreeBuilder builder(text, read);
    // Both iterators point at the local read that builder watches.
    CountingIterator first{text.data(), text.data(), &read};
    CountingIterator last{text.data() + text.size(), text.data(), &read};
    const bool ok = json::sax_parse(first, last, &builder);
    if (!ok || !builder.root) {
        if (!builder.error().empty()) return pubcore::fail(builder.error());
        // Fallback when no value was produced and the builder recorded no message; read tells how
        // far the parser got.
        return pubcore::fail("not a JSON value" + json_place(text, read));
    }
    return std::move(*builder.root);
}

}  // namespace brindal::supertonic
