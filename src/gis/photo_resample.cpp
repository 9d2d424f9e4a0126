/*
 * Builds and scales the in-memory copies that photos are drawn from. averageCopy reads a photo
 * strip by strip through a StripReader and averages k x k read pixels into each copy pixel,
 * holding a decode-budget reservation for the strip and the copy while it runs. resample maps a
 * fractional window of such a copy to the output size by area weighting. A hook set by
 * setStripHook is given the running count of strips read.
 */
#include "gis/photo_resample.h"

#include "gis/photo_memory.h"
#include "gis/photo_source.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <vector>

namespace gisphoto {

namespace {

// The tests' hook; like the file pool it lives until the process ends, as
// decoder threads may still read it while static objects are destroyed.
struct StripHook {
    std::mutex mutex;
    std::function<void(int)> hook; // guarded by mutex
};

StripHook& stripHook() {
    static StripHook* held = new StripHook;
    return *held;
}

// Returns a copy taken under the lock, so averageCopy calls the hook without holding the mutex and
// a concurrent setStripHook does not change it during a decode.
std::function<void(int)> currentStripHook() {
    std::lock_guard lock(stripHook().mutex);
    return stripHook().hook;
}

} // namespace

void setStripHook(std::function<void(int strips)> hook) {
    std::lock_guard lock(stripHook().mutex);
    stripHook().hook = std::move(hook);
}

QImage averageCopy(int width, int height, int sample, int k, int stripRows, bool grey,
                   qint64 decoderBytes, const StripReader& read, const std::atomic<bool>* cancel) {
    // k must be a power of two: cx << shift stands for cx * k, and >> shift for division by k.
    const int shift = std::countr_zero(static_cast<unsigned>(k));
    // Sizes round up so that edge pixels are kept: width 1000 and sample 8 give lw 125, and k 4
    // then gives cw 32, whose last column averages a single read pixel.
    const qint64 lw64 = (qint64(width) + sample - 1) / sample;
    const qint64 lh64 = (qint64(height) + sample - 1) / sample;
    const qint64 cw64 = (lw64 + k - 1) / k, ch64 = (lh64 + k - 1) / k;
    // The strip's height comes from the header's block size and the copy's
    // size from the image's: both are set aside before they are allocated,
    // and a decode needing more than the whole budget is refused.
    const double need = double(lw64) * stripRows * 4 + double(cw64) * ch64 * 4 + decoderBytes;
    if (need > double(DecodeBudgetBytes))
        throw DecodeTooLarge();
    const DecodeReservation reserved(static_cast<qint64>(need), cancel);
    if (!reserved.granted())
        return {};
    const int lw = int(lw64), lh = int(lh64), cw = int(cw64), ch = int(ch64);
    QImage copy(cw, ch, QImage::Format_RGBA8888);
    if (copy.isNull())
        return {};
    // Starting at 255 keeps alpha opaque when the reader fills only three bands; for a one-band
    // reader, green and blue are overwritten from red further down.
    std::vector<uint8_t> strip(static_cast<size_t>(lw) * stripRows * 4, 255);
    const std::function<void(int)> hook = currentStripHook();
    int strips = 0;
    std::vector<uint32_t> sums(static_cast<size_t>(cw) * 4);
    // top stays a multiple of stripRows, itself a multiple of k, so each group of k rows below
    // starts a new copy row and cy is never written twice.
    for (int top = 0; top < lh; top += std::min(stripRows, lh - top)) {
        if (cancel && cancel->load())
            return {};
        const int rows = std::min(stripRows, lh - top);
        const int bottom = int(std::min<qint64>(height, qint64(top + rows) * sample));
        if (!read(top * sample, bottom, strip.data(), lw, rows))
            return {};
        if (hook)
            hook(++strips);
        for (int r0 = 0; r0 < rows; r0 += k) {
            const int cy = (top + r0) >> shift;
            const int cellRows = std::min(k, rows - r0);
            std::fill(sums.begin(), sums.end(), 0u);
            for (int r = r0; r < r0 + cellRows; ++r) {
                const uint8_t* src = strip.data() + static_cast<size_t>(r) * lw * 4;
                // src runs along the row without reset: each copy column takes its n read pixels,
                // fewer in the last column at the right edge, and the n of all columns add up to
                // lw.
                for (int cx = 0; cx < cw; ++cx) {
                    uint32_t* sum = sums.data() + static_cast<size_t>(cx) * 4;
                    const int n = std::min(k, lw - (cx << shift));
                    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
                    for (int j = 0; j < n; ++j, src += 4) {
                        s0 += src[0];
                        s1 += src[1];
                        s2 += src[2];
                        s3 += src[3];
                    }
                    sum[0] += s0;
                    sum[1] += s1;
                    sum[2] += s2;
                    sum[3] += s3;
                }
            }
            uint8_t* out = copy.scanLine(cy);
            for (int cx = 0; cx < cw; ++cx, out += 4) {
                const uint32_t cells = uint32_t(std::min(k, lw - (cx << shift))) * cellRows;
                const uint32_t* sum = sums.data() + static_cast<size_t>(cx) * 4;
                for (int c = 0; c < 4; ++c)
                    out[c] = static_cast<uint8_t>((sum[c] + cells / 2) / cells);
                if (grey)
                    out[1] = out[2] = out[0];
            }
        }
    }
    return copy;
}

QImage resample(const QImage& copy, double u0, double v0, double u1, double v1, int w, int h) {
    struct Tap {
        int index;
        float weight;
    };
    // Copy pixels under each output pixel along one axis, with their share.
    auto taps = [](double from, double to, int out, int limit, std::vector<int>& start,
                   std::vector<Tap>& all) {
        // Output pixel i covers step copy pixels from from + i * step. Each copy pixel overlapping
        // that span is weighted by its overlap, indices outside the copy are clamped to the edge
        // pixel, and the weights are divided by their total. For example, 0 to 3 over 2 outputs
        // gives step 1.5, so output 0 takes pixel 0 at 2/3 and pixel 1 at 1/3.
        const double step = (to - from) / out;
        // start holds out + 1 offsets, so output i's taps run from all[start[i]] up to all[start[i
        // + 1]].
        start.assign(out + 1, 0);
        all.clear();
        for (int i = 0; i < out; ++i) {
            start[i] = static_cast<int>(all.size());
            const double a = from + i * step, b = a + step;
            double total = 0;
            for (int k = static_cast<int>(std::floor(a)); k < b; ++k) {
                const double share = std::min(b, k + 1.0) - std::max(a, double(k));
                if (share <= 0)
                    continue;
                all.push_back({std::clamp(k, 0, limit - 1), float(share)});
                total += share;
            }
            for (size_t t = start[i]; t < all.size(); ++t)
                all[t].weight = float(all[t].weight / total);
        }
        start[out] = static_cast<int>(all.size());
    };
    std::vector<int> xs, ys;
    std::vector<Tap> xt, yt;
    taps(u0, u1, w, copy.width(), xs, xt);
    taps(v0, v1, h, copy.height(), ys, yt);
    QImage out(w, h, QImage::Format_RGBA8888);
    std::vector<float> row(static_cast<size_t>(copy.width()) * 4);
    for (int y = 0; y < h; ++y) {
        // Rows blended first, then the columns of that blend.
        std::fill(row.begin(), row.end(), 0.0f);
        for (int t = ys[y]; t < ys[y + 1]; ++t) {
            const uint8_t* src = copy.constScanLine(yt[t].index);
            const float wy = yt[t].weight;
            for (size_t i = 0; i < row.size(); ++i)
                row[i] += wy * src[i];
        }
        uint8_t* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x, dst += 4) {
            float c[4] = {0, 0, 0, 0};
            for (int t = xs[x]; t < xs[x + 1]; ++t) {
                const float* s = row.data() + static_cast<size_t>(xt[t].index) * 4;
                for (int k = 0; k < 4; ++k)
                    c[k] += xt[t].weight * s[k];
            }
            for (int k = 0; k < 4; ++k)
                dst[k] = static_cast<uint8_t>(std::clamp(std::lround(c[k]), 0L, 255L));
        }
    }
    return out;
}

} // namespace gisphoto
