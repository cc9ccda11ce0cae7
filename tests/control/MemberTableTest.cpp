// The control's member table itself: what every row added to it must keep true, so that the
// dispatch, the type library and persistence made from it stay sound.
#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>

#include "control/TolvaneInterface.h"
#include "framework/PropExchange.h"
#include "tests/control/OcxTestSupport.h"

namespace tolvane::test {
namespace {

using framework::Persist;
using framework::ValueMember;

std::wstring Folded(const wchar_t* name) {
    std::wstring folded(name);
    for (wchar_t& c : folded) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return folded;
}

TEST(MemberTable, EveryNameAndDispIdIsTheOnlyOne) {
    // Script names match without regard to case, as do a page's parameter names.
    std::set<DISPID> ids;
    std::set<std::wstring> names;
    const framework::DispatchInterface& itf = kTolvaneDispatch;
    for (unsigned i = 0; i < itf.methodCount; ++i) {
        EXPECT_TRUE(ids.insert(itf.methods[i].id).second) << Narrow(itf.methods[i].name);
        EXPECT_TRUE(names.insert(Folded(itf.methods[i].name)).second)
            << Narrow(itf.methods[i].name);
    }
    for (unsigned i = 0; i < itf.valueCount; ++i) {
        const ValueMember& v = itf.values[i];
        SCOPED_TRACE(Narrow(v.name));
        EXPECT_TRUE(names.insert(Folded(v.name)).second);
        if (v.IsScripted()) {
            EXPECT_GT(v.id, 0) << "DISPIDs of our own members are positive";
            EXPECT_TRUE(ids.insert(v.id).second);
        }
    }
}

TEST(MemberTable, SavedValuesComeInTheOrderOfTheirRevisions) {
    // An older stream ends where a newer revision's values start, so those come after all older
    // ones; what a later revision adds has a fixed size (the tests find older streams by it).
    unsigned revision = 1;
    for (unsigned i = 0; i < kTolvaneDispatch.valueCount; ++i) {
        const ValueMember& v = kTolvaneDispatch.values[i];
        if (v.persist != Persist::Saved) {
            continue;
        }
        SCOPED_TRACE(Narrow(v.name));
        EXPECT_GE(v.since, revision);
        revision = v.since;
        if (v.since > 1) {
            EXPECT_GT(framework::CStreamExchange::FixedSize(v.Type()), 0u);
        }
    }
    EXPECT_EQ(revision, NewestStreamRevision());
}

TEST(MemberTable, CredentialsAreLoadOnlyParametersNoScriptCanRead) {
    int found = 0;
    for (unsigned i = 0; i < kTolvaneDispatch.valueCount; ++i) {
        const ValueMember& v = kTolvaneDispatch.values[i];
        const std::wstring name = v.name;
        if (name == L"UserName" || name == L"Password") {
            ++found;
            EXPECT_FALSE(v.IsScripted()) << Narrow(v.name);
            EXPECT_EQ(v.persist, Persist::LoadOnly) << Narrow(v.name);
        }
    }
    EXPECT_EQ(found, 2);
}

} // namespace
} // namespace tolvane::test
