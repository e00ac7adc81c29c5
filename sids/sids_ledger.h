#pragma once

#include "kiss.h"
#include "sids_form.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vesk {

/// What a server has taken: (server, frame bytes, reception time), as 128 bits of SHA-256.
using SidsKey = std::array<std::uint8_t, 16>;
SidsKey sidsKey(std::string_view server, FrameBytes frame, UnixMillis millis);

/// The ledger's file in the user's data folder.
inline constexpr char sidsLedgerName[] = "sids-ledger.txt";

/// The frames servers have taken, one line each ("KEY TIMESTAMP"), appended and synced after
/// the server's 2xx and never rewritten: a crash loses at most the line being written, and a
/// frame is sent again rather than lost. A line cut by a crash is skipped when read.
class SidsLedger {
public:
    enum class Mode {
        Read,  ///< a ledger that is not there is empty
        Write, ///< created with its folder; held for this run, refused while another holds it
    };
    /// Opens the ledger at `path` and reads what it holds; nullopt with the reason in `error`.
    /// Only a regular file is read or written.
    static std::optional<SidsLedger> open(const std::filesystem::path& path, Mode mode,
                                          std::string& error);
    SidsLedger(SidsLedger&& other) noexcept;
    SidsLedger& operator=(SidsLedger&& other) noexcept;
    ~SidsLedger();

    bool contains(const SidsKey& key) const { return m_keys.count(key) > 0; }
    /// Marked since this ledger was opened (the same frame came twice in one run).
    bool markedHere(const SidsKey& key) const { return m_markedHere.count(key) > 0; }
    /// Records that the server took the frame of `key`, received at `timestamp`: written and
    /// synced before it returns. Returns the reason of a failure (nothing is then recorded).
    std::optional<std::string> mark(const SidsKey& key, std::string_view timestamp);
    std::size_t size() const { return m_keys.size(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    SidsLedger() = default;
    struct KeyHash {
        std::size_t operator()(const SidsKey& key) const;
    };
    std::filesystem::path m_path;
    int m_fd = -1;
    std::unordered_set<SidsKey, KeyHash> m_keys;
    std::unordered_set<SidsKey, KeyHash> m_markedHere;
};

} // namespace vesk
