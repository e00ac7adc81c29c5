#pragma once

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace vesk {

/// Collects the tool's output and hands it to the stream in large pieces. Every write and the
/// final flush are checked: after the first failure nothing more is written, and failed() and
/// reason() say what went wrong ("No space left on device" for a full disk).
class OutputSink {
public:
    explicit OutputSink(std::ostream& out);
    ~OutputSink() { flush(); }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    /// The buffer to append to; call maybeFlush() after each piece.
    std::string& buffer() { return m_buffer; }
    void append(std::string_view text) { m_buffer.append(text); }
    void maybeFlush() {
        if (m_buffer.size() >= capacity)
            flush();
    }
    /// Hands `text` on; a large piece goes to the stream at once, without a copy.
    void write(std::string_view text);
    /// Writes the buffer and flushes the stream; false once anything failed.
    bool flush();

    bool failed() const { return !m_reason.empty(); }
    const std::string& reason() const { return m_reason; }
    /// The reader went away (EPIPE): what `head` does once it has its lines, so no error.
    bool readerGone() const { return m_error == EPIPE; }

private:
    void noteFailure();

    static constexpr std::size_t capacity = std::size_t{1} << 20;
    /// write() hands on pieces from this size on without copying them: a copy costs more than
    /// the extra write.
    static constexpr std::size_t directBytes = capacity / 8;
    std::ostream& m_out;
    std::string m_buffer;
    std::string m_reason;
    int m_error = 0;
};

} // namespace vesk
