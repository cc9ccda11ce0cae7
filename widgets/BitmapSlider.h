// CBitmapSlider: the seek and progress bar, drawn from a channel bitmap stretched over the whole
// control and a thumb bitmap at the position. The mouse drags the thumb (or makes it jump to a
// press on the channel) and the keys 0x21 to 0x28 move it; the parent learns of it by posted
// messages, wParam the control's id and lParam the position after the change.
#pragma once

#include <cstdint>

#include "framework/GdiObject.h"
#include "framework/Static.h"

// Posted while a drag moves the thumb to another pixel.
constexpr UINT WM_SLIDER_MOVING = 0x28D1;
// Posted when a drag ends (by the release, or by the mouse capture going to another window) and
// after every navigation key.
constexpr UINT WM_SLIDER_MOVED = 0x28D2;

class CBitmapSlider : public CStatic {
public:
    CBitmapSlider() = default;
    ~CBitmapSlider() override;

    // Load bitmap resources 208 and 207 of the resource module. Call the channel's first; a
    // bitmap that does not load is left undrawn.
    void LoadChannelBitmap();
    void LoadThumbBitmap();

    // Stores the range; the position is neither moved into it nor redrawn until SetPosition.
    void SetBounds(int32_t minimum, int32_t maximum);
    // Limits the position to the maximum, then to the minimum, and redraws. Posts nothing.
    void SetPosition(int32_t position);
    int32_t GetPosition() const { return m_position; }
    void EnableFocusRect(bool on) { m_focusRect = on; }

    int32_t GetMinimum() const { return m_minimum; }
    int32_t GetMaximum() const { return m_maximum; }
    // The x of the thumb's left edge for the current position.
    int32_t GetThumbLeft() const { return ThumbCentre(m_position) - m_thumbWidth / 2; }

protected:
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetDlgCode(WPARAM wParam, LPARAM lParam);
    LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetFocus(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_TABLE(CBitmapSlider)

private:
    void ReadClientRect();
    // Pixels the thumb's left edge travels from the minimum to the maximum; never negative.
    int32_t Travel() const;
    int32_t ThumbCentre(int32_t position) const;
    int32_t PositionAtCentre(int32_t x) const;
    // Limits a wide value as SetPosition does (maximum first, then minimum).
    int32_t Limit(int64_t position) const;
    // The drag step at pointer x: moves the thumb centre under x - drag offset.
    void DragTo(int32_t x);
    // Ends a drag that no button release ended: posts WM_SLIDER_MOVED once.
    void EndDrag();
    void Notify(UINT message);

    int32_t m_maximum = 100;
    int32_t m_minimum = 0;
    int32_t m_position = 0;
    int32_t m_pageSize = 20;
    RECT m_clientRect = {};
    int32_t m_clientWidth = 0;
    int32_t m_clientHeight = 0;
    int32_t m_thumbWidth = 0;
    int32_t m_thumbHeight = 0;
    int32_t m_thumbTop = 0;
    int32_t m_dragOffset = 0;
    int32_t m_channelWidth = 0;
    int32_t m_channelHeight = 0;
    bool m_thumbLoaded = false;
    bool m_channelLoaded = false;
    bool m_dragging = false;
    bool m_hasFocus = false;
    bool m_focusRect = true;
    CBitmap m_channel;
    CBitmap m_thumb;
};
