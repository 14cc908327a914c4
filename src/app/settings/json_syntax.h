// A strict syntax check for JSON text (RFC 8259), for readers whose parser
// lets through text that is not JSON.
#pragma once

#include <QByteArrayView>

namespace velmora::app {

// Deepest nesting of objects and arrays that is_json_text accepts; the
// outermost object or array is level 1. Deeper text is turned away, so the
// check's recursion stays small.
inline constexpr int MAX_JSON_DEPTH = 64;

// Whether `bytes` is one JSON value, with only white space (space, tab, LF,
// CR) around it: well-formed UTF-8, strings with no raw U+0000 to U+001F and
// only the escapes \" \\ \/ \b \f \n \r \t \uXXXX, numbers as
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, literals true, false and
// null in lower case. A byte-order mark is not white space and is turned
// away. An escaped lone surrogate ("\ud800") is accepted, as the grammar
// allows it. Validates only; builds nothing.
bool is_json_text(QByteArrayView bytes);

}  // namespace velmora::app
