/*
 * Turns a constant description of a control into a type library file. Write creates the library,
 * builds one dispinterface for the methods and properties and one for the events, and then a
 * coclass that refers to both. Check throws a Failure at the first call that fails, which unwinds
 * the ComPtr owners, and WriteTypeLib turns it back into a result code and a step name. The order
 * matters: a type must exist before another can refer to it, and saving comes last.
 */
#include "tools/typelib/TypeLibWriter.h"

#include <string>
#include <vector>

#include "framework/Owners.h"

namespace typelib {

namespace {

using framework::ComPtr;

struct Failure {
    HRESULT hr;
    // Handed on to the caller after the exception is gone, so it must point to text that lives on,
    // such as a string literal.
    const char* step;
};

void Check(HRESULT hr, const char* step) {
    // Success codes other than S_OK pass as well.
    if (FAILED(hr)) {
        throw Failure{hr, step};
    }
}

// A member's help string: the kind's prefix and its name ("property StartFrame").
std::wstring HelpString(const wchar_t* prefix, const wchar_t* name) {
    return std::wstring(prefix) + name;
}

// Adds the script properties and the methods of `itf` to the dispinterface being created.
void AddMembers(ICreateTypeInfo* info, const framework::DispatchInterface& itf) {
    // Counted apart from i, because a skipped value must leave no gap: if the second of three
    // values is not scripted, the others get indexes 0 and 1.
    UINT varIndex = 0;
    for (unsigned i = 0; i < itf.valueCount; ++i) {
        const framework::ValueMember& v = itf.values[i];
        if (!v.IsScripted()) {
            continue; // an object parameter only
        }
        VARDESC var = {};
        var.memid = v.id;
        // A dispinterface property has no storage of its own; it is reached through
        // IDispatch::Invoke by its memid.
        var.varkind = VAR_DISPATCH;
        var.elemdescVar.tdesc.vt = v.Type();
        var.wVarFlags = v.readOnly ? VARFLAG_FREADONLY : 0;
        Check(info->AddVarDesc(varIndex, &var), "AddVarDesc");
        Check(info->SetVarName(varIndex, const_cast<LPOLESTR>(v.name)), "SetVarName");
        // Kept in a variable because the call takes a writable string pointer.
        std::wstring help = HelpString(framework::kPropertyHelpPrefix, v.name);
        Check(info->SetVarDocString(varIndex, &help[0]), "SetVarDocString");
        ++varIndex;
    }
    // No method is skipped, so the table position serves as the function index.
    for (UINT funcIndex = 0; funcIndex < itf.methodCount; ++funcIndex) {
        const framework::DispatchMember& m = itf.methods[funcIndex];
        // func points into this array, so it must live until AddFuncDesc has returned.
        std::vector<ELEMDESC> params(m.paramCount);
        std::vector<LPOLESTR> names;
        // SetFuncAndParamNames expects the method's own name first and then the parameters in
        // order, so two parameters make three names.
        names.push_back(const_cast<LPOLESTR>(m.name));
        for (unsigned p = 0; p < m.paramCount; ++p) {
            params[p] = ELEMDESC{};
            params[p].tdesc.vt = m.params[p].type;
            params[p].paramdesc.wParamFlags = m.params[p].flags;
            names.push_back(const_cast<LPOLESTR>(m.params[p].name));
        }
        FUNCDESC func = {};
        func.memid = m.id;
        func.funckind = FUNC_DISPATCH;
        func.invkind = INVOKE_FUNC;
        func.callconv = CC_STDCALL;
        func.cParams = static_cast<SHORT>(m.paramCount);
        func.lprgelemdescParam = params.empty() ? nullptr : params.data();
        // The table marks a method without a result as VT_EMPTY, while a type library spells that
        // VT_VOID.
        func.elemdescFunc.tdesc.vt = m.type == VT_EMPTY ? static_cast<VARTYPE>(VT_VOID) : m.type;
        Check(info->AddFuncDesc(funcIndex, &func), "AddFuncDesc");
        Check(info->SetFuncAndParamNames(funcIndex, names.data(), static_cast<UINT>(names.size())),
              "SetFuncAndParamNames");
        std::wstring help = HelpString(itf.methodHelpPrefix, m.name);
        Check(info->SetFuncDocString(funcIndex, &help[0]), "SetFuncDocString");
    }
}

// Creates one dispinterface deriving from IDispatch; returns its type information.
void CreateDispInterface(ICreateTypeLib2* lib, ITypeInfo* dispatchInfo,
                         const framework::DispatchInterface& itf, ITypeInfo** result) {
    ComPtr<ICreateTypeInfo> info;
    Check(lib->CreateTypeInfo(const_cast<LPOLESTR>(itf.name), TKIND_DISPATCH, &info),
          "CreateTypeInfo");
    Check(info->SetGuid(*itf.iid), "SetGuid");
    Check(info->SetTypeFlags(TYPEFLAG_FDISPATCHABLE), "SetTypeFlags");
    Check(info->SetDocString(const_cast<LPOLESTR>(itf.helpString)), "SetDocString");
    // A handle that is valid only inside this type information; AddImplType needs it to name the
    // base.
    HREFTYPE base = 0;
    Check(info->AddRefTypeInfo(dispatchInfo, &base), "AddRefTypeInfo(IDispatch)");
    Check(info->AddImplType(0, base), "AddImplType(IDispatch)");
    AddMembers(info.get(), itf);
    // Follows the members, since it works out the layout of what has been added.
    Check(info->LayOut(), "LayOut");
    // The created type is handed back in its readable form, with a reference the caller owns, so
    // that the coclass can refer to it.
    Check(info->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(result)),
          "QueryInterface(ITypeInfo)");
}

void Write(const framework::TypeLibDescription& d, const wchar_t* path) {
    ComPtr<ICreateTypeLib2> lib;
    Check(CreateTypeLib2(framework::kTypeLibSysKind, path, &lib), "CreateTypeLib2");
    Check(lib->SetName(const_cast<LPOLESTR>(d.name)), "SetName");
    Check(lib->SetGuid(*d.libraryId), "SetGuid");
    Check(lib->SetVersion(d.majorVersion, d.minorVersion), "SetVersion");
    Check(lib->SetLcid(d.lcid), "SetLcid");
    Check(lib->SetLibFlags(LIBFLAG_FCONTROL), "SetLibFlags");
    Check(lib->SetDocString(const_cast<LPOLESTR>(d.helpString)), "SetDocString");
    Check(lib->SetHelpFileName(const_cast<LPOLESTR>(d.helpFile)), "SetHelpFileName");

    // IDispatch comes from the standard OLE automation library, which the library imports.
    ComPtr<ITypeLib> stdole;
    // The same IDispatch description serves as base for both interfaces.
    Check(LoadTypeLib(L"stdole2.tlb", &stdole), "LoadTypeLib(stdole2.tlb)");
    ComPtr<ITypeInfo> dispatchInfo;
    Check(stdole->GetTypeInfoOfGuid(IID_IDispatch, &dispatchInfo), "GetTypeInfoOfGuid(IDispatch)");

    ComPtr<ITypeInfo> dispatch;
    // Both interfaces are made before the coclass, which needs their type information for its
    // references.
    CreateDispInterface(lib.get(), dispatchInfo.get(), *d.dispatch, &dispatch);
    ComPtr<ITypeInfo> events;
    CreateDispInterface(lib.get(), dispatchInfo.get(), *d.events, &events);

    ComPtr<ICreateTypeInfo> coclass;
    Check(lib->CreateTypeInfo(const_cast<LPOLESTR>(d.className), TKIND_COCLASS, &coclass),
          "CreateTypeInfo(coclass)");
    Check(coclass->SetGuid(*d.classId), "SetGuid(coclass)");
    Check(coclass->SetTypeFlags(TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL), "SetTypeFlags(coclass)");
    Check(coclass->SetDocString(const_cast<LPOLESTR>(d.classHelpString)), "SetDocString(coclass)");
    // Reused for both references, as each handle is consumed by the AddImplType right after it.
    HREFTYPE ref = 0;
    Check(coclass->AddRefTypeInfo(dispatch.get(), &ref), "AddRefTypeInfo(dispatch)");
    Check(coclass->AddImplType(0, ref), "AddImplType(dispatch)");
    // Entry 0 is the default interface that clients call.
    Check(coclass->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT), "SetImplTypeFlags(dispatch)");
    Check(coclass->AddRefTypeInfo(events.get(), &ref), "AddRefTypeInfo(events)");
    Check(coclass->AddImplType(1, ref), "AddImplType(events)");
    // Entry 1 is the default source: the control calls it and the client implements it, which is
    // how script hosts find the events.
    Check(coclass->SetImplTypeFlags(1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE),
          "SetImplTypeFlags(events)");
    Check(coclass->LayOut(), "LayOut(coclass)");

    // A step that failed above has thrown already and skips the save.
    Check(lib->SaveAllChanges(), "SaveAllChanges");
}

} // namespace

HRESULT WriteTypeLib(const framework::TypeLibDescription& description, const wchar_t* path,
                     const char** failedStep) {
    try {
        // failedStep is written on failure only, so a caller that prints it should give it a
        // starting value.
        Write(description, path);
    } catch (const Failure& f) {
        if (failedStep) {
            *failedStep = f.step;
        }
        return f.hr;
    }
    return S_OK;
}

} // namespace typelib
