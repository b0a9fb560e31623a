#pragma once

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

// Redirects std::cout for its lifetime, recording what is written and how
// many times it was flushed.
class TraceCapture {
public:
    TraceCapture() : m_previous(std::cout.rdbuf(&m_buffer)) {}
    ~TraceCapture() { std::cout.rdbuf(m_previous); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Returns what was written since the last call, and forgets it.
    std::string take() {
        std::string text = m_buffer.str();
        m_buffer.str({});
        return text;
    }
    [[nodiscard]] int flushes() const { return m_buffer.flushes; }

private:
    struct FlushCountingBuffer : std::stringbuf {
        int flushes = 0;
        int sync() override {
            ++flushes;
            return std::stringbuf::sync();
        }
    };

    FlushCountingBuffer m_buffer;
    std::streambuf* m_previous;
};

// The lines Fred writes, spelled out independently of Fred's own code.
inline std::string ctorLine(std::int32_t id) {
    return "Fred::ctor ID=" + std::to_string(id) + "\n";
}
inline std::string copyLine(std::int32_t id) {
    return "Fred::copy ctor ID=" + std::to_string(id) + "\n";
}
inline std::string dtorLine(std::int32_t id) {
    return "Fred::dtor ID=" + std::to_string(id) + "\n";
}
inline std::string serviceLine(std::int32_t id) {
    return "Fred::service() ID=" + std::to_string(id) + "\n";
}
