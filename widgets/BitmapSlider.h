// CBitmapSlider: the seek and progress bar, drawn from a channel bitmap stretched over the whole
// control and a thumb bitmap at the position. The mouse drags the thumb (or makes it jump to a
// press on the channel) and the keys 0x21 to 0x28 move it; the parent learns of it by posted
// messages, wParam the control's id and lParam the position after the change.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>

#include "framework/DC.h"

#include "framework/GdiObject.h"
#include "framework/Static.h"
#include "widgets/AnnouncePace.h"

// Posted while a drag moves the thumb to another pixel.
constexpr UINT WM_SLIDER_MOVING = 0x28D1;
// Posted when a drag ends (by the release, or by the mouse capture going to another window) and
// after every navigation key.
constexpr UINT WM_SLIDER_MOVED = 0x28D2;
// Sent to the parent when a key goes down on the slider, before the slider acts on it (wParam the
// key code, lParam the key message's lParam): a result other than 0 means the parent took the key
// and the slider does nothing with it.
constexpr UINT WM_SLIDER_KEY = 0x28D3;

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
    // Limits the position to the maximum, then to the minimum, and redraws at once when the
    // thumb moves to another pixel (only then). Posts nothing.
    void SetPosition(int32_t position);
    int32_t GetPosition() const { return position_; }
    // Draws the focus rectangle while the slider has the focus and the keyboard was last used on
    // it (a click alone shows none, as with the system's controls).
    void EnableFocusRect(bool on) { focusRect_ = on; }
    // Takes the focus for a click elsewhere in the player (the picture): no keyboard cue until a
    // key is pressed.
    void TakeFocusFromMouse();
    // High contrast: the system's colours instead of the bitmaps' (the window colour behind, a
    // channel line in the window text colour, the thumb in the highlight colour), read at every
    // paint so a change of the system's colours shows at the next one.
    void UseSystemColours(bool on);
    // The display's dots per inch: the thumb is drawn at its size scaled from 96.
    void SetDpi(int32_t dpi);

    int32_t GetMinimum() const { return minimum_; }
    int32_t GetMaximum() const { return maximum_; }
    // The x of the thumb's left edge for the current position.
    int32_t GetThumbLeft() const { return ThumbCentre(position_) - thumbWidth_ / 2; }

protected:
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetDlgCode(WPARAM wParam, LPARAM lParam);
    LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnSysKeyDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetFocus(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
    LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    LRESULT OnTimer(WPARAM wParam, LPARAM lParam);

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
    // Composes channel, thumb and focus rectangle in the canvas and copies it to target.
    void Draw(HDC target);
    bool PrepareCanvas(HDC target, int width, int height);
    // The DC holding a piece's bitmap, made and selected at its first use; null on failure.
    static HDC PieceDc(HDC target, CDC& dc, std::optional<ScopedSelect>& select, HBITMAP bitmap);
    // Screen readers hear of a new value: the user's moves at once, the others paced.
    void AnnounceValue(bool byUser);
    void ReadThumbSize();
    void DrawSystemColours(HDC dc, const RECT& client);

    int32_t maximum_ = 100;
    int32_t minimum_ = 0;
    int32_t position_ = 0;
    int32_t pageSize_ = 20;
    RECT clientRect_ = {};
    int32_t clientWidth_ = 0;
    int32_t clientHeight_ = 0;
    int32_t thumbWidth_ = 0;
    int32_t thumbHeight_ = 0;
    int32_t thumbTop_ = 0;
    int32_t dragOffset_ = 0;
    int32_t channelWidth_ = 0;
    int32_t channelHeight_ = 0;
    bool thumbLoaded_ = false;
    bool channelLoaded_ = false;
    bool dragging_ = false;
    bool hasFocus_ = false;
    bool focusRect_ = true;
    int32_t drawnThumbLeft_ = INT32_MIN; // where the last paint put it
    bool keyboardCue_ = false;           // the keyboard was used since the focus came
    bool focusByMouse_ = false;
    bool systemColours_ = false;
    int32_t dpi_ = 96;
    int32_t thumbBitmapWidth_ = 0;
    int32_t thumbBitmapHeight_ = 0;
    tolvane::AnnouncePace announcePace_;
    bool announceTimer_ = false;
    CBitmap channel_;
    CBitmap thumb_;
    // Kept from one paint to the next: making DCs and bitmaps for every paint costs the window's
    // thread server round trips under Wine, and the thumb moves with every frame shown.
    CBitmap canvasBitmap_; // declared before its DC: deleted after the DC has let go of it
    CDC canvas_;
    // The channel and the thumb each stay selected in a DC of their own: selecting a bitmap
    // of the display's format into a DC costs three server round trips under Wine.
    CDC channelDc_;
    CDC thumbDc_;
    std::optional<ScopedSelect> canvasSelect_;
    std::optional<ScopedSelect> channelSelect_;
    std::optional<ScopedSelect> thumbSelect_;
    int32_t canvasWidth_ = 0;
    int32_t canvasHeight_ = 0;
};
