// CTolvaneCtrl: the ActiveX control a page creates. It keeps the page's parameters and the
// event's values in its own settings record and forwards each playback command to its player
// window, a child dialog inside the control's superclassed "STATIC" window.
#pragma once

#include <cstdint>

#include "player/PlayerSettings.h"
#include "framework/ObjectFactory.h"
#include "framework/OleControl.h"
#include "player/MainDialog.h"

// The page's events come from the player window (PlayerEventSink) and go to the sinks advised on
// the control's connection point, on the window's thread, never while a call of the page's is
// inside the control, never once the control is being destroyed.
class CTolvaneCtrl : public framework::COleControl, private PlayerEventSink {
public:
    CTolvaneCtrl();
    ~CTolvaneCtrl() override;

    class CTolvaneCtrlFactory : public framework::COleObjectFactory {
    public:
        CTolvaneCtrlFactory();
        BOOL UpdateRegistry(BOOL registering) override;

    protected:
        IUnknown* CreateObject() override;
    };
    static CTolvaneCtrlFactory factory;

    // The script methods.
    void PlayEvent();
    void PauseEvent();
    void StopEvent(int32_t seekToFirstFrame);
    void ResumeEvent();
    int32_t GetEventProgress();

protected:
    void DoPropExchange(framework::CPropExchange* px) override;
    void OnResetState() override;
    void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid) override;
    bool PreCreateWindow(CREATESTRUCTW& cs) override;
    bool IsSubclassedControl() const override { return true; }
    DWORD GetControlFlags() const override;
    std::vector<CLSID> GetPropPageIDs() const override;
    UINT GetUserTypeNameID() const override;
    DWORD GetMiscStatus() const override;
    int OnCreate(CREATESTRUCTW* cs) override;

private:
    HRESULT CallMethod(const framework::DispatchMember& member, VARIANT* args,
                       VARIANT& result) override;
    // A script set a value in the settings record: its row's notice.
    void OnValueChanged(const framework::ValueMember& member) override;
    void OnVisibleRectChanged(const RECT& seen) override;
    void OnShownSizeChanged(const SIZE& pixels, const SIZEL& extent) override;
    void OnValueRead(const framework::ValueMember& member) override;
    void OnControlWindowClosing() override { playerWindow_.LeaveFullScreen(); }

    // PlayerEventSink, and the end of a page call: the page's events go out.
    void PlayerEventsDue() override;
    void OnPageCallsDone() override;
    void FirePlayerEvent(const PlayerEvent& event);

    // The control's own settings record, the one copy of every property and parameter (the
    // member table's rows say where each lives); declared before the player window, which reads
    // it for as long as it exists.
    tolvane::PlayerSettings settings_;
    CMainDialog playerWindow_;
    bool firingEvents_ = false;
    bool destroying_ = false;
};

namespace tolvane {

constexpr DWORD kControlVersion = 0x10000; // 1.0
constexpr DWORD kControlMiscStatus = 0x20191;

} // namespace tolvane
