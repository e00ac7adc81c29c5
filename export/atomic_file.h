#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// The one way the programs replace a file: through a temporary file in the same folder, so
/// the old file stays as it was until commit() has written, synced and renamed everything,
/// and the folder is synced where it can be so the rename lasts. A link is written through, so the
/// file it points to is replaced and the link stays; the file keeps its permissions (a new one gets
/// those of the umask). Failures give the system's reason ("No space left on device").
class AtomicFile {
public:
    /// `path` as fileNameText gives it.
    explicit AtomicFile(const QString& path);
    explicit AtomicFile(const std::filesystem::path& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Creates the temporary file; returns the reason of a failure. A target that exists and
    /// is not a regular file (a device, a FIFO, a socket) is refused.
    std::optional<QString> open();
    /// Appends bytes; after a failure further writes do nothing and commit() reports it.
    bool write(const char* data, std::size_t size);
    bool write(const QByteArray& bytes) {
        return write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    /// Syncs, closes and renames the temporary file over the target; returns the reason of a
    /// failure, which leaves the target as it was.
    std::optional<QString> commit();
    /// The error number of the first failed write; 0 while none failed.
    int error() const { return m_error; }

private:
    void discard();

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    int m_error = 0;
};

/// Replaces the file at `path` with `bytes` through AtomicFile. Returns the reason of a failure.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes);
/// Replaces the file at `path` with what `write` hands to its sink, through AtomicFile; the
/// sink returns false once a write failed. `write` returns the reason it stopped, if any.
std::optional<std::string> writeFileAtomically(
    const std::filesystem::path& path,
    const std::function<std::optional<std::string>(
        const std::function<bool(const char* data, std::size_t size)>& sink)>& write);

/// How appendWhole went: `error` 0, or the failure's number; `cutStays` when the part written
/// could not be taken back either.
struct Appended {
    int error = 0;
    bool cutStays = false;
};
/// The one way the programs append a record to a file read back after a crash (a recording,
/// a queue, a ledger): at its end, whole or not at all. On a failure the file is cut back to
/// where it ended, so that a reader never meets half a record joined to the next.
Appended appendWhole(int fd, std::string_view record);

/// The system's text for the error number `error`.
QString systemReason(int error);
/// The same as standard text; 0, a failure that set no number, reads as EIO's.
std::string systemReasonText(int error);

} // namespace vesk
