// The category functions against the system's categories manager, with a category and a class
// of the test's own (removed again at the end).
#include <gtest/gtest.h>

#include <windows.h>
#include <comcat.h>

#include <string>

#include "control/ComponentCategories.h"
#include "tests/control/OcxTestSupport.h"

namespace tolvane::test {
namespace {

// {3C8F5A11-7E0B-4C52-9A44-0D1B7E2F6A90}, {3C8F5A12-...}: nothing else uses them.
const CATID kTestCategory = {
    0x3C8F5A11, 0x7E0B, 0x4C52, {0x9A, 0x44, 0x0D, 0x1B, 0x7E, 0x2F, 0x6A, 0x90}};
// No object of this class is ever created. The tests use only its identifier, as a member of the
// category and as a key under CLSID.
const CLSID kTestClass = {
    0x3C8F5A12, 0x7E0B, 0x4C52, {0x9A, 0x44, 0x0D, 0x1B, 0x7E, 0x2F, 0x6A, 0x90}};

class ComponentCategories : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com_.Result()));
        ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICatInformation, reinterpret_cast<void**>(&info_)),
                  S_OK);
    }
    // GoogleTest calls this even when SetUp or the test body stopped at a failed assertion, so the
    // results of the removals are ignored and info_ is checked for null.
    void TearDown() override {
        ICatRegister* reg = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr,
                                       CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                       reinterpret_cast<void**>(&reg)))) {
            CATID ids[1] = {kTestCategory};
            reg->UnRegisterCategories(1, ids);
            reg->Release();
        }
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(kTestClass)).c_str());
        if (info_) {
            info_->Release();
        }
    }

    bool IsMember() {
        CATID wanted[1] = {kTestCategory};
        // A class outside the category gives S_FALSE, which is a success code too, so only a
        // comparison with S_OK tells the two apart. The second list has a count of 0, so nothing
        // is read from it.
        return info_->IsClassOfCategories(kTestClass, 1, wanted, 0, wanted) == S_OK;
    }

    // Destroyed with the fixture, after TearDown has released info_, so the interface is never
    // used outside the apartment.
    ComApartment com_;
    ICatInformation* info_ = nullptr;
};

TEST_F(ComponentCategories, DescriptionIsCutTo127Characters) {
    const std::wstring longer(200, L'x');
    // 10 digits and 200 letters make 210 characters. The cut leaves the digits and 117 letters,
    // and the digits show that it is the start that is kept.
    ASSERT_EQ(RegisterComponentCategory(kTestCategory, (L"0123456789" + longer).c_str()), S_OK);
    // Read from the registry itself: Wine's GetCategoryDesc cannot return a description of the
    // full 127 characters (it answers CAT_E_NODESCRIPTION).
    std::wstring stored;
    // The value name is the locale in hexadecimal digits, the same 0x409 that GetCategoryDesc is
    // given below.
    ASSERT_TRUE(
        ReadRegistryText(L"Component Categories\\" + GuidText(kTestCategory), L"409", &stored));
    EXPECT_EQ(stored.size(), 127u);
    EXPECT_EQ(stored, (L"0123456789" + longer).substr(0, 127));

    // A short one is kept whole.
    ASSERT_EQ(RegisterComponentCategory(kTestCategory, L"Test controls"), S_OK);
    LPWSTR description = nullptr;
    ASSERT_EQ(info_->GetCategoryDesc(kTestCategory, 0x409, &description), S_OK);
    EXPECT_EQ(Narrow(description), "Test controls");
    CoTaskMemFree(description);
}

TEST_F(ComponentCategories, ClassJoinsAndLeavesACategory) {
    ASSERT_EQ(RegisterComponentCategory(kTestCategory, L"Test controls"), S_OK);
    ASSERT_EQ(AddClassToCategory(kTestClass, kTestCategory), S_OK);
    EXPECT_TRUE(IsMember());
    ASSERT_EQ(RemoveClassFromCategory(kTestClass, kTestCategory), S_OK);
    EXPECT_FALSE(IsMember());
    // The category itself stays.
    LPWSTR description = nullptr;
    EXPECT_EQ(info_->GetCategoryDesc(kTestCategory, 0x409, &description), S_OK);
    CoTaskMemFree(description);
}

TEST_F(ComponentCategories, LeavingSucceedsOnceTheClassKeyIsGone) {
    ASSERT_EQ(RegisterComponentCategory(kTestCategory, L"Test controls"), S_OK);
    ASSERT_EQ(AddClassToCategory(kTestClass, kTestCategory), S_OK);
    // The membership is stored under the class key and goes with it, so the call below finds
    // nothing to remove and must still report success.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(kTestClass)).c_str()),
              ERROR_SUCCESS);
    EXPECT_EQ(RemoveClassFromCategory(kTestClass, kTestCategory), S_OK);
    EXPECT_FALSE(IsMember());
}

} // namespace
} // namespace tolvane::test
