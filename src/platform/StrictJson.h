#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

// Typed reading of JSON documents from outside: a missing required key or a value of the wrong
// type is an error, never a default. Unknown keys are left alone.
namespace StrictJson {

using nlohmann::json;

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a whole document of at most `maxBytes`; trailing garbage is an error.
json parse(const QByteArray& body, qsizetype maxBytes = 1 << 20);

const json& object(const json& value, const char* what);
const json& array(const json& value, const char* what);
const json& required(const json& object, const char* key);
// Absent and null both give nullptr.
const json* optional(const json& object, const char* key);

double number(const json& value, const char* what);
// Whole numbers, also when written as 120.0; a fractional value or one beyond 64 bits is an error.
qint64 integer(const json& value, const char* what);
bool boolean(const json& value, const char* what);
QString string(const json& value, const char* what);

} // namespace StrictJson
