/*
 * Checks JSON syntax with a recursive-descent reader that walks the bytes once with a single read
 * position and picks each value's kind from its first byte. Objects and arrays call value with the
 * depth one higher, so nesting beyond MAX_JSON_DEPTH fails before any deeper recursion. Each step
 * moves pos_ only over what it accepts and returns false at the first byte that breaks the
 * grammar; document then requires that only white space follows the value.
 */
#include "app/settings/json_syntax.h"

namespace velmora::app {

namespace {

// Below every byte value from 0 to 255, so the range tests on peek treat the end of input as a
// mismatch.
constexpr int END = -1;

class SyntaxCheck {
public:
    explicit SyntaxCheck(QByteArrayView bytes) : bytes_(bytes) {}

    bool document() {
        skip_white_space();
        if (!value(1)) return false;
        skip_white_space();
        return pos_ == bytes_.size();
    }

private:
    // The byte at the read position as 0 to 255, or END.
    int peek() const { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_]) : END; }

    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++pos_;
        return true;
    }

    void skip_white_space() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) ++pos_;
    }

    // `depth` is the level an object or array opening here would have.
    bool value(int depth) {
        switch (peek()) {
        case '{': return object(depth);
        case '[': return array(depth);
        case '"': return string();
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        // Anything else, END included, goes to number, which fails unless the value opens with a
        // minus or a digit.
        default: return number();
        }
    }

    bool object(int depth) {
        // The top value has depth 1, so "[[1]]" has levels 1 and 2, and the 65th nested opener is
        // refused.
        if (depth > MAX_JSON_DEPTH) return false;
        ++pos_;  // {
        skip_white_space();
        if (take('}')) return true;
        for (;;) {
            // A trailing comma, as in {"a":1,}, fails here because a name must follow it.
            if (peek() != '"' || !string()) return false;
            skip_white_space();
            if (!take(':')) return false;
            skip_white_space();
            if (!value(depth + 1)) return false;
            skip_white_space();
            if (take('}')) return true;
            if (!take(',')) return false;
            skip_white_space();
        }
    }

    bool array(int depth) {
        if (depth > MAX_JSON_DEPTH) return false;
        ++pos_;  // [
        skip_white_space();
        if (take(']')) return true;
        for (;;) {
            if (!value(depth + 1)) return false;
            skip_white_space();
            if (take(']')) return true;
            if (!take(',')) return false;
            skip_white_space();
        }
    }

    bool literal(const char* word) {
        for (; *word != '\0'; ++word) {
            if (!take(*word)) return false;
        }
        return true;
    }

    bool digits() {
        if (!is_digit(peek())) return false;
        while (is_digit(peek())) ++pos_;
        return true;
    }

    bool number() {
        take('-');
        // A leading 0 is taken alone, so in "012" the reading stops after the 0 and the check
        // later fails on the 1.
        if (!take('0') && !digits()) return false;  // no leading zeros
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            // At most one sign may follow the exponent mark.
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    bool string() {
        ++pos_;  // "
        for (;;) {
            const int c = peek();
            // An unclosed string reaches END and fails here, as does any raw byte below 0x20.
            if (c == END || c < 0x20) return false;
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                ++pos_;
                if (!escape()) return false;
            } else if (c < 0x80) {
                ++pos_;
            } else if (!utf8_sequence()) {
                return false;
            }
        }
    }

    // The escape after a backslash.
    bool escape() {
        const int c = peek();
        ++pos_;
        switch (c) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
        case 'u':
            for (int i = 0; i < 4; ++i) {
                if (!is_hex_digit(peek())) return false;
                ++pos_;
            }
            return true;
        default: return false;
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes: no overlong form,
    // no encoded surrogate, nothing beyond U+10FFFF.
    bool utf8_sequence() {
        const int lead = peek();
        int continuations = 0;
        int second_low = 0x80;
        int second_high = 0xBF;
        // 0xC0 and 0xC1 could only start overlong two-byte forms, so two-byte leads start at 0xC2.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED a second byte
            // above 0x9F would encode a surrogate.
            if (lead == 0xE0) second_low = 0xA0;
            if (lead == 0xED) second_high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 a second byte
            // above 0x8F would go past U+10FFFF.
            if (lead == 0xF0) second_low = 0x90;
            if (lead == 0xF4) second_high = 0x8F;
        } else {
            return false;
        }
        ++pos_;
        for (int i = 0; i < continuations; ++i) {
            const int c = peek();
            const int low = i == 0 ? second_low : 0x80;
            const int high = i == 0 ? second_high : 0xBF;
            if (c < low || c > high) return false;  // END is below every bound
            ++pos_;
        }
        return true;
    }

    static bool is_digit(int c) { return c >= '0' && c <= '9'; }

    static bool is_hex_digit(int c) {
        return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    QByteArrayView bytes_;
    qsizetype pos_ = 0;
};

}  // namespace

bool is_json_text(QByteArrayView bytes) {
    return SyntaxCheck(bytes).document();
}

}  // namespace velmora::app
