/*
 * Constructors draw an identifier from one shared counter and then trace it; the other traced
 * members only read it back.
 */
#include "Fred.h"

#include "Console.h"
#include "Identifier.h"

using fredptr::console::writeLine;

std::int32_t Fred::s_nextId = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

Fred::Fred() : m_id(fredptr::takeIdentifier(s_nextId)) { writeLine("Fred::ctor ID=", m_id); }

// The source is ignored: with Freds 0 and 1 made, copying 0 yields 2.
Fred::Fred(const Fred& /*source*/) : m_id(fredptr::takeIdentifier(s_nextId)) {
    writeLine("Fred::copy ctor ID=", m_id);
}

// The counter is not wound back, so identifiers are not reused.
Fred::~Fred() { writeLine("Fred::dtor ID=", m_id); }

void Fred::service() const { writeLine("Fred::service() ID=", m_id); }

std::int32_t Fred::id() const noexcept { return m_id; }

std::int32_t Fred::nextId() noexcept { return s_nextId; }
