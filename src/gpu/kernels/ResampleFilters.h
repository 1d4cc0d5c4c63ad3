#pragma once

// The separable filters of resampleTexture and the per-axis bookkeeping: which source
// indices (taps) feed a destination index, and with what weight.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace velvik::gpu::kernels {

// Keys cubic with a = -0.5 (Catmull-Rom): interpolating, support 2.
struct CatmullRomFilter {
    static constexpr double kRadius = 2.0;
    static float weight(float t) {
        t = std::fabs(t);
        if (t < 1.0f)
            return (1.5f * t - 2.5f) * t * t + 1.0f;
        if (t < 2.0f)
            return ((-0.5f * t + 2.5f) * t - 4.0f) * t + 2.0f;
        return 0.0f;
    }
};

// Tent: bilinear interpolation when enlarging, a box-like average when shrinking.
struct TriangleFilter {
    static constexpr double kRadius = 1.0;
    static float weight(float t) {
        t = std::fabs(t);
        return t < 1.0f ? 1.0f - t : 0.0f;
    }
};

// The taps of one destination index: source indices [first, first + count), each weighted
// by Filter::weight(...) x normalisation (or exactly 1 when unit is set).
struct AxisTaps {
    std::int64_t first = 0;
    std::int64_t count = 1;
    double centre = 0;        // destination pixel centre in source coordinates
    float normalisation = 1;  // 1 / sum of the raw weights
    bool unit = false;
};

// One axis of a resample: destination index d covers source coordinates around
// (d + 0.5) x scale. When shrinking (scale above 1) the filter is stretched by scale.
template <class Filter>
class AxisFilter {
public:
    AxisFilter(std::int64_t sourceSize, std::int64_t destinationSize)
        : sourceSize_(sourceSize),
          destinationSize_(destinationSize),
          scale_(static_cast<double>(sourceSize) / static_cast<double>(destinationSize)),
          stretch_(std::max(1.0, scale_)),
          support_(Filter::kRadius * stretch_) {}

    std::int64_t sourceSize() const { return sourceSize_; }
    std::int64_t destinationSize() const { return destinationSize_; }

    // Upper bound on the taps of any destination index.
    std::int64_t maxTaps() const {
        return static_cast<std::int64_t>(std::ceil(2.0 * support_)) + 1;
    }

    AxisTaps taps(std::int64_t d) const {
        AxisTaps t = placement(d);
        double sum = 0;
        for (std::int64_t i = t.first; i < t.first + t.count; ++i)
            sum += rawWeight(t, i);
        if (sum > 1.0e-6) {
            t.normalisation = static_cast<float>(1.0 / sum);
        } else {
            // Cannot happen for these filters (the tap under the centre weighs at least
            // 1/2), but a degenerate sum must not divide: take the pixel under the centre.
            t.first =
                std::clamp<std::int64_t>(static_cast<std::int64_t>(t.centre), 0, sourceSize_ - 1);
            t.count = 1;
            t.unit = true;
        }
        return t;
    }

    // taps(d), with weight(t, t.first + i) for i < t.count written to weights when there are
    // at most capacity of them. previous is another index's taps, its weights in
    // previousWeights (null when there is none; it may be weights itself): when d's taps lie at
    // exactly the same offsets from its centre, they have the same weights, which are copied
    // instead of computed again; at ratios with a short period (halving, doubling) nearly all
    // repeat.
    AxisTaps taps(std::int64_t d, float* weights, std::int64_t capacity, const AxisTaps* previous,
                  const float* previousWeights) const {
        if (previous != nullptr && !previous->unit) {
            AxisTaps t = placement(d);
            if (t.count == previous->count && t.count <= capacity && sameOffsets(t, *previous)) {
                t.normalisation = previous->normalisation;
                if (weights != previousWeights)
                    std::copy_n(previousWeights, t.count, weights);
                return t;
            }
        }
        const AxisTaps t = taps(d);
        if (t.count <= capacity) {
            for (std::int64_t i = 0; i < t.count; ++i)
                weights[i] = weight(t, t.first + i);
        }
        return t;
    }

