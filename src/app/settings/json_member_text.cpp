/*
 * Finds a top-level member's number text in one left-to-right scan that tracks the nesting depth
 * and skips string literals whole, so braces, commas and colons inside strings never count. A
 * member name is the first string after the opening brace or after a comma at depth 1, decoded
 * through Qt. When the colon after that name follows a name equal to the key, the number
 * characters after it are kept, and a later match overwrites an earlier one.
 */
#include "app/settings/json_member_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::app {

namespace {

bool is_json_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Index just past the string literal that opens at `quote`.
qsizetype end_of_string(const QByteArray& json, qsizetype quote) {
    qsizetype i = quote + 1;
    while (i < json.size() && json[i] != '"') i += json[i] == '\\' ? 2 : 1;
    return i + 1;
}

// Qt decodes the literal, escapes and all, so that "\u0078" matches "x".
QString decode_string_literal(const QByteArray& literal) {
    return QJsonDocument::fromJson("[" + literal + "]").array().at(0).toString();
}

}  // namespace

QByteArray top_level_number_text(const QByteArray& json, const QString& key) {
    QByteArray found;
    int depth = 0;
    bool at_key = false;  // the next string literal at depth 1 is a member's name
    QString member;
    qsizetype i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '"') {
            const qsizetype end = end_of_string(json, i);
            if (depth == 1 && at_key) {
                member = decode_string_literal(json.mid(i, end - i));
                at_key = false;
            }
            i = end;
            continue;
        }
        ++i;
        if (c == '{' || c == '[') {
            ++depth;
            at_key = c == '{' && depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            at_key = true;
        } else if (c == ':' && depth == 1 && member == key) {
            while (i < json.size() && is_json_whitespace(json[i])) ++i;
            const qsizetype begin = i;
            while (i < json.size() && is_number_char(json[i])) ++i;
            found = json.mid(begin, i - begin);
        }
    }
    return found;
}

}  // namespace velmora::app
