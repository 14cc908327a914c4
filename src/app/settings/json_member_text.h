// The literal text of a member's value in a JSON object, for the checks that
// the parsed value cannot answer (Qt stores 1e3 and 1.0 as the integers 1000
// and 1, so their form is lost once parsed).
#pragma once

#include <QByteArray>
#include <QString>

namespace velmora::app {

// The text of the number that the top-level member `key` of `json` holds, as
// written ("312", "1e3", "-0"); empty when the member is missing or its value
// is not a number. `json` must be an object that passed is_json_text
// (json_syntax.h). Of duplicate members the last counts, as in QJsonObject.
QByteArray top_level_number_text(const QByteArray& json, const QString& key);

}  // namespace velmora::app
