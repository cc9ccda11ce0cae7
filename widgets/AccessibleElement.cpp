/*
 * Presents a window and its child elements to screen readers through IAccessible. Names, values
 * and roles are not stored: each query calls the element's describe_ function, while place,
 * visibility and focus come from the window itself. Resolve maps a caller's child ID to an
 * element, and most queries start there. Elements form a tree in which a parent holds counted
 * references to its children and a child only a plain pointer back. Readers may keep an object
 * after its window is gone, so Disconnect cuts the tree apart and later queries answer
 * RPC_E_DISCONNECTED.
 */
#include "widgets/AccessibleElement.h"

namespace {

BSTR ToBstr(const std::wstring& text) {
    // Empty text still gives a real, empty BSTR, so null means out of memory and the callers can
    // test for it. The receiver of the string frees it.
    return ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Also used for roles and states, which travel as VT_I4 too.
void SetChildId(VARIANT* out, LONG id) {
    out->vt = VT_I4;
    out->lVal = id;
}

} // namespace

// IUnknown is answered through the IAccessible base because COM identifies an object by one
// unchanging IUnknown pointer, and IOleWindow brings a second IUnknown base.
const framework::InterfaceEntry CAccessibleElement::kInterfaces[] = {
    {&IID_IUnknown, As<IAccessible>},
    {&IID_IDispatch, As<IAccessible>},
    {&IID_IAccessible, As<IAccessible>},
    {&IID_IOleWindow, As<IOleWindow>},
    {}};

CAccessibleElement::CAccessibleElement(HWND window, Describe describe)
    : ComObject(kInterfaces), window_(window), describe_(std::move(describe)) {}

CAccessibleElement::~CAccessibleElement() {
    Disconnect();
}

// The order of the calls fixes the child IDs, since an ID is the position in children_ plus one.
// The back pointer is not counted, as a counted one would form a cycle that keeps both objects
// alive.
void CAccessibleElement::AddChild(CAccessibleElement* child) {
    child->AddRef();
    child->parent_ = this;
    children_.push_back(child);
}

void CAccessibleElement::Disconnect() {
    if (!connected_) {
        return;
    }
    // Cleared first, so a second call returns at once. Dropping describe_ also lets go of whatever
    // the function captured.
    connected_ = false;
    describe_ = nullptr;
    // The children first: a reader holding a child must not reach its parent through it.
    std::vector<CAccessibleElement*> children;
    // The list is emptied before any child is touched, so a call that comes in meanwhile finds no
    // half-released children.
    children.swap(children_);
    for (CAccessibleElement* child : children) {
        // Release comes last because it may destroy the child.
        child->Disconnect();
        child->parent_ = nullptr;
        child->Release();
    }
    // Readers of other processes hold stubs of this object; they learn it is gone.
    ::CoDisconnectObject(static_cast<IAccessible*>(this), 0);
}

// Finds the element for a child ID: 0 is this element, and with three children ID 2 is
// children_[1] while 4 gives null. Null also stands for a lost connection, so callers look at
// connected_ to pick the error code.
CAccessibleElement* CAccessibleElement::Resolve(const VARIANT& child) {
    if (!connected_ || child.vt != VT_I4) {
        return nullptr;
    }
    if (child.lVal == CHILDID_SELF) {
        return this;
    }
    if (child.lVal > 0 && static_cast<size_t>(child.lVal) <= children_.size()) {
        return children_[static_cast<size_t>(child.lVal) - 1];
    }
    return nullptr;
}

LONG CAccessibleElement::State() {
    LONG state = 0;
    // An element without a describe_ function falls back to default facts.
    const AccessibleFacts facts = describe_ ? describe_() : AccessibleFacts{};
    if (!::IsWindowVisible(window_)) {
        state |= STATE_SYSTEM_INVISIBLE;
    }
    if (!::IsWindowEnabled(window_)) {
        state |= STATE_SYSTEM_UNAVAILABLE;
    }
    if (facts.focusable) {
        state |= STATE_SYSTEM_FOCUSABLE;
        // GetFocus knows only the calling thread's windows, so this must run on the thread that
        // owns the window.
        if (::GetFocus() == window_) {
            state |= STATE_SYSTEM_FOCUSED;
        }
    }
    // Elements without a value count as read-only, except groupings, which merely hold others.
    if (!facts.hasValue && facts.role != ROLE_SYSTEM_GROUPING) {
        state |= STATE_SYSTEM_READONLY;
    }
    return state;
}

// n counts from 1 like the child IDs. A number out of range leaves the variant empty; otherwise
// the caller gets its own reference.
void CAccessibleElement::ChildVariant(size_t n, VARIANT* out) {
    ::VariantInit(out);
    if (n >= 1 && n <= children_.size()) {
        out->vt = VT_DISPATCH;
        out->pdispVal = children_[n - 1];
        out->pdispVal->AddRef();
    }
}

// ---- IDispatch

STDMETHODIMP CAccessibleElement::GetTypeInfoCount(UINT* count) {
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    // Zero says that there is no type information. The other IDispatch methods refuse accordingly,
    // so clients must call IAccessible directly.
    return S_OK;
}

STDMETHODIMP CAccessibleElement::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CAccessibleElement::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

STDMETHODIMP CAccessibleElement::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                        EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

// ---- IOleWindow

STDMETHODIMP CAccessibleElement::GetWindow(HWND* window) {
    if (!window) {
        return E_POINTER;
    }
    *window = connected_ ? window_ : nullptr;
    // The window handle is withheld once disconnected, since it may no longer belong to a living
    // window.
    return connected_ ? S_OK : RPC_E_DISCONNECTED;
}

STDMETHODIMP CAccessibleElement::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

// ---- IAccessible

STDMETHODIMP CAccessibleElement::get_accParent(IDispatch** parent) {
    if (!parent) {
        return E_POINTER;
    }
    *parent = nullptr;
    if (!connected_) {
        return RPC_E_DISCONNECTED;
    }
    if (parent_) {
        *parent = parent_;
        // COM rule for returned interfaces: the caller releases this reference.
        parent_->AddRef();
        return S_OK;
    }
    // The top element: its parent is the system's object for the window itself.
    return ::CreateStdAccessibleObject(window_, OBJID_WINDOW, IID_IDispatch,
                                       reinterpret_cast<void**>(parent));
}

STDMETHODIMP CAccessibleElement::get_accChildCount(LONG* count) {
    if (!count) {
        return E_POINTER;
    }
    *count = connected_ ? static_cast<LONG>(children_.size()) : 0;
    return connected_ ? S_OK : RPC_E_DISCONNECTED;
}

STDMETHODIMP CAccessibleElement::get_accChild(VARIANT child, IDispatch** result) {
    if (!result) {
        return E_POINTER;
    }
    *result = nullptr;
    CAccessibleElement* element = Resolve(child);
    if (!element) {
        return connected_ ? E_INVALIDARG : RPC_E_DISCONNECTED;
    }
    // CHILDID_SELF resolves to this element, which is not its own child.
    if (element == this) {
        return E_INVALIDARG;
    }
    *result = element;
    element->AddRef();
    return S_OK;
}

STDMETHODIMP CAccessibleElement::get_accName(VARIANT child, BSTR* name) {
    if (!name) {
        return E_POINTER;
    }
    *name = nullptr;
    CAccessibleElement* element = Resolve(child);
    // An element that is connected but has no describe_ function is answered like an unknown child
    // ID.
    if (!element || !element->describe_) {
        return connected_ ? E_INVALIDARG : RPC_E_DISCONNECTED;
    }
    *name = ToBstr(element->describe_().name);
    return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CAccessibleElement::get_accValue(VARIANT child, BSTR* value) {
    if (!value) {
        return E_POINTER;
    }
    *value = nullptr;
    CAccessibleElement* element = Resolve(child);
    if (!element || !element->describe_) {
        return connected_ ? E_INVALIDARG : RPC_E_DISCONNECTED;
    }
    const AccessibleFacts facts = element->describe_();
    // Lets a reader tell an element without a value from one whose value is empty text.
    if (!facts.hasValue) {
        return DISP_E_MEMBERNOTFOUND;
    }
    *value = ToBstr(facts.value);
    return *value ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CAccessibleElement::get_accDescription(VARIANT, BSTR* description) {
    if (!description) {
        return E_POINTER;
    }
    *description = nullptr;
    // S_FALSE with a null string is the IAccessible way to say that the property has nothing to
    // report; it is not an error.
    return connected_ ? S_FALSE : RPC_E_DISCONNECTED;
}

STDMETHODIMP CAccessibleElement::get_accRole(VARIANT child, VARIANT* role) {
    if (!role) {
        return E_POINTER;
    }
    ::VariantInit(role);
    CAccessibleElement* element = Resolve(child);
    if (!element || !element->describe_) {
        return connected_ ? E_INVALIDARG : RPC_E_DISCONNECTED;
    }
    SetChildId(role, element->describe_().role);
    return S_OK;
}

STDMETHODIMP CAccessibleElement::get_accState(VARIANT child, VARIANT* state) {
    if (!state) {
        return E_POINTER;
    }
    ::VariantInit(state);
    CAccessibleElement* element = Resolve(child);
    if (!element) {
        return connected_ ? E_INVALIDARG : RPC_E_DISCONNECTED;
    }
    // The state is taken from the resolved child's own window and facts. State copes without a
    // describe_ function, so there is no check for one here.
    SetChildId(state, element->State());
    return S_OK;
}

STDMETHODIMP CAccessibleElement::get_accHelp(VARIANT, BSTR* help) {
    if (!help) {
        return E_POINTER;
    }
    *help = nullptr;
    return connected_ ? S_FALSE : RPC_E_DISCONNECTED;
}

STDMETHODIMP CAccessibleElement::get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) {
    if (file) {
        *file = nullptr;
    }
    if (topic) {
        *topic = -1;
    }
    return connected_ ? S_FALSE : RPC_E_DISCONNECTED;
}

STDMETHODIMP CAccessibleElement::get_accKeyboardShortcut(VARIANT, BSTR* shortcut) {
    if (!shortcut) {
        return E_POINTER;
    }
    *shortcut = nullptr;
    return connected_ ? S_FALSE : RPC_E_DISCONNECTED;
}

STDMETHODIMP CAccessibleElement::get_accFocus(VARIANT* focus) {
    if (!focus) {
        return E_POINTER;
    }
    ::VariantInit(focus);
    if (!connected_) {
        return RPC_E_DISCONNECTED;
    }
    const HWND focused = ::GetFocus();
    // The focus on the own window is told as CHILDID_SELF, on a child's window as that child's
    // object. Only direct children are searched.
    if (focused == window_) {
        SetChildId(focus, CHILDID_SELF);
        return S_OK;
    }
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i]->window_ == focused) {
            ChildVariant(i + 1, focus);
            return S_OK;
        }
    }
    return S_FALSE;
}

