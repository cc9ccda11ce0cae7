/*
 * Does the arithmetic of zooming and panning on plain values, without any state of its own. The
 * functions that take a view pass it through ClampZoom first, and those that move it do so again
 * on the result, so the shown part stays inside the frame.
 */
#include "player/ZoomView.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

double ClampCentre(double centre, double zoom) {
    // Half the shown part's size. At zoom 4 it is 0.125, so the centre may lie from 0.125 to
    // 0.875; at zoom 1 just 0.5 is left. The zoom must be at least 1, or the clamp's bounds would
    // cross.
    const double half = 0.5 / zoom;
    if (!std::isfinite(centre)) {
        return 0.5;
    }
    return std::clamp(centre, half, 1.0 - half);
}

} // namespace

ZoomView ClampZoom(ZoomView view) {
    view.zoom = view.zoom >= kMinZoom ? std::min(view.zoom, kMaxZoom) : kMinZoom; // NaN: 1
    view.centerX = ClampCentre(view.centerX, view.zoom);
    view.centerY = ClampCentre(view.centerY, view.zoom);
    return view;
}

double ZoomStep(double zoom, int32_t notches) {
    zoom = std::clamp(std::isnan(zoom) ? kMinZoom : zoom, kMinZoom, kMaxZoom);
    // The step the zoom stands on, or between: 2 x log2 of the zoom, 0 to 6.
    const double step = 2.0 * std::log2(zoom);
    const double near = std::round(step);
    // Logarithm and power round, so a zoom made by an earlier step may miss its whole number
    // slightly; the tolerance still counts it as on the step.
    const bool onStep = std::fabs(step - near) < 1e-6;
    double target;
    if (notches > 0) {
        // From zoom 1.5 the step is about 1.17: one notch up goes to step 2, zoom 2, and one down
        // to step 1, zoom 1.41.
        target = (onStep ? near : std::floor(step)) + notches;
    } else if (notches < 0) {
        target = (onStep ? near : std::ceil(step)) + notches;
    } else {
        return zoom;
    }
    target = std::clamp(target, 0.0, 6.0);
    return std::clamp(std::pow(2.0, target / 2.0), kMinZoom, kMaxZoom);
}

ZoomView ZoomAt(const ZoomView& view, double zoom, double x, double y) {
    const ZoomView from = ClampZoom(view);
    ZoomView to = from;
    to.zoom = zoom;
    to = ClampZoom(to);
    x = std::clamp(std::isnan(x) ? 0.5 : x, 0.0, 1.0);
    y = std::clamp(std::isnan(y) ? 0.5 : y, 0.0, 1.0);
    // The frame's point under the cursor, before and after.
    const double pointX = from.centerX + (x - 0.5) / from.zoom;
    const double pointY = from.centerY + (y - 0.5) / from.zoom;
    // From the whole frame to zoom 2 at x = 0.75: the point is 0.75 and the new centre 0.75 - 0.25
    // / 2 = 0.625.
    to.centerX = pointX - (x - 0.5) / to.zoom;
    to.centerY = pointY - (y - 0.5) / to.zoom;
    // Near an edge this clamp wins, and the point may then shift under the cursor.
    return ClampZoom(to);
}

ZoomView Pan(const ZoomView& view, double dx, double dy) {
    ZoomView to = ClampZoom(view);
    // Dragging the picture right shows what lies to the left of it.
    to.centerX -= (std::isfinite(dx) ? dx : 0) / to.zoom;
    to.centerY -= (std::isfinite(dy) ? dy : 0) / to.zoom;
    return ClampZoom(to);
}

DecodeRegion RegionOf(const ZoomView& view) {
    const ZoomView v = ClampZoom(view);
    DecodeRegion region;
    region.width = 1.0 / v.zoom;
    region.height = 1.0 / v.zoom;
    region.left = v.centerX - region.width / 2;
    region.top = v.centerY - region.height / 2;
    return region;
}

} // namespace tolvane
