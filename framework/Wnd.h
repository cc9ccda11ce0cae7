// CWnd: a window handle plus the table of the messages its class handles.
//
// A class that handles messages declares DECLARE_MESSAGE_TABLE(Class) in its body and lists its
// handlers in its source file:
//
//     BEGIN_MESSAGE_TABLE(CBitmapSlider, CStatic)
//         ON_MESSAGE(WM_PAINT, OnPaint)
//     END_MESSAGE_TABLE()
//
// Every handler has the form LRESULT OnSomething(WPARAM, LPARAM). A message that no table in the
// chain names goes to Default(): the window procedure the window had before we took it over, or
// DefWindowProcW for windows of our own class. A handler may call Default() itself to run that
// processing first.
//
// Notifications that a child sends its parent (WM_DRAWITEM) are reflected: the parent first offers
// them to the child's table as WM_REFLECT_BASE + message, and only when the child does not handle
// them does the parent's own table see them.
#pragma once

#include <windows.h>
#include <unknwn.h>

class CWnd;

using MessageHandler = LRESULT (CWnd::*)(WPARAM, LPARAM);

struct MessageEntry {
    UINT message;
    MessageHandler handler; // null ends a table
};

struct MessageTable {
    const MessageTable* base; // the table of the base class; null for CWnd
    const MessageEntry* entries;
};

// Messages that a parent reflects to the child that sent them.
constexpr UINT WM_REFLECT_BASE = 0xBC00;

#define DECLARE_MESSAGE_TABLE(theClass)                                                            \
protected:                                                                                         \
    using ThisClass = theClass;                                                                    \
    static const MessageEntry messageEntries[];                                                    \
    const MessageTable* GetMessageTable() const override;                                          \
                                                                                                   \
public:                                                                                            \
    static const MessageTable messageTable;                                                        \
                                                                                                   \
private:

#define BEGIN_MESSAGE_TABLE(theClass, baseClass)                                                   \
    const MessageTable* theClass::GetMessageTable() const {                                        \
        return &theClass::messageTable;                                                            \
    }                                                                                              \
    const MessageTable theClass::messageTable = {&baseClass::messageTable,                         \
                                                 theClass::messageEntries};                        \
    const MessageEntry theClass::messageEntries[] = {

#define ON_MESSAGE(message, memberFunction)                                                        \
    {(message), static_cast<MessageHandler>(&ThisClass::memberFunction)},

#define END_MESSAGE_TABLE()                                                                        \
    { 0, nullptr }                                                                                 \
    }                                                                                              \
    ;

class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // Destroys the window if it still exists. Derived classes whose WM_DESTROY handling matters
    // destroy the window in their own destructor, while their handlers are still theirs.
    virtual ~CWnd();

    HWND GetSafeHwnd() const { return m_hWnd; }

    // The CWnd that owns a window handle, or null for a window that is not ours.
    static CWnd* FromHandle(HWND hwnd);

    // Creates a window. With a null class name the window is of the framework's own class,
    // whose messages reach this object from WM_NCCREATE on; with a system class (such as
    // "STATIC") the window is taken over right after it is created. False on failure.
    bool CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                  const RECT& rect, HWND parent, UINT id);

    // Creates a window of a superclass of baseClass (a system class such as "STATIC"): a class
    // of this module with the base class's attributes, whose messages reach this object from
    // WM_NCCREATE on and whose default processing is the base class's window procedure.
    bool CreateSuperclass(const wchar_t* baseClass, DWORD exStyle, const wchar_t* windowName,
                          DWORD style, const RECT& rect, HWND parent, UINT id);

    // Takes over an existing window: attaches it to this object, calls PreSubclassWindow and
    // routes its messages through this object's table. False when the window is already ours.
    bool SubclassWindow(HWND hwnd);
    // Gives the window its previous window procedure back and detaches it.
    HWND UnsubclassWindow();

    bool DestroyWindow();

    // The object that accessibility tools read for the window's client area (WM_GETOBJECT with
    // OBJID_CLIENT, as IAccessible); null leaves it to the system's proxy. The window holds a
    // reference until another object replaces it or the window goes.
    void SetAccessibleObject(IUnknown* object);

    // Thin forwards to USER for the handle.
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void Invalidate(bool erase = true) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    bool ModifyStyle(DWORD remove, DWORD add);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }

    HWND m_hWnd = nullptr;

protected:
    // Called once a window is attached by SubclassWindow (also by CreateEx of a system class),
    // before its messages reach the table.
    virtual void PreSubclassWindow() {}
    // Called after the window has received WM_NCDESTROY and been detached.
    virtual void PostNcDestroy() {}

    // Routes one message: reflection first, then the table chain, then Default().
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A child's chance to handle a notification it sent to its parent. True when it did;
    // *result is then the parent's answer.
    virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // The default processing of the message being handled now.
    LRESULT Default();
    // The default processing of any message: the previous window procedure, or DefWindowProcW.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    virtual const MessageTable* GetMessageTable() const;
    // Finds the handler of a message in this object's table chain.
    MessageHandler FindHandler(UINT message) const;

    // Links the handle and this object both ways, and undoes it (restoring the previous window
    // procedure of a subclassed window). For classes that take windows over in their own way.
    bool Attach(HWND hwnd);
    void Detach();

    WNDPROC previousProc_ = nullptr;

public:
    static const MessageTable messageTable;

    // The window procedure of every window that is ours.
    static LRESULT CALLBACK StandardWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Removes the framework's window classes (its own and the superclasses); a DLL calls it when
    // it is unloaded, once no window of them is left, so a module loaded again never finds a
    // class pointing at old code.
    static void UnregisterWindowClass();

private:
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // Creates a window of a class whose procedure is StandardWndProc, attached at WM_NCCREATE.
    bool CreateOwnClass(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                        DWORD style, const RECT& rect, HWND parent, UINT id);

    CurrentMessage current_ = {};
    IUnknown* accessible_ = nullptr;
};