STDMETHODIMP CAccessibleElement::get_accSelection(VARIANT* selection) {
    if (!selection) {
        return E_POINTER;
    }
    ::VariantInit(selection);
    return connected_ ? S_FALSE : RPC_E_DISCONNECTED;
}

STDMETHODIMP CAccessibleElement::get_accDefaultAction(VARIANT, BSTR* action) {
    if (!action) {
        return E_POINTER;
    }
    *action = nullptr;
    return connected_ ? S_FALSE : RPC_E_DISCONNECTED;
}

// The flag must match exactly, so a combination such as taking the focus and the selection
// together is refused, as is an element that is not focusable.
STDMETHODIMP CAccessibleElement::accSelect(LONG flags, VARIANT child) {
    CAccessibleElement* element = Resolve(child);
    if (!element || !element->describe_) {
        return connected_ ? E_INVALIDARG : RPC_E_DISCONNECTED;
    }
    // Taking the focus is the one selection a player's parts have.
    if (flags != SELFLAG_TAKEFOCUS || !element->describe_().focusable) {
        return DISP_E_MEMBERNOTFOUND;
    }
    ::SetFocus(element->window_);
    return S_OK;
}

STDMETHODIMP CAccessibleElement::accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                             VARIANT child) {
    if (!left || !top || !width || !height) {
        return E_POINTER;
    }
    *left = *top = *width = *height = 0;
    CAccessibleElement* element = Resolve(child);
    if (!element) {
        return connected_ ? E_INVALIDARG : RPC_E_DISCONNECTED;
    }
    // Screen coordinates given as edges, while the caller wants sizes: left 100 and right 180 give
    // width 80.
    RECT r;
    if (!::GetWindowRect(element->window_, &r)) {
        return E_FAIL;
    }
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
}

