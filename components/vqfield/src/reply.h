// What a client makes of the daemon's frames (docs/wire.md). The daemon is
// another process: nothing it sends may throw anything but FieldError here,
// whatever its types, its members or its sizes.
#pragma once

#include <cstdint>
#include <string>

#include "vqfield/field.h"

namespace vqfield::reply {

// One frame from the daemon, sorted by the reader.
struct Heard {
    enum class Kind {
        Event,    // no "id" but an "event": a field event for the sink
        Pending,  // a keep-alive of a running request
        Final,    // the reply that ends a request
        Stray,    // nothing a request waits for (no usable id, an error about a frame)
    } kind = Kind::Stray;
    std::uint64_t id = 0;
    // A keep-alive's report of the request's data; taken only when both are
    // whole numbers and sent <= total, total > 0.
    bool counted = false;
    std::uint64_t sent = 0, total = 0;
    // For a stray error reply: its description, kept to explain a dropped connection.
    std::string description;
};
Heard Sort(const Json& frame) noexcept;

// The "result" of a final reply. A refusal throws FieldError with the
// daemon's code and description; a reply that is neither (a wrong type, an
// unknown code) throws FieldError(BadValue) saying what is wrong with it.
Json Result(const Json& reply);

// True when the greeting reply is a VQ field's.
bool IsFieldGreeting(const Json& reply) noexcept;

// Members of a result, as the client's operations need them; a missing
// member, one of another type or out of range throws FieldError(BadValue)
// naming it.
std::string Text(const Json& object, const char* key);
std::int64_t Integer(const Json& object, const char* key, std::int64_t min, std::int64_t max);
bool Boolean(const Json& object, const char* key);
const Json& Array(const Json& object, const char* key);
const Json& Object(const Json& object, const char* key);

// Optional members: the fallback when absent, FieldError(BadValue) when
// present with another type or out of range.
std::string TextOr(const Json& object, const char* key, const std::string& fallback);
std::int64_t IntegerOr(const Json& object, const char* key, std::int64_t min, std::int64_t max,
                       std::int64_t fallback);
bool BooleanOr(const Json& object, const char* key, bool fallback);

}  // namespace vqfield::reply
