#include "Fred.h"

#include <cassert>
#include <iostream>
#include <limits>

namespace {

void trace(const char* label, std::int32_t id) {
    // std::endl, not '\n': each event must reach the console as it happens.
    std::cout << label << id << std::endl;
}

} // namespace

std::int32_t Fred::s_nextId = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

Fred::Fred() : m_id(takeNextId()) { trace("Fred::ctor ID=", m_id); }

Fred::Fred(const Fred& /*source*/) : m_id(takeNextId()) { trace("Fred::copy ctor ID=", m_id); }

Fred::~Fred() { trace("Fred::dtor ID=", m_id); }

void Fred::service() const { trace("Fred::service() ID=", m_id); }

std::int32_t Fred::id() const noexcept { return m_id; }

std::int32_t Fred::nextId() noexcept { return s_nextId; }

std::int32_t Fred::takeNextId() noexcept {
    // Running out must stop the program rather than overflow into undefined
    // behaviour or hand out an identifier twice.
    assert(s_nextId < std::numeric_limits<std::int32_t>::max() && "Fred identifiers exhausted");
    return s_nextId++;
}