// Moves from this element or from one of its children to a neighbour. S_FALSE with an empty
// variant means there is nothing in that direction.
STDMETHODIMP CAccessibleElement::accNavigate(LONG direction, VARIANT start, VARIANT* end) {
    if (!end) {
        return E_POINTER;
    }
    ::VariantInit(end);
    if (!connected_ || start.vt != VT_I4) {
        return connected_ ? E_INVALIDARG : RPC_E_DISCONNECTED;
    }
    const LONG from = start.lVal;
    const LONG count = static_cast<LONG>(children_.size());
    if (from == CHILDID_SELF) {
        if (direction == NAVDIR_FIRSTCHILD && count > 0) {
            ChildVariant(1, end);
            return S_OK;
        }
        if (direction == NAVDIR_LASTCHILD && count > 0) {
            ChildVariant(static_cast<size_t>(count), end);
            return S_OK;
        }
        // Siblings are the parent's to tell.
        if (parent_ && (direction == NAVDIR_NEXT || direction == NAVDIR_PREVIOUS)) {
            // The position becomes the child ID the parent expects: the second of three children
            // has i = 1, so the parent starts from 2 and NEXT yields child 3. That ID is never
            // CHILDID_SELF, so the parent does not pass the question further up.
            for (LONG i = 0; i < static_cast<LONG>(parent_->children_.size()); ++i) {
                if (parent_->children_[static_cast<size_t>(i)] == this) {
                    VARIANT self;
                    SetChildId(&self, i + 1);
                    return parent_->accNavigate(direction, self, end);
                }
            }
        }
        return S_FALSE;
    }
    if (from < 1 || from > count) {
        return E_INVALIDARG;
    }
    // Other directions keep 0 and fall out at the range test, just as PREVIOUS from child 1 and
    // NEXT from the last child do.
    LONG to = 0;
    if (direction == NAVDIR_NEXT) {
        to = from + 1;
    } else if (direction == NAVDIR_PREVIOUS) {
        to = from - 1;
    }
    if (to < 1 || to > count) {
        return S_FALSE;
    }
    ChildVariant(static_cast<size_t>(to), end);
    return S_OK;
}

