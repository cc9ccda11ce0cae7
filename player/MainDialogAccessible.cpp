// The player window for users without a mouse, without sight or at another display scale: what
// screen readers read of it, the system's colours under high contrast, and the layout at the
// window's scale.
#include "player/MainDialog.h"

#include <algorithm>
#include <climits>
#include <string>

#include "player/FrameTime.h"
#include "player/FullScreenWindow.h"
#include "player/SpokenTime.h"
#include "player/SystemDisplay.h"
#include "player/TimeText.h"
#include "playback/StreamContext.h"
#include "widgets/AccessibleElement.h"
#include "widgets/BitmapSlider.h"
#include "widgets/PictureView.h"
#include "widgets/StyledLabel.h"

namespace {

std::wstring ToWide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

// The picture as a reader names it: "Event 7, frame 31 of 100, 3 seconds, 2026-01-01 10:00:03.0"
// (the frame counted from 1, as a person counts; its time into the event when the event has a
// length, and the frame's own local time when the event's start is known).
std::wstring PictureName(const tolvane::PlayerSettings& s, int32_t shownFrame) {
    std::wstring name = L"Event " + std::to_wstring(s.EventID);
    if (shownFrame < 0) {
        return name + L", no frame shown";
    }
    name += L", frame " + std::to_wstring(static_cast<int64_t>(shownFrame) + 1);
    if (s.FrameCount != 0) {
        name += L" of " + std::to_wstring(s.FrameCount);
    }
    if (tolvane::EventLength(s) != 0) {
        name += L", " + ToWide(tolvane::SpokenDuration(tolvane::ElapsedSeconds(s, shownFrame)));
    }
    if (s.EventStartTime != 0) {
        name += L", " + ToWide(tolvane::FormatFrameLocalTime(s, shownFrame));
    }
    return name;
}

// The slider's value as the label shows the time: elapsed of total in words, the local time of
// the frame at the slider (the last one at its end), or both.
std::wstring SliderValue(const tolvane::PlayerSettings& s, int32_t mode, int32_t position) {
    const std::wstring spoken = ToWide(tolvane::SpokenPosition(s, position));
    mode = tolvane::ClampTimeDisplayMode(mode);
    if (mode == tolvane::kTimeElapsed) {
        return spoken;
    }
    const int32_t last =
        s.FrameCount == 0 ? 0
                          : static_cast<int32_t>(std::min<uint32_t>(s.FrameCount - 1, INT32_MAX));
    const std::wstring local =
        ToWide(tolvane::FormatFrameLocalTime(s, std::clamp(position, 0, last)));
    return mode == tolvane::kTimeLocal ? local : spoken + L", " + local;
}

} // namespace

void CMainDialog::CreateAccessibility() {
    DestroyAccessibility();
    accessible_ = new CAccessibleElement(m_hWnd, [] {
        AccessibleFacts facts;
        facts.role = ROLE_SYSTEM_GROUPING;
        facts.name = L"Event player";
        return facts;
    });
    SetAccessibleObject(static_cast<IAccessible*>(accessible_));

    // The parts in the order a reader walks them: the slider, its time, the picture.
    struct Part {
        tolvane::LayoutPiece piece;
        CAccessibleElement::Describe describe;
    };
    const Part parts[] = {
        {tolvane::kSlider,
         [this] {
             AccessibleFacts facts;
             facts.role = ROLE_SYSTEM_SLIDER;
             facts.name = L"Position";
             facts.hasValue = true;
             facts.focusable = true;
             const CBitmapSlider* slider = GetSlider();
             facts.value = SliderValue(settings_, timeDisplay_, slider ? slider->GetPosition() : 0);
             return facts;
         }},
        {tolvane::kTimeLabel,
         [this] {
             AccessibleFacts facts;
             facts.role = ROLE_SYSTEM_STATICTEXT;
             const CxStatic* label = GetTimeLabel();
             facts.name = label ? label->GetLabelText() : std::wstring();
             return facts;
         }},
        {tolvane::kPicture,
         [this] {
             AccessibleFacts facts;
             facts.role = ROLE_SYSTEM_GRAPHIC;
             facts.name = PictureName(settings_, shownFrame_);
             return facts;
         }},
    };
    for (const Part& part : parts) {
        CWnd* window = children_[part.piece].get();
        if (!window || !window->GetSafeHwnd()) {
            continue;
        }
        auto* element = new CAccessibleElement(window->GetSafeHwnd(), part.describe);
        accessible_->AddChild(element);
        window->SetAccessibleObject(static_cast<IAccessible*>(element));
        element->Release(); // held by its parent and its window
    }
}

void CMainDialog::DestroyAccessibility() {
    if (!accessible_) {
        return;
    }
    // Readers may hold the objects longer: from now on they answer that the window is gone.
    accessible_->Disconnect();
    for (const std::unique_ptr<CWnd>& child : children_) {
        if (child) {
            child->SetAccessibleObject(nullptr);
        }
    }
    SetAccessibleObject(nullptr);
    accessible_->Release();
    accessible_ = nullptr;
}

