#include "sids_ledger.h"

#include "atomic_file.h"

#include <QCryptographicHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vesk {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// Writes all of `text` at the end of `fd`; on a failure takes back what went in.
std::optional<std::string> appendLine(int fd, std::string_view text) {
    const Appended appended = appendWhole(fd, text);
    if (appended.error == 0)
        return std::nullopt;
    return systemReasonText(appended.error) +
           (appended.cutStays ? " (and a part of a line stays)" : "");
}

} // namespace

SidsKey sidsKey(std::string_view server, FrameBytes frame, UnixMillis millis) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const std::string timestamp = sidsTimestamp(millis);
    hash.addData(QByteArrayView(server.data(), static_cast<qsizetype>(server.size())));
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(QByteArrayView(timestamp.data(), static_cast<qsizetype>(timestamp.size())));
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(frame.data()),
                                static_cast<qsizetype>(frame.size())));
    const QByteArray digest = hash.result();
    SidsKey key;
    std::memcpy(key.data(), digest.constData(), key.size());
    return key;
}

std::size_t SidsLedger::KeyHash::operator()(const SidsKey& key) const {
    std::size_t h;
    std::memcpy(&h, key.data(), sizeof h); // a digest's bytes are as good as any hash
    return h;
}

std::optional<SidsLedger> SidsLedger::open(const std::filesystem::path& path, Mode mode,
                                           std::string& error) {
    const auto fail = [&](const std::string& reason) {
        error = "cannot use the ledger " + path.string() + ": " + reason;
        return std::nullopt;
    };
    if (mode == Mode::Write) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return fail(ec.message());
    }
    SidsLedger ledger;
    ledger.m_path = path;
    // O_NONBLOCK: a FIFO put in its place must not hold the open.
    const int flags = mode == Mode::Write ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY;
    ledger.m_fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (ledger.m_fd < 0) {
        if (mode == Mode::Read && errno == ENOENT)
            return ledger;
        return fail(systemReasonText(errno));
    }
    struct stat st;
    if (::fstat(ledger.m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("not a regular file");
    if (mode == Mode::Write && ::flock(ledger.m_fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? "another run is sharing frames with it"
                                         : systemReasonText(errno));
    // Whole lines only: the last may have been cut by a crash.
    std::string line;
    char block[1 << 16];
    bool endsLine = true;
    for (;;) {
        const ssize_t n = ::read(ledger.m_fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(systemReasonText(errno));
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = block[i];
            if (c != '\n') {
                if (line.size() < 256)
                    line += c;
                continue;
            }
            SidsKey key;
            bool ok = line.size() > 2 * key.size() && line[2 * key.size()] == ' ';
            for (std::size_t k = 0; ok && k < key.size(); ++k) {
                const int high = hexValue(line[2 * k]), low = hexValue(line[2 * k + 1]);
                ok = high >= 0 && low >= 0;
                key[k] = static_cast<std::uint8_t>(high << 4 | low);
            }
            if (ok)
                ledger.m_keys.insert(key);
            line.clear();
        }
        endsLine = block[n - 1] == '\n';
    }
    if (mode == Mode::Write && !endsLine) // the cut line stays a line of its own
        if (const auto reason = appendLine(ledger.m_fd, "\n"))
            return fail(*reason);
    return ledger;
}

SidsLedger::SidsLedger(SidsLedger&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)),
      m_keys(std::move(other.m_keys)), m_markedHere(std::move(other.m_markedHere)) {}

SidsLedger& SidsLedger::operator=(SidsLedger&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_keys = std::move(other.m_keys);
        m_markedHere = std::move(other.m_markedHere);
    }
    return *this;
}

SidsLedger::~SidsLedger() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<std::string> SidsLedger::mark(const SidsKey& key, std::string_view timestamp) {
    if (m_fd < 0)
        return "the ledger is open for reading only";
    std::string line(2 * key.size(), '0');
    for (std::size_t k = 0; k < key.size(); ++k) {
        line[2 * k] = hexDigits[key[k] >> 4];
        line[2 * k + 1] = hexDigits[key[k] & 0x0F];
    }
    line += ' ';
    line += timestamp;
    line += '\n';
    if (const auto reason = appendLine(m_fd, line))
        return reason;
    if (::fdatasync(m_fd) != 0)
        return systemReasonText(errno);
    m_keys.insert(key);
    m_markedHere.insert(key);
    return std::nullopt;
}

} // namespace vesk