STDMETHODIMP CAccessibleElement::accHitTest(LONG x, LONG y, VARIANT* child) {
    if (!child) {
        return E_POINTER;
    }
    ::VariantInit(child);
    if (!connected_) {
        return RPC_E_DISCONNECTED;
    }
    const POINT point = {x, y};
    // Children are tried before the own rectangle, which would otherwise claim points that lie
    // over them. Where children overlap, the one added first wins.
    for (size_t i = 0; i < children_.size(); ++i) {
        RECT r;
        // PtInRect leaves out the right and bottom edges: a child from 100 to 180 contains 179 but
        // not 180, so adjoining children do not both match.
        if (::IsWindowVisible(children_[i]->window_) &&
            ::GetWindowRect(children_[i]->window_, &r) && ::PtInRect(&r, point)) {
            ChildVariant(i + 1, child);
            return S_OK;
        }
    }
    RECT own;
    if (::GetWindowRect(window_, &own) && ::PtInRect(&own, point)) {
        SetChildId(child, CHILDID_SELF);
        return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CAccessibleElement::accDoDefaultAction(VARIANT) {
    // Agrees with get_accDefaultAction, which reports no action.
    return connected_ ? DISP_E_MEMBERNOTFOUND : RPC_E_DISCONNECTED;
}

STDMETHODIMP CAccessibleElement::put_accName(VARIANT, BSTR) {
    // Names and values come from describe_ on each query, so there is no stored text that a reader
    // could change.
    return E_NOTIMPL;
}

STDMETHODIMP CAccessibleElement::put_accValue(VARIANT, BSTR) {
    return E_NOTIMPL;
}
