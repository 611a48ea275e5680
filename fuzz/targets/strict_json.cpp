// The strict JSON reader every decoder of outside documents stands on: parse, then walk the whole
// value with the typed readers, which either return a value or throw their one error.
#include "FuzzTarget.h"

#include "platform/StrictJson.h"

#include <vector>

namespace {

void walk(const StrictJson::json& root)
{
    using namespace StrictJson;
    // Without recursion: the reader itself accepts any depth.
    std::vector<const json*> pending{&root};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        try {
            (void)number(*value, "value");
        } catch (const Error&) {
        }
        try {
            const qint64 whole = integer(*value, "value");
            Fuzz::check(value->is_number(), "only numbers are integers");
            Fuzz::check(static_cast<double>(whole) == value->get<double>() || value->is_number_integer(),
                        "an integer keeps its value");
        } catch (const Error&) {
        }
        try {
            (void)boolean(*value, "value");
        } catch (const Error&) {
        }
        try {
            (void)string(*value, "value");
        } catch (const Error&) {
        }
        if (value->is_object()) {
            (void)object(*value, "value");
            for (const char* key : {"v", "minutes", "clients", ""}) {
                try {
                    (void)required(*value, key);
                } catch (const Error&) {
                }
                (void)optional(*value, key);
            }
        }
        if (value->is_array())
            (void)array(*value, "value");
        if (value->is_structured()) {
            for (const json& child : *value)
                pending.push_back(&child);
        }
    }
}

} // namespace

VOSTRELO_FUZZ_TARGET(strict_json)
{
    const QByteArray body = Fuzz::bytes(data, size);
    try {
        walk(StrictJson::parse(body));
    } catch (const StrictJson::Error&) {
    }
    // The size bound holds before any parsing.
    if (body.size() > 8) {
        try {
            (void)StrictJson::parse(body, 8);
            Fuzz::fail("a document over the bound is refused");
        } catch (const StrictJson::Error&) {
        }
    }
    return 0;
}
