#pragma once

#include <cstdint>

// A traced object: every construction, copy, destruction and service call
// writes one flushed line to standard output naming the event and the
// instance's identifier, so its lifetime can be watched on the console.
class Fred {
public:
    Fred();
    // A copy is a new instance: it takes a fresh identifier, not the source's.
    Fred(const Fred& source);
    // Identifiers are fixed for an instance's life, so there is nothing an
    // assignment could sensibly do.
    Fred& operator=(const Fred&) = delete;
    ~Fred();

    void service() const;

    [[nodiscard]] std::int32_t id() const noexcept;
    // The identifier the next constructed instance will take.
    [[nodiscard]] static std::int32_t nextId() noexcept;

private:
    // Both are read by name by the gdb printers (tools/gdb/) and s_nextId by the
    // recorder (tools/recording/): rename them there too.
    // The class-wide counter is the point of the class: a global by design.
    static std::int32_t s_nextId; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
    const std::int32_t m_id;
};
