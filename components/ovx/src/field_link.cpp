/*
 * Holds the process-wide field-link factory in a function-local static, initialized to the VQ
 * field's factory when built with it and empty otherwise; SetFieldLinkFactory replaces it and
 * GetFieldLinkFactory returns a copy, both under one mutex.
 */
#include "field_link.h"

#include <mutex>

namespace ovx::detail {
namespace {
std::mutex& FactoryMutex() {
    static std::mutex m;
    return m;
}
FieldLinkFactory& Factory() {
#ifdef OVX_HAVE_VQFIELD
    static FieldLinkFactory f = VqFieldLinkFactory();
#else
    static FieldLinkFactory f;
#endif
    return f;
}
}  // namespace

void SetFieldLinkFactory(FieldLinkFactory factory) {
    std::lock_guard lock(FactoryMutex());
    Factory() = std::move(factory);
}

#ifndef OVX_HAVE_VQFIELD
void PrepareInProcessField(const std::string&, const std::string&, const std::string&) {}
#endif

FieldLinkFactory GetFieldLinkFactory() {
    std::lock_guard lock(FactoryMutex());
    return Factory();
}

}  // namespace ovx::detail
