#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <stdexcept>

namespace gisphoto {

// Memory all photo decodes of the program together may hold for decoding
// (the strips and copies being made, GDAL's strip of a window being read,
// the decoded blocks of the file or a JPEG's coefficients), whatever the
// photo files say. A decode sets its share aside before it allocates
// anything and waits while the others hold the rest; one that would need
// more than the whole of it cannot be shown. Kept apart from it: the
// finished copies (CopyBudgetBytes), GDAL's block cache (RasterCacheBytes)
// and the pictures the viewers and the printer ask for, whose size is
// theirs, not the file's.
constexpr qint64 DecodeBudgetBytes = 384LL << 20;

// A decode that would need more than DecodeBudgetBytes on its own.
class DecodeTooLarge : public std::runtime_error {
public:
    DecodeTooLarge() : std::runtime_error("photo decode larger than the decode budget") {}
};

// Why a photo too large for the budget cannot be shown, for the user.
QString tooLargeForBudget();

// A decode's share of DecodeBudgetBytes, held while this lives.
class DecodeReservation {
public:
    // Waits until `bytes` fit beside the other decodes' shares. Throws
    // DecodeTooLarge when they never can; returns not granted() when
    // `cancel` was set while it waited.
    DecodeReservation(qint64 bytes, const std::atomic<bool>* cancel);
    ~DecodeReservation();
    DecodeReservation(const DecodeReservation&) = delete;
    DecodeReservation& operator=(const DecodeReservation&) = delete;
    bool granted() const { return m_bytes >= 0; }

private:
    qint64 m_bytes = -1;
};

// Figures of the budget since the program started.
struct DecodeMemoryStats {
    qint64 Held = 0;  // set aside now
    qint64 Most = 0;  // the most set aside at one time
    qint64 Waits = 0; // decodes that had to wait for others
};
DecodeMemoryStats decodeMemoryStats();

} // namespace gisphoto
