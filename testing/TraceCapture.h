#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Redirects std::cout for its lifetime, recording what is written and how much
// of it had been written at each flush. A flush allocates nothing (for the first
// thousand), so that a test that makes an allocation fail is not thwarted by one.
class TraceCapture {
public:
    TraceCapture() : m_previous(std::cout.rdbuf(&m_buffer)) { m_buffer.flushedAt.reserve(1000); }
    ~TraceCapture() { std::cout.rdbuf(m_previous); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Returns what was written since the last call, and forgets it.
    std::string take() {
        std::string text = m_buffer.str();
        m_buffer.taken += text.size();
        m_buffer.str({});
        return text;
    }
    [[nodiscard]] int flushes() const { return static_cast<int>(m_buffer.flushedAt.size()); }
    // How many characters had been written, since the capture began, at each flush.
    [[nodiscard]] const std::vector<std::size_t>& flushedAt() const { return m_buffer.flushedAt; }

private:
    struct FlushRecordingBuffer : std::stringbuf {
        std::vector<std::size_t> flushedAt;
        std::size_t taken = 0; // what take() handed out before
        int sync() override {
            flushedAt.push_back(taken + static_cast<std::size_t>(pptr() - pbase()));
            return std::stringbuf::sync();
        }
    };

    FlushRecordingBuffer m_buffer;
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
