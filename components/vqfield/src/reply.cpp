/*
 * Turns the daemon's frames into values a client can use, so that a malformed frame can only raise
 * FieldError. Sort classifies a frame without throwing, and Result unpacks a final reply or
 * rethrows its refusal. The member accessors all go through Member, Required and the As*
 * converters, so each failed check ends in Unusable with a message naming the key.
 */
#include "reply.h"

namespace vqfield::reply {
namespace {

// Every failed check ends here, so the only error these helpers raise is FieldError(BadValue).
[[noreturn]] void Unusable(const std::string& what) {
    throw FieldError(Code::BadValue, "The field's reply cannot be used: " + what + ".");
}

// The member `key` of `object`, or null when absent; FieldError when `object`
// is not an object at all.
const Json* Member(const Json& object, const char* key) {
    // The type is checked first so that find is never called on a non-object. A non-object throws
    // even where the caller has a fallback.
    if (!object.is_object()) Unusable(std::string("it is not an object where \"") + key + "\" was expected");
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json& Required(const Json& object, const char* key) {
    const Json* m = Member(object, key);
    if (!m) Unusable(std::string("\"") + key + "\" is missing");
    return *m;
}

std::string AsText(const Json& v, const char* key) {
    if (!v.is_string()) Unusable(std::string("\"") + key + "\" is not a text");
    return v.get<std::string>();
}

std::int64_t AsInteger(const Json& v, const char* key, std::int64_t min, std::int64_t max) {
    bool inRange = false;
    std::int64_t value = 0;
    // Unsigned is tested first so that a value above INT64_MAX, such as 2^63, is refused rather
    // than cast to a negative number. A fraction or text takes the last branch.
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        // For min 0, max 100 and u = 2^63, the first test fails, so the value is out of range and
        // no cast happens.
        inRange = u <= std::uint64_t(INT64_MAX) && std::int64_t(u) >= min && std::int64_t(u) <= max;
        value = inRange ? std::int64_t(u) : 0;
    } else if (v.is_number_integer()) {
        value = v.get<std::int64_t>();
        inRange = value >= min && value <= max;
    } else {
        Unusable(std::string("\"") + key + "\" is not a whole number");
    }
    if (!inRange)
        Unusable(std::string("\"") + key + "\" is not a whole number from " + std::to_string(min) + " to " +
                 std::to_string(max));
    return value;
}

bool AsBoolean(const Json& v, const char* key) {
    if (!v.is_boolean()) Unusable(std::string("\"") + key + "\" is not true or false");
    return v.get<bool>();
}

}  // namespace

// Each member is type-checked before get, which keeps the function noexcept. Anything unexpected
// stays Stray.
Heard Sort(const Json& frame) noexcept {
    Heard h;
    if (!frame.is_object()) return h;
    const auto id = frame.find("id");
    // An "id" of null counts as no id, which is how error replies about a frame arrive.
    const bool hasId = id != frame.end() && !id->is_null();
    if (!hasId) {
        if (frame.contains("event")) {
            h.kind = Heard::Kind::Event;
        } else if (const auto d = frame.find("description"); d != frame.end() && d->is_string()) {
            h.description = d->get<std::string>();
        }
        return h;
    }
    // A present id that is not unsigned gives Stray with id 0, not Final.
    if (!id->is_number_unsigned()) return h;
    h.id = id->get<std::uint64_t>();
    const auto pending = frame.find("pending");
    // Only a boolean true marks a keep-alive. "pending": false, or any other type, makes the frame
    // Final.
    if (pending != frame.end() && pending->is_boolean() && pending->get<bool>()) {
        h.kind = Heard::Kind::Pending;
        const auto sent = frame.find("sent");
        const auto total = frame.find("total");
        if (sent != frame.end() && total != frame.end() && sent->is_number_unsigned() &&
            total->is_number_unsigned()) {
            const std::uint64_t s = sent->get<std::uint64_t>(), t = total->get<std::uint64_t>();
            // A report of sent 7, total 5 or of total 0 is ignored, so counted stays false and the
            // keep-alive still counts as heard.
            if (t > 0 && s <= t) {
                h.counted = true;
                h.sent = s;
                h.total = t;
            }
        }
        return h;
    }
    h.kind = Heard::Kind::Final;
    return h;
}

Json Result(const Json& reply) {
    if (!reply.is_object()) Unusable("it is not an object");
    // A missing "ok" counts as a refusal, not a success.
    const Json* ok = Member(reply, "ok");
    if (ok && !ok->is_boolean()) Unusable("\"ok\" is not true or false");
    if (ok && ok->get<bool>()) {
        const Json* result = Member(reply, "result");
        // A success with no result, or a null one, gives an empty object so callers can still look
        // up members.
        if (!result || result->is_null()) return Json::object();
        if (!result->is_object()) Unusable("\"result\" is not an object");
        return *result;
    }
    // A refusal without "code" is reported as BadValue. A code name that CodeFromName rejects
    // makes the whole reply unusable.
    Code code = Code::BadValue;
    if (const Json* c = Member(reply, "code")) {
        if (!c->is_string() || !CodeFromName(c->get<std::string>(), &code))
            Unusable("its error code is not one of the field's");
    }
    std::string description = "The field refused the request.";
    if (const Json* d = Member(reply, "description")) {
        if (!d->is_string()) Unusable("\"description\" is not a text");
        description = d->get<std::string>();
    }
    throw FieldError(code, description);
}

bool IsFieldGreeting(const Json& reply) noexcept {
    if (!reply.is_object()) return false;
    const auto ok = reply.find("ok");
    const auto result = reply.find("result");
    if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) return false;
    if (result == reply.end() || !result->is_object()) return false;
    const auto field = result->find("field");
    // Every member is type-checked before get, so a foreign reply returns false instead of
    // throwing.
    return field != result->end() && field->is_string() && field->get<std::string>() == "vqfield";
}

std::string Text(const Json& object, const char* key) {
    return AsText(Required(object, key), key);
}
std::int64_t Integer(const Json& object, const char* key, std::int64_t min, std::int64_t max) {
    return AsInteger(Required(object, key), key, min, max);
}
bool Boolean(const Json& object, const char* key) {
    return AsBoolean(Required(object, key), key);
}
const Json& Array(const Json& object, const char* key) {
    const Json& v = Required(object, key);
    if (!v.is_array()) Unusable(std::string("\"") + key + "\" is not a list");
    return v;
}
const Json& Object(const Json& object, const char* key) {
    const Json& v = Required(object, key);
    if (!v.is_object()) Unusable(std::string("\"") + key + "\" is not an object");
    return v;
}

std::string TextOr(const Json& object, const char* key, const std::string& fallback) {
    const Json* m = Member(object, key);
    // Only an absent key takes the fallback. A member that is present but null fails AsText with a
    // type error.
    return m ? AsText(*m, key) : fallback;
}
std::int64_t IntegerOr(const Json& object, const char* key, std::int64_t min, std::int64_t max,
                       std::int64_t fallback) {
    const Json* m = Member(object, key);
    return m ? AsInteger(*m, key, min, max) : fallback;
}
bool BooleanOr(const Json& object, const char* key, bool fallback) {
    const Json* m = Member(object, key);
    return m ? AsBoolean(*m, key) : fallback;
}

}  // namespace vqfield::reply