    // The source size over the destination size when that is a whole number of at least 2,
    // else 0. Every index clear of the ends (below) then weighs its taps exactly as any other
    // such index does, its first tap that multiple on per index: its centre lies at the same
    // offsets from its taps, all of them exact in double.
    std::int64_t wholeMultiple() const {
        if (destinationSize_ < 1 || sourceSize_ < 2 * destinationSize_ ||
            sourceSize_ % destinationSize_ != 0) {
            return 0;
        }
        return sourceSize_ / destinationSize_;
    }

    // Whether index d's taps lie inside the source without being cut at either end.
    bool clearOfEnds(std::int64_t d) const {
        const Reach r = reach(d);
        return r.first >= 0 && r.end > r.first && r.end <= sourceSize_;
    }

    float weight(const AxisTaps& t, std::int64_t i) const {
        return t.unit ? 1.0f : rawWeight(t, i) * t.normalisation;
    }

private:
    // The taps' position (centre, first, count), not yet normalised.
    AxisTaps placement(std::int64_t d) const {
        const Reach r = reach(d);
        AxisTaps t;
        t.centre = r.centre;
        t.first = std::clamp<std::int64_t>(r.first, 0, sourceSize_ - 1);
        t.count = std::clamp<std::int64_t>(r.end, t.first + 1, sourceSize_) - t.first;
        return t;
    }

    // The indices [first, end) whose centres i + 0.5 lie strictly within the support around
    // d's centre, before they are kept inside the source.
    struct Reach {
        double centre;
        std::int64_t first;
        std::int64_t end;
    };
    Reach reach(std::int64_t d) const {
        const double centre = (static_cast<double>(d) + 0.5) * scale_;
        return {centre, static_cast<std::int64_t>(std::floor(centre - support_ - 0.5)) + 1,
                static_cast<std::int64_t>(std::ceil(centre + support_ - 0.5))};
    }

    static double offset(const AxisTaps& t, std::int64_t i) {
        return static_cast<double>(i) + 0.5 - t.centre;
    }

    static bool sameOffsets(const AxisTaps& a, const AxisTaps& b) {
        for (std::int64_t i = 0; i < a.count; ++i) {
            if (offset(a, a.first + i) != offset(b, b.first + i))
                return false;
        }
        return true;
    }

    float rawWeight(const AxisTaps& t, std::int64_t i) const {
        return Filter::weight(static_cast<float>(offset(t, i) / stretch_));
    }

    std::int64_t sourceSize_;
    std::int64_t destinationSize_;
    double scale_;
    double stretch_;
    double support_;
};

inline constexpr std::int64_t kMaxRepeatingTaps = 32;

// The destination indices of a shrink by a whole multiple whose taps are clear of both ends
// of the source: each one's taps are one index's moved on, with the same weights, so they are
// copied rather than computed index by index in every band and chunk.
template <class Filter>
class RepeatingTaps {
public:
    // None (every index computed) unless the multiple is whole and the taps fit capacity (at
    // most kMaxRepeatingTaps).
    RepeatingTaps(const AxisFilter<Filter>& axis, std::int64_t capacity)
        : multiple_(capacity > 0 ? axis.wholeMultiple() : 0),
          reference_(axis.destinationSize() / 2),
          sourceSize_(axis.sourceSize()) {
        if (multiple_ > 0 && capacity <= kMaxRepeatingTaps && axis.clearOfEnds(reference_)) {
            taps_ = axis.taps(reference_, weights_.data(), capacity, nullptr, nullptr);
            if (taps_.unit || taps_.count > capacity)
                multiple_ = 0;
        } else {
            multiple_ = 0;
        }
    }

    // Index d's taps into t and its weights into weights, when it is one of them: the same as
    // axis.taps(d, weights, capacity, ...) gives.
    bool at(std::int64_t d, AxisTaps& t, float* weights) const {
        if (multiple_ == 0)
            return false;
        const std::int64_t first = taps_.first + multiple_ * (d - reference_);
        if (first < 0 || first + taps_.count > sourceSize_)
            return false;
        t = taps_;
        t.first = first;
        t.centre = (static_cast<double>(d) + 0.5) * static_cast<double>(multiple_);
        std::copy_n(weights_.data(), taps_.count, weights);
        return true;
    }

private:
    std::int64_t multiple_;
    std::int64_t reference_;
    std::int64_t sourceSize_;
    AxisTaps taps_;
    std::array<float, kMaxRepeatingTaps> weights_{};
};

}  // namespace velvik::gpu::kernels
