#include "FredPtr.h"

#include "Fred.h"

#include <cassert>

// The dereference checks are the owner's contract, not a debugging aid.
#ifdef NDEBUG
#error "FredPtr must be built with assertions enabled"
#endif

namespace {

Fred* copyOf(const Fred* original) { return original != nullptr ? new Fred(*original) : nullptr; }

} // namespace

FredPtr::FredPtr(Fred* owned) noexcept : m_ptr(owned) {}

// A Fred of its own, but not a copy of the source's.
FredPtr::FredPtr(const FredPtr& source) : m_ptr(source.m_ptr != nullptr ? new Fred : nullptr) {}

FredPtr& FredPtr::operator=(const FredPtr& source) {
    if (this == &source) {
        return *this;
    }
    // The old object goes first, so its destructor line always precedes the
    // copy's; a copy that throws then leaves this owner empty, never dangling.
    deleteOwned();
    m_ptr = copyOf(source.m_ptr);
    return *this;
}

FredPtr::~FredPtr() { deleteOwned(); }

FredPtr& FredPtr::reset(Fred* replacement) noexcept {
    // Without this guard, resetting with the object already held would
    // destroy it and keep the dangling pointer.
    if (replacement == m_ptr) {
        return *this;
    }
    deleteOwned();
    m_ptr = replacement;
    return *this;
}

Fred* FredPtr::release() noexcept {
    Fred* const released = m_ptr;
    m_ptr = nullptr;
    return released;
}

Fred* FredPtr::operator->() const {
    // A failed check prints this expression, so it stays as written.
    // NOLINTNEXTLINE(modernize-use-nullptr)
    assert(m_ptr != 0);
    return m_ptr;
}

Fred& FredPtr::operator*() const {
    // Printed on failure, as in operator->.
    // NOLINTNEXTLINE(modernize-use-nullptr)
    assert(m_ptr != 0);
    return *m_ptr;
}

void FredPtr::deleteOwned() noexcept {
    delete m_ptr;
    m_ptr = nullptr;
}
