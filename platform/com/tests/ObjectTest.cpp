/*
 * Tests the component runtime against the test server's classes: creation by class id and ProgID,
 * apartments, QueryInterface identity, reference counts, error information, late-bound Invoke with
 * argument conversion, self-registration, the VARIANT enumerator and a registry file that cannot
 * be parsed. The fixture points VEXA_REGISTRY_DIR at a fresh temporary folder before CoInitialize,
 * so each test's registry writes land in a layer of its own, and TearDown closes the apartment
 * before the folder goes. CJoiner is a class whose dispatch table is built from its member
 * functions alone and is driven only through IDispatch::Invoke.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/base/Module.h"
#include "platform/base/Path.h"
#include "platform/com/tests/TestServer.h"
#include "platform/registry/Registry.h"

using namespace vexa::com;

namespace {

// Each test gets its own writable registry layer and one apartment.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT stops the test when no folder could be made; the variable is set before CoInitialize
    // so that every registry read in the test already sees this folder.
    dir_ = vexa::base::MakeTempDir("", "vexa-com-");
    ASSERT_FALSE(dir_.empty());
    setenv("VEXA_REGISTRY_DIR", dir_.c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    // Pairs with SetUp's CoInitialize; CreationNeedsAnApartment leaves exactly one level open for
    // this call to close.
    CoUninitialize();
    vexa::base::RemoveAll(dir_);
  }

  ComPtr<ITestThing> Make() {
    ComPtr<ITestThing> t;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; on failure the returned pointer is null and the caller's own checks fail.
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestThing, t.PutVoid()), S_OK);
    return t;
  }

  // Current reference count, read through an AddRef/Release pair.
  static ULONG Refs(IUnknown* p) {
    // Release returns the count left after it, so the pair leaves the count unchanged: with one
    // holder, AddRef makes 2 and Release returns 1.
    p->AddRef();
    return p->Release();
  }

  std::string dir_;
};

HRESULT InvokeGet(IDispatch* d, DISPID id, Variant* out) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // No arguments are passed; the property's value comes back through out.
  return d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, out->Out(), nullptr, nullptr);
}

HRESULT InvokePut(IDispatch* d, DISPID id, Variant value, WORD flags = DISPATCH_PROPERTYPUT) {
  // A property put passes its one value as an argument named DISPID_PROPERTYPUT; value is taken by
  // copy so it lives for the whole call, and flags lets a test ask for a putref instead.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  return d->Invoke(id, GUID_NULL, 0, flags, &params, nullptr, nullptr, nullptr);
}

}  // namespace

TEST_F(ComTest, CreatesByClassIdAndByProgId) {
  ComPtr<ITestThing> t = Make();
  ASSERT_TRUE(t);

  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"VexaTest.Thing.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestThing);
  // The version-independent ProgID follows CurVer.
  ASSERT_EQ(CLSIDFromProgID(u"VexaTest.Thing", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestThing);
  // An unknown ProgID is reported as a bad class string, not as an unregistered class.
  EXPECT_EQ(CLSIDFromProgID(u"VexaTest.Nothing", &clsid), CO_E_CLASSSTRING);

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestThing, &progId), S_OK);
  EXPECT_EQ(std::u16string_view(progId), u"VexaTest.Thing.1");
  // The ProgID text belongs to the caller, who frees it with CoTaskMemFree.
  CoTaskMemFree(progId);

  ComPtr<IUnknown> u;
  // A well-formed class id that nothing registers.
  EXPECT_EQ(CoCreateInstance(vexa::com::Guid("{00000000-1111-2222-3333-444444444444}"), nullptr,
                             CLSCTX_ALL, IID_IUnknown, u.PutVoid()),
            REGDB_E_CLASSNOTREG);
  // This class is registered, but its module cannot be found.
  EXPECT_EQ(CoCreateInstance(CLSID_TestMissingModule, nullptr, CLSCTX_ALL, IID_IUnknown, u.PutVoid()),
            CO_E_DLLNOTFOUND);
  // Passing t as the outer object asks for aggregation, which the class refuses.
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, t.Get(), CLSCTX_ALL, IID_IUnknown, u.PutVoid()),
            CLASS_E_NOAGGREGATION);
  // Asking for a local server alone finds no class for a class registered as in-process.
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, u.PutVoid()),
            REGDB_E_CLASSNOTREG);
  // None of the failed calls leaves an object in u.
  EXPECT_FALSE(u);
}

TEST_F(ComTest, CreationNeedsAnApartment) {
  // Undoes the fixture's CoInitialize so the thread has no apartment.
  CoUninitialize();
  ComPtr<IUnknown> u;
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_IUnknown, u.PutVoid()),
            CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // A second CoInitialize on the same thread returns S_FALSE and raises a count instead of making
  // a second apartment, so after one CoUninitialize one apartment remains for TearDown to close.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // counted
  CoUninitialize();
  EXPECT_EQ(ApartmentCount(), 1);
}

TEST_F(ComTest, QueryInterfaceRules) {
  ComPtr<ITestThing> t = Make();
  ComPtr<IUnknown> u1, u2;
  ComPtr<IDispatch> d;
  ComPtr<ISupportErrorInfo> s;
  ASSERT_EQ(t.As(&u1), S_OK);
  ASSERT_EQ(t.As(&d), S_OK);
  ASSERT_EQ(t.As(&s), S_OK);
  // Identity: IUnknown is the same pointer whichever interface it came from.
  ASSERT_EQ(s.As(&u2), S_OK);
  EXPECT_EQ(u1.Get(), u2.Get());
  ASSERT_EQ(d.As(&u2), S_OK);
  EXPECT_EQ(u1.Get(), u2.Get());
  // Symmetric and transitive: back from every interface to every other.
  ComPtr<ITestThing> back;
  EXPECT_EQ(s.As(&back), S_OK);
  EXPECT_EQ(back.Get(), t.Get());
  ComPtr<ISupportErrorInfo> s2;
  EXPECT_EQ(d.As(&s2), S_OK);
  // Exactly the listed interfaces.
  ComPtr<IPersist> p;
  // IPersist is not in the class's list, and a failed query leaves p null.
  EXPECT_EQ(t.As(&p), E_NOINTERFACE);
  EXPECT_FALSE(p);
  ComPtr<IClassFactory> f;
  EXPECT_EQ(t.As(&f), E_NOINTERFACE);
  // A null out pointer is refused before any lookup.
  EXPECT_EQ(t->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Rich error information is promised for ITestThing, not for IDispatch.
  EXPECT_EQ(s->InterfaceSupportsErrorInfo(IID_ITestThing), S_OK);
  EXPECT_EQ(s->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(ComTest, ReferenceCounts) {
  ComPtr<ITestThing> t = Make();
  // Right after creation t holds the only reference.
  EXPECT_EQ(Refs(t.Get()), 1u);
  {
    ComPtr<IDispatch> d;
    t.As(&d);
    // d holds the second reference on the same object.
    EXPECT_EQ(Refs(t.Get()), 2u);
    ComPtr<ITestThing> child1, child2;
    ASSERT_EQ(t->get_child(child1.Put()), S_OK);
    ASSERT_EQ(t->get_child(child2.Put()), S_OK);
    EXPECT_EQ(child1.Get(), child2.Get());  // the same child, one reference each
    // Two references come from child1 and child2; the third is not one this test holds.
    EXPECT_EQ(Refs(child1.Get()), 3u);
  }
  // After the block only t holds the object: neither d nor the children keep a reference on it.
  EXPECT_EQ(Refs(t.Get()), 1u);
  // ASan reports a leak if the last Release does not destroy parent and child.
}

TEST_F(ComTest, ErrorInformationCrossesTheCall) {
  ComPtr<ITestThing> t = Make();
  Bstr text(u"ITestThing::Fail - disk on fire");
  // Fail returns E_FAIL and leaves error information carrying the given text; TakeError reads the
  // thread's current error and clears it.
  EXPECT_EQ(t->Fail(text.Get()), E_FAIL);
  ErrorText e = TakeError();
  ASSERT_TRUE(e.present);
  EXPECT_EQ(e.description, u"ITestThing::Fail - disk on fire");
  // The source is the class's ProgID and the iid is the interface whose call failed.
  EXPECT_EQ(e.source, u"VexaTest.Thing.1");
  EXPECT_EQ(e.iid, IID_ITestThing);
  // Taking it clears it.
  EXPECT_FALSE(TakeError().present);
  ComPtr<IErrorInfo> none;
  // With nothing left, GetErrorInfo gives S_FALSE and no object.
  EXPECT_EQ(GetErrorInfo(0, none.Put()), S_FALSE);
}

TEST_F(ComTest, InvokeByDispid) {
  ComPtr<ITestThing> t = Make();
  ComPtr<IDispatch> d;
  ASSERT_EQ(t.As(&d), S_OK);

  // DISPIDs 1 to 4 are text, long, date and bool properties; each put converts its VARIANT to the
  // property's type.
  ASSERT_EQ(InvokePut(d.Get(), 1, Variant::Utf8("album one")), S_OK);
  ASSERT_EQ(InvokePut(d.Get(), 2, Variant::Utf8("42")), S_OK);  // text converts to long
  ASSERT_EQ(InvokePut(d.Get(), 3, Variant::Utf8("2002/09/13 00:01:03")), S_OK);
  ASSERT_EQ(InvokePut(d.Get(), 4, Variant::Bool(true)), S_OK);
  Variant v;
  ASSERT_EQ(InvokeGet(d.Get(), 1, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(BstrView(v.bstrVal), u"album one");
  ASSERT_EQ(InvokeGet(d.Get(), 2, &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 42);
  ASSERT_EQ(InvokeGet(d.Get(), 3, &v), S_OK);
  EXPECT_EQ(v.vt, VT_DATE);
  // A date is whole days plus a fraction of a day: 00:01:03 is 63 seconds, and 63 / 86400 =
  // 0.000729166..., the fraction after 37512.
  EXPECT_NEAR(v.date, 37512.00072916667, 1e-9);
  ASSERT_EQ(InvokeGet(d.Get(), 4, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  // DISPID 5 is the child object, read as a dispatch pointer.
  ASSERT_EQ(InvokeGet(d.Get(), 5, &v), S_OK);
  EXPECT_EQ(v.vt, VT_DISPATCH);
  EXPECT_NE(v.pdispVal, nullptr);

  // Text that is no number cannot become a long, and 1e12 is too large for one, so it overflows
  // instead of being cut.
  EXPECT_EQ(InvokePut(d.Get(), 2, Variant::Utf8("many")), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(InvokePut(d.Get(), 2, Variant::R8(1e12)), DISP_E_OVERFLOW);
  EXPECT_EQ(InvokeGet(d.Get(), 99, &v), DISP_E_MEMBERNOTFOUND);
  // The child is read-only: neither put nor putref exists.
  EXPECT_EQ(InvokePut(d.Get(), 5, Variant::Dispatch(d.Get())), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(InvokePut(d.Get(), 5, Variant::Dispatch(d.Get()), DISPATCH_PROPERTYPUTREF),
            DISP_E_MEMBERNOTFOUND);
  // A setter's own refusal comes back unchanged.
  Variant notBool = Variant::Bool(true);
  // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the bool setter rejects it.
  notBool.boolVal = 5;
  EXPECT_EQ(InvokePut(d.Get(), 4, notBool), E_INVALIDARG);
  // Clears any error information the rejected put left behind.
  TakeError();

  // A read with an argument reaches the member's method entry, whether asked
  // as a method or as a property.
  for (WORD flags : {WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
    Variant index = Variant::I4(1);
    // params keeps the address of index, so assigning index below changes the argument without
    // rebuilding params.
    DISPPARAMS params{&index, nullptr, 1, 0};
    ASSERT_EQ(d->Invoke(6, GUID_NULL, 0, flags, &params, v.Out(), nullptr, nullptr), S_OK) << flags;
    EXPECT_EQ(v.vt, VT_DISPATCH);
    index = Variant::I4(2);
    // Index 1 gives an object; index 2 is out of range.
    EXPECT_EQ(d->Invoke(6, GUID_NULL, 0, flags, &params, v.Out(), nullptr, nullptr), DISP_E_BADINDEX);
  }

  LPOLESTR name = const_cast<LPOLESTR>(u"COUNT");
  DISPID id = 0;
  // The lookup ignores case: "COUNT" finds DISPID 2, the long property set above.
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 2);
}

TEST_F(ComTest, RegistrationWritesAndRemovesTheScriptKeys) {
  using vexa::reg::Hive;
  // The class's InprocServer32 key, which lives below Software\Classes in the machine hive.
  const char* key = "CLSID\\{6C1F6E2A-43B1-4F0E-9A57-2D3B8E51C002}\\InprocServer32";
  vexa::base::Module server = vexa::base::Module::Load("vexa_comtest");
  ASSERT_TRUE(server) << server.Error();
  auto reg = server.Function<HRESULT (*)()>("DllRegisterServer");
  auto unreg = server.Function<HRESULT (*)()>("DllUnregisterServer");
  // Both exports must resolve before either is called.
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), S_OK);
  // The key's default value (the empty name) holds the module's name.
  EXPECT_EQ(vexa::reg::GetString(Hive::LocalMachine, std::string("Software\\Classes\\") + key, "")
                .value_or(""),
            "vexa_comtest");
  std::string written;
  // The writable layer keeps the machine hive in one file inside dir_; either file name is
  // accepted.
  EXPECT_TRUE(vexa::base::ReadFile(vexa::base::JoinPath(dir_, "HKLM.reg"), &written) ||
              vexa::base::ReadFile(vexa::base::JoinPath(dir_, "HKEY_LOCAL_MACHINE.reg"), &written));
  EXPECT_NE(written.find("vexa_comtest"), std::string::npos);
  ASSERT_EQ(unreg(), S_OK);
  // The shipped defaults still register the class.
  EXPECT_TRUE(Make());
}

TEST_F(ComTest, VariantEnumerator) {
  std::vector<Variant> items = {Variant::I4(1), Variant::Utf8("two"), Variant::I4(3)};
  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(CreateVariantEnumerator(items, e.Put()), S_OK);
  Variant out[2];
  ULONG got = 0;
  // Next fills up to the count asked and reports how many it gave; S_OK when it could give all of
  // them.
  ASSERT_EQ(e->Next(2, out, &got), S_OK);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(out[1].vt, VT_BSTR);
  ComPtr<IEnumVARIANT> clone;
  // The clone starts where e stands, after the second item.
  ASSERT_EQ(e->Clone(clone.Put()), S_OK);
  // Empties the outputs before they are filled again.
  for (auto& v : out) v.Clear();
  // Only the item 3 remains, so 1 of the 2 asked comes back and the result is S_FALSE.
  EXPECT_EQ(e->Next(2, out, &got), S_FALSE);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(out[0].lVal, 3);
  out[0].Clear();
  EXPECT_EQ(clone->Next(1, out, &got), S_OK);  // the clone kept its position
  EXPECT_EQ(out[0].lVal, 3);
  EXPECT_EQ(e->Reset(), S_OK);
  // Skipping 5 in a list of 3 falls short, which is reported as S_FALSE.
  EXPECT_EQ(e->Skip(5), S_FALSE);
}

namespace {

// A class whose methods are late-bound through DispMethodOf alone.
struct IJoiner : IDispatch {
  virtual HRESULT Join(BSTR a, BSTR b, BSTR* joined) = 0;
  virtual HRESULT Count(ITestThing* thing, LONG times, LONG* total) = 0;

 protected:
  // Protected destructor: an object is never deleted through an IJoiner pointer, only by its last
  // Release.
  ~IJoiner() = default;
};

class CJoiner : public ComObjectRoot, public DispatchImpl<CJoiner, IJoiner> {
 public:
  using Interfaces = InterfaceMap<IJoiner, Via<IDispatch, IJoiner>>;
  // The table is static so the returned span stays valid after the call; each entry comes from a
  // member function's signature through DispMethodOf.
  static std::span<const DispatchEntry<CJoiner>> DispatchTable() {
    static const DispatchEntry<CJoiner> t[] = {DispMethodOf<&CJoiner::Join>(1, u"Join"),
                                               DispMethodOf<&CJoiner::Count>(2, u"Count")};
    return t;
  }
  // A null text counts as "(null)"; "fail" fails the call after filling the out value.
  HRESULT Join(BSTR a, BSTR b, BSTR* joined) override {
    std::u16string s = (a ? std::u16string(BstrView(a)) : u"(null)") + (b ? std::u16string(BstrView(b)) : u"(null)");
    *joined = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    // The out value is filled before the failure, so the test can check that a failing call does
    // not deliver it.
    return BstrView(a) == u"fail" ? E_FAIL : S_OK;
  }
  HRESULT Count(ITestThing* thing, LONG times, LONG* total) override {
    LONG n = 0;
    // A null thing counts as 0, so the total is 0.
    if (thing) thing->get_count(&n);
    *total = n * times;
    return S_OK;
  }
};

}  // namespace

// Declared at global scope, as the macro's qualified specialization of vexa::com::InterfaceId
// needs, and before the test below that first uses IJoiner's IID.
VEXA_DEFINE_IID(IJoiner, "{6C1F6E2A-43B1-4F0E-9A57-2D3B8E51C0A1}")

TEST_F(ComTest, MethodsFromMemberFunctionsConvertTheirArguments) {
  ComPtr<IJoiner> joiner;
  // Create makes the object directly, with no registry lookup.
  ASSERT_EQ(ComObject<CJoiner>::Create(joiner.Put()), S_OK);
  ComPtr<IDispatch> d;
  ASSERT_EQ(joiner.As(&d), S_OK);
  // Arguments first to last; reversed for Invoke.
  auto call = [&](DISPID id, std::vector<Variant> args, Variant* result) {
    std::reverse(args.begin(), args.end());
    DISPPARAMS p{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    return d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &p, result->Out(), nullptr, nullptr);
  };
  Variant result;
  // The left-off out-argument is the result; numbers convert to text.
  ASSERT_EQ(call(1, {Variant::Utf8("a"), Variant::I4(7)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  // "a" plus I4 7 turned into the text "7" gives "a7".
  EXPECT_EQ(BstrToUtf8(result.bstrVal), "a7");
  // A missing text is null; the out value through a by-reference VARIANT.
  Variant into;
  Variant ref;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &into;
  ASSERT_EQ(call(1, {Variant::Utf8("a"), Variant(), ref}, &result), S_OK);
  EXPECT_EQ(BstrToUtf8(into.bstrVal), "a(null)");
  // ref is reused below, so it is pointed away from into.
  ref.pvarVal = nullptr;
  // Through a by-reference BSTR.
  BSTR direct = nullptr;
  Variant byRef;
  byRef.vt = VT_BYREF | VT_BSTR;
  byRef.pbstrVal = &direct;
  ASSERT_EQ(call(1, {Variant::Utf8("x"), Variant::Utf8("y"), byRef}, &result), S_OK);
  // Resets the type so byRef no longer refers to direct, which the test frees itself.
  byRef.vt = VT_EMPTY;
  EXPECT_EQ(std::u16string_view(direct), u"xy");
  SysFreeString(direct);
  // A failing call delivers nothing.
  Variant untouched = Variant::I4(5);
  ref.pvarVal = &untouched;
  EXPECT_EQ(call(1, {Variant::Utf8("fail"), Variant::Utf8("b"), ref}, &result), E_FAIL);
  // The failing call left the caller's VARIANT as it was, still I4 5.
  EXPECT_EQ(untouched.vt, VT_I4);
  ref.pvarVal = nullptr;
  // Objects are asked for the parameter's interface.
  ComPtr<ITestThing> thing = Make();
  thing->put_count(6);
  // "3" converts to 3 and the object is asked for ITestThing: 6 × 3 = 18.
  ASSERT_EQ(call(2, {Variant::Dispatch(thing.Get()), Variant::Utf8("3")}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 18);
  struct Bad {
    DISPID id;
    std::vector<Variant> args;
    HRESULT hr;
  };
  const Bad bad[] = {
      {1, {Variant::Utf8("only one")}, DISP_E_BADPARAMCOUNT},
      {1, {Variant::Utf8("a"), Variant::Utf8("b"), Variant::Utf8("not by reference")}, DISP_E_TYPEMISMATCH},
      {2, {Variant::Dispatch(d.Get()), Variant::I4(1)}, DISP_E_TYPEMISMATCH},  // no ITestThing
      {2, {Variant::Utf8("no object"), Variant::I4(1)}, DISP_E_TYPEMISMATCH},
      {2, {Variant(), Variant::Utf8("many")}, DISP_E_TYPEMISMATCH},
  };
  // One argument is too few for Join; a third argument not by reference cannot carry the out
  // value; CJoiner's own dispatch has no ITestThing; text is no object; and an empty object passes
  // as null while "many" is no number.
  for (const Bad& b : bad) EXPECT_EQ(call(b.id, b.args, &result), b.hr);
  Variant arg = Variant::Utf8("a");
  DISPID named = 1;
  DISPPARAMS withNames{&arg, &named, 1, 1};
  // These methods take positional arguments only, so any named argument is not found.
  EXPECT_EQ(d->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &withNames, result.Out(), nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);
}

// A user's registry file that cannot be parsed is reported as what it is,
// with the store's reason, never as a class that is not registered.
TEST_F(ComTest, MalformedRegistryFileIsReportedWithItsLine) {
  ASSERT_TRUE(vexa::base::WriteFileAtomic(vexa::base::JoinPath(dir_, "HKLM.reg"),
                                          "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"broken\n"));
  // The file is the user's own (the writable layer): the reason says what to do about it.
  const std::string where = vexa::base::JoinPath(dir_, "HKLM.reg") +
                            " line 4: unterminated value name. It is this user's own registry file: mend that line, "
                            "or move the file out of the way to start again from the defaults (the settings it holds "
                            "go with it)";
  ComPtr<IUnknown> u;
  // A registry that cannot be read gives REGDB_E_READREGDB, not REGDB_E_CLASSNOTREG, and the
  // reason, file and line are in the error information.
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_IUnknown, u.PutVoid()), REGDB_E_READREGDB);
  EXPECT_EQ(TakeError().Utf8Description(), "the registry cannot be read: " + where);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"VexaTest.Thing", &clsid), REGDB_E_READREGDB);
  // Each call leaves its own error, so each is taken after its call.
  EXPECT_EQ(TakeError().Utf8Description(), "the registry cannot be read: " + where);
  EXPECT_EQ(CoGetClassObject(CLSID_TestThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, u.PutVoid()),
            REGDB_E_READREGDB);
}
