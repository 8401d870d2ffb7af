// What a widget was last asked to paint, so that a refresh tick repaints it only when what it
// would draw now differs: a meter at rest, a status that did not change or a knob the host left
// alone cost the host's GUI thread nothing. The state is whatever the widget's paint depends on,
// quantised as finely as the eye can tell (a bar's height in 1/1024 of its scale, a text).
// Message thread only.
#pragma once

#include <optional>

namespace veltrane::platform
{
template <typename Drawn>
class RepaintOnChange
{
public:
    /** True, remembering `now`, when it differs from the state handed in last (always the
        first time and after forget()). */
    bool differs (const Drawn& now)
    {
        if (last.has_value() && *last == now)
            return false;
        last = now;
        return true;
    }

    /** The next state counts as new (the widget was drawn differently meanwhile). */
    void forget() noexcept { last.reset(); }

private:
    std::optional<Drawn> last;
};

/** A fraction of a scale as the step a RepaintOnChange state compares: 1/1024 of a bar is below
    a pixel at any size the editors are drawn. */
inline int drawnStep (float fraction) noexcept
{
    return fraction > 0.0f ? (int) (fraction * 1024.0f + 0.5f) : 0;
}
} // namespace veltrane::platform
