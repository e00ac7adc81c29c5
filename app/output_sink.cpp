#include "output_sink.h"

#include <cerrno>
#include <cstring>

namespace vesk {

OutputSink::OutputSink(std::ostream& out) : m_out(out) {
    m_buffer.reserve(capacity + 4096);
    if (!m_out)
        m_reason = "the output stream is not writable";
}

bool OutputSink::flush() {
    if (failed()) {
        m_buffer.clear();
        return false;
    }
    errno = 0;
    m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    m_buffer.clear();
    if (m_out)
        m_out.flush();
    noteFailure();
    return !failed();
}

void OutputSink::write(std::string_view text) {
    if (text.size() < directBytes) {
        append(text);
        maybeFlush();
        return;
    }
    if (!flush())
        return;
    errno = 0;
    m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
    noteFailure();
}

void OutputSink::noteFailure() {
    if (!m_out && m_reason.empty()) {
        // The stream keeps no reason; the failed write(2) left it in errno.
        m_error = errno;
        m_reason = m_error ? std::strerror(m_error) : "write error";
    }
}

} // namespace vesk