void CMainDialog::ApplyHighContrast(bool on) {
    highContrast_ = on;
    for (int i = 0; i < tolvane::kLayoutPieceCount; ++i) {
        if (i == tolvane::kPicture || !children_[i]) {
            continue;
        }
        if (i == tolvane::kSlider) {
            GetSlider()->UseSystemColours(on);
        } else {
            static_cast<CxStatic*>(children_[i].get())->UseSystemColours(on);
        }
    }
}

void CMainDialog::SizeToHold(const tolvane::PlayerLayout& layout) {
    // The template's size is in dialog units, so its pixels follow the dialog font; a picture
    // large enough (640 x 480 with a small dialog font, or a larger scale) would have the control
    // strip cut off. The window then grows to hold its children, and goes back to the template's
    // size when they need less again (a page zoomed in and back), so what it covers beyond them
    // is never more than at the start.
    LONG needWidth = templateSize_.cx;
    LONG needHeight = templateSize_.cy;
    for (const tolvane::LayoutRect& r : layout.rects) {
        needWidth = std::max<LONG>(needWidth, r.right);
        needHeight = std::max<LONG>(needHeight, r.bottom);
    }
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (client.right != needWidth || client.bottom != needHeight) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, needWidth, needHeight,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CMainDialog::ApplyDpi(int32_t dpi) {
    windowDpi_ = dpi > 0 ? dpi : tolvane::kBaseDpi;
    Relayout();
}

void CMainDialog::SetContainerDpi(int32_t dpi) {
    if (dpi == containerDpi_) {
        return;
    }
    containerDpi_ = dpi;
    Relayout();
}

int32_t CMainDialog::LayoutDpi() const {
    if (fullScreen_) {
        return windowDpi_; // the page's zoom does not reach the screen
    }
    if (containerDpi_ <= windowDpi_) {
        return windowDpi_;
    }
    // A picture larger than the monitor shows nothing more, and costs its memory per frame.
    int32_t largest = INT32_MAX;
    MONITORINFO monitor = {sizeof monitor};
    if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        largest = tolvane::LargestDpiWithin(pageWidth_, pageHeight_,
                                            monitor.rcMonitor.right - monitor.rcMonitor.left,
                                            monitor.rcMonitor.bottom - monitor.rcMonitor.top);
    }
    return tolvane::ChoosePageDpi(windowDpi_, containerDpi_, largest);
}

void CMainDialog::Relayout() {
    if (!m_hWnd) {
        return;
    }
    dpi_ = LayoutDpi();
    int32_t width = tolvane::ScaleToDpi(pageWidth_, dpi_);
    int32_t height = tolvane::ScaleToDpi(pageHeight_, dpi_);
    if (fullScreen_) {
        // The picture takes all of the screen but the frame around it and the strip under it.
        RECT screen;
        ::GetClientRect(fullScreen_->GetSafeHwnd(), &screen);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, screen.right, screen.bottom,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        const tolvane::PlayerLayout frame = tolvane::ComputePlayerLayout(0, 0, dpi_);
        width = screen.right - frame[tolvane::kBottomBar].Width();
        height = screen.bottom - frame[tolvane::kBottomBar].bottom;
    } else {
        SizeToHold(CurrentLayout(width, height));
    }
    ApplyLayout(width, height);
    if (CxStatic* label = GetTimeLabel()) {
        label->SetLabelFont(L"Arial", tolvane::ScaleToDpi(14, dpi_), 400);
    }
    if (CBitmapSlider* slider = GetSlider()) {
        slider->SetDpi(dpi_);
    }
    if (CPictureEx* view = GetPictureView()) {
        view->SetDpi(dpi_);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

LRESULT CMainDialog::OnSysColorChange(WPARAM, LPARAM) {
    // The system's colours are read at every paint: a repaint shows the new ones.
    for (const std::unique_ptr<CWnd>& child : children_) {
        if (child && child->GetSafeHwnd()) {
            ::InvalidateRect(child->GetSafeHwnd(), nullptr, FALSE);
        }
    }
    return Default();
}

LRESULT CMainDialog::OnSettingChange(WPARAM, LPARAM) {
    // High contrast going on or off is announced as a change of the settings.
    ApplyHighContrast(tolvane::HighContrastOn());
    return Default();
}

LRESULT CMainDialog::OnDpiChanged(WPARAM wParam, LPARAM) {
    ApplyDpi(LOWORD(wParam));
    return 0;
}

LRESULT CMainDialog::OnDpiChangedAfterParent(WPARAM, LPARAM) {
    ApplyDpi(tolvane::WindowDpi(m_hWnd));
    return 0;
}
